// Unordered element sets and the collection factory, over small test classes: a network's
// contained roads, linked roads and served roads (a two-way reference), in properties without
// the ordered flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <platform/probe/proxies.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/collections/element_sequence.hpp>
#include <roadnetwork/collections/reference_collection_factory.hpp>
#include <roadnetwork/collections/unordered_element_set.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tq/kelv/model_impl.hpp>
#include <utility>
#include <vector>

#include "../runtime/allocation_probe.hpp"
#include "fault_sweep.hpp"
#include "named_elements.hpp"
#include "sequence_doubles.hpp"
#include "set_doubles.hpp"

namespace {

using namespace tq::kelv;
using namespace set_doubles;
namespace probe = platform::probe;
using probe::Ev;
using probe::journal;
using probe::Point;
using probe::ScopedFault;
using set_doubles::M;
using set_doubles::Road;

// The message tag is part of the thrown type, so a test that expects one of these aliases does not
// pass on another kind of refusal.
template <class Tag>
using ErrorOf = foundation::core::except::Exception<Tag, std::exception, void>;
using Incompatible = ErrorOf<tqk::messages::CannotAddIncompatibleTypes>;
using CrossModel = ErrorOf<tqk::messages::CannotCreateCrossModelAssociation>;

// --- A small world: networks net and other, roads a, b, c and a node n, and names for what the
// tests print.
struct World : collections_test::NamedElements {
  // The model comes first because members are initialised in declaration order, and the networks,
  // roads and node below are built in it.
  Model model = Model::create();
  ModelElement net = named(ModelElement(new NetworkImpl(model)), "net");
  ModelElement other = named(ModelElement(new NetworkImpl(model)), "other");
  Road a = road("a"), b = road("b"), c = road("c");
  Node n = named(Node(new NodeImpl(model)), "n");

  // These refer into net's own implementation object, so they hold as long as net, declared above,
  // keeps that object alive.
  RoadSet& roads = impl(net).roads;
  RoadSet& links = impl(net).links;
  RoadSet& served = impl(net).served;

  // A test passes another class, such as the motorway, to get an element of a subclass; the handle
  // stays a Road either way.
  Road road(std::string const& name, meta::Class const& type = M().road) {
    return named(Road(new RoadImpl(model, type)), name);
  }
  Road proxy(std::string const& name, ProxyId const& id) {
    Road p = road(name);
    // The road is named first and then changed in place, so the same implementation object prints
    // under its name once it is a proxy.
    probe::turnIntoProxy(p, id);
    return p;
  }
  // A proxy that resolves, unscripted, to `target`.
  Road proxyFor(std::string const& name, ModelElement const& target) {
    return proxy(name, probe::localProxyIdFor(target));
  }
  // A proxy under `target`'s persistent identifier, as replaceProxy looks it up; it resolves
  // to `target`.
  Road persistentProxyFor(std::string const& name, ModelElement const& target) {
    ProxyId const id = target.impl()->getPersistentProxyId(true);
    probe::script(model, id, target);
    return proxy(name, id);
  }
  // The operations of the failure sweep receive nothing but a World, so this is how they find an
  // element that their setup made. With no match the result is an empty element.
  ModelElement byName(std::string const& wanted) const {
    for (ModelElement const& e : all) {
      if (name(e.impl()) == wanted) {
        return e;
      }
    }
    return {};
  }
  // The values by name, sorted, then "|" and the parked proxies by name, sorted; "t" last when
  // a proxy table exists.
  template <class S>
  std::string entries(S const& set) const {
    // The iteration order of a hashed set is unspecified, hence the sorting. Values b and a with p
    // parked read "a b | p"; an empty table reads "|" and a missing table adds nothing, which lets
    // tests tell those two apart.
    std::vector<std::string> values;
    for (auto const& value : set) {
      values.push_back(name(value.impl()));
    }
    std::sort(values.begin(), values.end());
    std::string text;
    for (std::string const& v : values) {
      text += text.empty() ? "" : " ";
      text += v;
    }
    if (set.proxies() != nullptr) {
      std::vector<std::string> parked;
      for (auto const& entry : *set.proxies()) {
        parked.push_back(name(entry.second.impl()));
      }
      std::sort(parked.begin(), parked.end());
      text += text.empty() ? "|" : " |";
      for (std::string const& p : parked) {
        text += ' ';
        text += p;
      }
    }
    return text;
  }
  // Keeps the order it is given, unlike entries, so that tests can check the order of a listing.
  std::string names_of(std::vector<ModelElement> const& elements) const {
    std::string text;
    for (ModelElement const& e : elements) {
      text += text.empty() ? "" : " ";
      text += name(e.impl());
    }
    return text;
  }
  // Everything an operation may change: each network's sets (with their proxy tables), each
  // element's container, served-by end, reference count and validity.
  std::string state() const {
    // States are compared as text, so a mismatch shows which element differs. The use count is
    // included to reveal a reference that was leaked or released once too often.
    std::ostringstream text;
    for (ModelElement const& e : all) {
      text << name(e.impl()) << " #" << e.impl()->useCount() << " in " << containment(e.impl())
           << (e.impl()->isValid() ? "" : " invalid");
      // The implementation class decides what follows the common part: a network adds its four
      // sets, a road its served-by end, and a node nothing.
      if (auto const* network = dynamic_cast<NetworkImpl const*>(e.impl())) {
        text << " roads[" << entries(network->roads) << "] links[" << entries(network->links)
             << "] served[" << entries(network->served) << "] nodes[" << entries(network->nodes)
             << "]";
      }
      if (auto const* r = dynamic_cast<RoadImpl const*>(e.impl())) {
        text << " served by " << name(r->servedBy().impl());
      }
      text << "\n";
    }
    return text.str();
  }
};

class Sets : public ::testing::Test {
 protected:
  World w;
  // Declared after the world, so the scope begins once the world is built and ends before the
  // world is destroyed.
  probe::JournalScope journalScope;

  // Passing a collection narrows the count to that one; tests leave it out to check brackets
  // whichever collection opened them.
  static std::size_t brackets(void const* collection = nullptr) {
    return journal().count(Ev::BracketOpen, collection);
  }
  static std::size_t commits(void const* collection = nullptr) {
    return journal().count(Ev::BracketCommit, collection);
  }
  static std::size_t modifyings() { return journal().count(Ev::CollectionModifying); }
  // The model can be asked in two ways, by resolving and by merely peeking, and a test that
  // expects no question at all has to count both.
  static std::size_t resolutions() {
    return journal().count(Ev::Resolve) + journal().count(Ev::Peek);
  }
};

GenericCollectionInterface& viewOf(ReferenceCollection const& collection) {
  return *collection.getGenericInterface();
}

// Counts the allocations made while the call runs. The call has to return normally, since the
// journal is switched back on by a plain statement after it.
template <class F>
long allocationsOf(F&& call) {
  // Recording events could itself allocate and spoil the count, so the journal is off during the
  // call and then gets back the setting it had, which may have been off already.
  bool const journaled = journal().enabled();
  journal().setEnabled(false);
  long const before = rntest::allocationsMade();
  std::forward<F>(call)();
  long const made = rntest::allocationsMade() - before;
  journal().setEnabled(journaled);
  return made;
}

// --- The factory

TEST_F(Sets, TheFactoryMakesASequenceForAnOrderedPropertyWithItsUniqueFlagAndNoOpposite) {
  namespace sd = sequence_doubles;
  ModelElement const node(new sd::NodeImpl(w.model));
  for (auto const& [property, unique] :
       {std::pair{sd::M().outgoing, true}, std::pair{sd::M().links, false}}) {
    // The factory hands out a plain pointer that the caller owns, so it goes into a unique_ptr at
    // once and is freed even when an ASSERT below returns early.
    std::unique_ptr<AbstractOwnedCollection> const made(
        createReferenceCollection<sd::Road>(node, property));
    auto* const sequence = dynamic_cast<ElementSequence<sd::Road>*>(made.get());
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->isUnique(), unique);
    EXPECT_FALSE(sequence->hasOpposite());
    EXPECT_EQ(sequence->getOwner(), node.impl());
    EXPECT_EQ(sequence->getCollectionProperty(), property);
    EXPECT_TRUE(sequence->empty());
    EXPECT_TRUE(sequence->getGenericInterface()->isSequenceInterface());
  }
  // The outgoing roads a node makes for itself name it as their start; the factory's do not.
  std::unique_ptr<AbstractOwnedCollection> const made(
      createReferenceCollection<sd::Road>(node, sd::M().outgoing));
  sd::Road const road(new sd::RoadImpl(w.model));
  // The property is the same one a node uses for its own outgoing roads, yet the factory passes on
  // no opposite, so adding the road leaves its start unset.
  static_cast<ElementSequence<sd::Road>&>(*made).add(road);
  EXPECT_EQ(static_cast<ElementSequence<sd::Road>&>(*made).size(), 1u);
  EXPECT_FALSE(sd::impl(road).start().impl());
}

TEST_F(Sets, TheFactoryMakesAnEmptySetForAnyOtherProperty) {
  meta::Property const unique =
      M().package.makeProperty(M().network, u"UniqueRoads", M().road, 5, VALUE_SET, false, true);
  for (meta::Property const& property : {M().roads, M().links, unique}) {
    std::unique_ptr<AbstractOwnedCollection> const made(
        createReferenceCollection<Road>(w.net, property));
    auto* const set = dynamic_cast<RoadSet*>(made.get());
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->empty());
    EXPECT_EQ(set->proxies(), nullptr);
    EXPECT_FALSE(set->hasOpposite());
    EXPECT_EQ(set->getOwner(), w.net.impl());
    EXPECT_EQ(set->getCollectionProperty(), property);
    EXPECT_EQ(set->getCollectionType(), M().road);
    GenericCollectionInterface* const view = set->getGenericInterface();
    // The concrete wrapper type is checked before the answers, because a view of another kind
    // could give the same answers for an empty set.
    ASSERT_NE(dynamic_cast<WrapperInterface<RoadSet>*>(view), nullptr);
    EXPECT_EQ(view->genericSize(), 0u);
    EXPECT_FALSE(view->isSequenceInterface());
    EXPECT_FALSE(view->isMapInterface());
    EXPECT_FALSE(view->isMultimapInterface());
    view->genericAdd(w.a);
    EXPECT_EQ(w.entries(*set), "a") << "the view is the set's own";
    set->basicClear();
  }

  std::unique_ptr<AbstractOwnedCollection> const first(
      createReferenceCollection<Road>(w.net, M().links));
  std::unique_ptr<AbstractOwnedCollection> const second(
      createReferenceCollection<Road>(w.net, M().links));
  // An addition to the first collection must not show in the second, which it would if the factory
  // shared or cached what it makes for one owner and property.
  static_cast<RoadSet&>(*first).add(w.a);
  EXPECT_TRUE(second->empty()) << "two calls, two collections";
}

// The collection is made first, then its view; a failure of either leaves nothing behind.
TEST_F(Sets, AFactoryThatRunsOutOfMemoryLeavesNothing) {
  namespace sd = sequence_doubles;
  ModelElement const node(new sd::NodeImpl(w.model));
  // One maker takes the set branch of the factory and the other the sequence branch, so the
  // clean-up is checked on both.
  std::function<AbstractOwnedCollection*()> const makers[] = {
      [&] { return createReferenceCollection<Road>(w.net, M().roads); },
      [&] { return createReferenceCollection<sd::Road>(node, sd::M().outgoing); },
  };
  for (auto const& make : makers) {
    // With 1 the collection itself cannot be allocated. With 2 the collection exists and its view
    // cannot be allocated, so the finished collection has to be freed on the way out.
    for (long nth : {1, 2}) {
      // A collection holds a counted reference to its property, so one left behind would show up
      // here as a raised count as well as in the live allocations.
      std::uint32_t const properties = M().roads.impl()->useCount();
      std::uint32_t const outgoing = sd::M().outgoing.impl()->useCount();
      long const live = rntest::liveAllocations();
      {
        // The guard lives in a block of its own so that the checks after it can allocate normally.
        rntest::FailingAllocation const failing(nth);
        EXPECT_THROW(make(), std::bad_alloc) << nth;
      }
      EXPECT_EQ(rntest::liveAllocations(), live) << nth;
      EXPECT_EQ(M().roads.impl()->useCount(), properties) << nth;
      EXPECT_EQ(sd::M().outgoing.impl()->useCount(), outgoing) << nth;
    }
  }
}

// --- Adding

TEST_F(Sets, AddingStoresTheElementAndMakesTheOwnerItsContainerInOneBracket) {
  // The trace prints collections by name, so the set's address is registered next to the element
  // names.
  w.names[&w.roads] = "roads";
  auto const [at, inserted] = w.roads.add(w.a);
  EXPECT_TRUE(inserted);
  EXPECT_EQ(*at, w.a);
  EXPECT_EQ(w.containment(w.a.impl()), "net.Roads");
  // The order is the contract: the bracket opens before the change is announced, the container is
  // set inside it, and the commit comes last.
  EXPECT_EQ(w.trace({Ev::BracketOpen, Ev::CollectionModifying, Ev::SetContainedByThis,
                     Ev::BracketCommit}),
            "open(roads) changing(roads) contain(a) commit(roads)");

  Road const invalid = w.road("invalid");
  probe::invalidate(invalid);
  // Clearing the journal drops the events of the first addition, so the zero expected below
  // concerns the refused additions alone.
  journal().clear();
  auto const again = w.roads.add(w.a);
  EXPECT_FALSE(again.second);
  EXPECT_EQ(*again.first, w.a);
  // For an invalid element there is no entry to point at, so the iterator is end; for the
  // duplicate above it is the entry already there.
  EXPECT_EQ(w.roads.add(invalid), std::make_pair(w.roads.end(), false));
  viewOf(w.roads).genericAdd(w.a);
  viewOf(w.roads).genericAdd(ModelElement());
  viewOf(w.roads).genericAdd(invalid);
  EXPECT_EQ(brackets(), 0u);
  EXPECT_EQ(w.entries(w.roads), "a");

  w.links.add(w.b);
  EXPECT_EQ(w.containment(w.b.impl()), "-") << "a plain reference links nothing";
  viewOf(w.links).genericEnsureAt(w.c, 7);
  EXPECT_EQ(w.entries(w.links), "b c") << "the index means nothing";
}

TEST_F(Sets, TheViewRefusesAnElementOfAnotherClassAndAcceptsSubclasses) {
  GenericCollectionInterface& view = viewOf(w.roads);
  // The message names the class of the offered element first and the class the set accepts second.
  std::vector<resource_core::MessageArgument> const names{std::u16string(u"stest.Node"),
                                                          std::u16string(u"stest.Road")};
  // The same refusals are tried through the view and directly on the set, as both are ways in for
  // an element whose class is not known at compile time.
  for (std::function<void()> const& call : std::vector<std::function<void()>>{
           [&] { view.genericAdd(w.n); },
           [&] { view.genericEnsureAt(w.n, 0); },
           [&] { view.genericRemove(w.n); },
           [&] { w.roads.genericAdd(w.n); },
           [&] { w.roads.genericRemove(w.n); },
       }) {
    try {
      call();
      // Reaching this line means the call returned without throwing, which the catch below could
      // not notice.
      ADD_FAILURE() << "a node joined the roads";
    } catch (Incompatible const& error) {
      EXPECT_EQ(error.GetBaseMsgIDObj().arguments, names);
    }
  }
  // A membership question about a foreign class is answered with false, whereas adding or removing
  // such an element throws.
  EXPECT_FALSE(view.genericContains(w.n));
  EXPECT_TRUE(w.roads.empty());
  EXPECT_EQ(brackets(), 0u);

  Road const motorway = w.road("m", M().motorway);
  view.genericAdd(motorway);
  EXPECT_TRUE(view.genericContains(motorway));
  EXPECT_EQ(w.containment(motorway.impl()), "net.Roads");
}

TEST_F(Sets, AnElementOfAnotherModelIsRefused) {
  // A second World brings a Model of its own, so its road has the right class and differs only in
  // the model.
  World elsewhere;
  EXPECT_THROW(viewOf(w.roads).genericAdd(elsewhere.a), CrossModel);
  EXPECT_TRUE(w.roads.empty());
  EXPECT_EQ(w.containment(elsewhere.a.impl()), "-");
  // The model check comes before the bracket and before the change notice, so a refusal leaves no
  // event that would have to be undone.
  EXPECT_EQ(modifyings(), 0u);
  EXPECT_EQ(brackets(), 0u);
}

TEST_F(Sets, ProxiesAreParkedNotCountedAndNotContained) {
  // The second part of a proxy identifier is the external one; left empty, the proxy belongs to
  // this model. The twin is a separate object under the same identifier.
  Road const p = w.proxy("p", {{u"", u"p"}, {}});
  Road const twin = w.proxy("twin", {{u"", u"p"}, {}});
  // The returned pair describes the values alone. The proxy is stored in the table, yet the result
  // is end and false, just as for a refused element.
  EXPECT_EQ(w.roads.add(p), std::make_pair(w.roads.end(), false));
  EXPECT_TRUE(w.roads.empty());
  EXPECT_EQ(viewOf(w.roads).genericSize(), 0u);
  EXPECT_FALSE(viewOf(w.roads).genericContains(p));
  EXPECT_EQ(w.containment(p.impl()), "-") << "a proxy is not linked";
  ASSERT_NE(w.roads.proxies(), nullptr);
  EXPECT_EQ(w.roads.proxies()->max_load_factor(), 1.0f);

  journal().clear();
  // Parking brackets before it knows whether the identifier is new, so the twin costs one
  // committed bracket although the table keeps p.
  viewOf(w.roads).genericAdd(twin);
  EXPECT_EQ(w.entries(w.roads), "| p") << "the first of one identifier stays";
  EXPECT_EQ(brackets(), 1u);
  EXPECT_EQ(commits(), 1u);
}

TEST_F(Sets, APropertyThatRefusesOtherModelsRefusesExternalProxies) {
  // The property is shared by the tests of this program through M(), so the setting is put back by
  // a destructor, which also runs when a check throws.
  struct Refusing {
    Refusing() { M().links->setAllowsCrossModelAssociations(false); }
    ~Refusing() { M().links->setAllowsCrossModelAssociations(true); }
  };
  Road const external = w.proxy("x", {{u"", u"far"}, std::u16string(u"elsewhere")});
  {
    Refusing const refusing;
    EXPECT_THROW(w.links.add(external), CrossModel);
    EXPECT_THROW(w.links.basicAddWithProxy(external), CrossModel);
    // The refusal comes before the table is created. A table made first would remain empty and
    // print as "|".
    EXPECT_EQ(w.links.proxies(), nullptr) << "not even made";
    EXPECT_EQ(brackets(), 0u);
    // A proxy without an external part stays within the model, so the ban on associations across
    // models does not touch it.
    w.links.add(w.proxy("local", {{u"", u"near"}, {}}));
    EXPECT_EQ(w.entries(w.links), "| local");
  }
  // The same proxy object is accepted once the setting is back, which shows that the refusals came
  // from the property and not from the proxy.
  w.links.add(external);
  EXPECT_EQ(w.entries(w.links), "| local x");
}

TEST_F(Sets, RawAdditionsBracketAlwaysAndLinkNothing) {
  w.roads.basicAdd(w.a);
  // The duplicate changes nothing, but the raw addition does not look first: it brackets and
  // announces again, which makes two of each.
  w.roads.basicAdd(w.a);
  EXPECT_EQ(w.entries(w.roads), "a");
  EXPECT_EQ(brackets(&w.roads), 2u);
  EXPECT_EQ(commits(&w.roads), 2u);
  EXPECT_EQ(modifyings(), 2u);
  EXPECT_EQ(w.containment(w.a.impl()), "-");

  journal().clear();
  // Resolution uses this way in, so it neither brackets nor announces; the result tells whether
  // the element was new.
  EXPECT_TRUE(w.roads.resolveAdd(w.b));
  EXPECT_FALSE(w.roads.resolveAdd(w.b));
  EXPECT_EQ(brackets(), 0u);
  EXPECT_EQ(modifyings(), 0u);

  Road const p = w.proxy("p", {{u"", u"p"}, {}});
  // This raw form sorts by argument: a proxy goes into the table and an ordinary element such as c
  // into the values, still without a container.
  w.roads.basicAddWithProxy(p);
  w.roads.basicAddWithProxy(w.c);
  EXPECT_EQ(w.entries(w.roads), "a b c | p");
  EXPECT_EQ(w.containment(w.c.impl()), "-");
}

// --- Removing and clearing

TEST_F(Sets, RemovingThroughTheViewDetachesTheElement) {
  w.roads.add(w.a);
  w.roads.add(w.b);
  // Taken while the set holds its reference, so the count must drop by exactly one. The world's
  // own handle keeps the element alive.
  std::uint32_t const count = w.a.impl()->useCount();
  journal().clear();
  viewOf(w.roads).genericRemove(w.a);
  EXPECT_EQ(w.entries(w.roads), "b");
  EXPECT_EQ(w.containment(w.a.impl()), "-");
  EXPECT_TRUE(w.a) << "still alive";
  EXPECT_EQ(w.a.impl()->useCount(), count - 1);
  EXPECT_EQ(modifyings(), 1u);
  EXPECT_EQ(brackets(&w.roads), 1u);

  journal().clear();
  // Neither a road that is not in the set nor an empty element gets as far as the bracket.
  viewOf(w.roads).genericRemove(w.c);
  viewOf(w.roads).genericRemove(ModelElement());
  EXPECT_EQ(brackets(), 0u) << "a non-member changes nothing";
}

TEST_F(Sets, AnInvalidElementIsNoElementToTheViewYetTheClearsDropIt) {
  w.roads.add(w.a);
  // The element is invalidated after it was stored. The view's removal and membership test then
  // treat it as no element, so it stays in the values until the clear, which does not look at
  // validity.
  probe::invalidate(w.a);
  journal().clear();
  viewOf(w.roads).genericRemove(w.a);
  EXPECT_FALSE(viewOf(w.roads).genericContains(w.a));
  EXPECT_EQ(w.entries(w.roads), "a");
  EXPECT_EQ(brackets(), 0u);
  viewOf(w.roads).genericClear();
  EXPECT_EQ(w.entries(w.roads), "");
}

TEST_F(Sets, RemovingAParkedProxyForgetsIt) {
  Road const p = w.proxy("p", {{u"", u"p"}, {}});
  Road const q = w.proxy("q", {{u"", u"q"}, {}});
  // Removing from a set that has parked nothing must not create the table, so the pointer stays
  // null.
  viewOf(w.roads).genericRemove(p);
  EXPECT_EQ(w.roads.proxies(), nullptr);
  EXPECT_EQ(brackets(), 0u) << "no table, no bracket";

  w.roads.add(p);
  std::uint32_t const count = p.impl()->useCount();
  journal().clear();
  viewOf(w.roads).genericRemove(p);
  EXPECT_EQ(w.entries(w.roads), "|");
  EXPECT_EQ(p.impl()->useCount(), count - 1);
  EXPECT_EQ(modifyings(), 1u);

  journal().clear();
  // Once the table exists, even empty, the bracket opens before the lookup, so a miss is bracketed
  // and committed like a hit.
  viewOf(w.roads).genericRemove(q);
  EXPECT_EQ(brackets(), 1u) << "a proxy that is not parked still brackets";
  EXPECT_EQ(commits(), 1u);

  journal().clear();
  // An ordinary element has no proxy identifier to look up, and the call returns before the
  // bracket although a table exists.
  w.roads.removeProxy(w.a);
  EXPECT_EQ(brackets(), 0u) << "an element without proxy identifier";
  EXPECT_EQ(w.entries(w.roads), "|");
}

TEST_F(Sets, RawRemovalBracketsAlwaysAndDetachesNothing) {
  w.roads.add(w.a);
  Road const p = w.proxy("p", {{u"", u"p"}, {}});
  w.roads.add(p);
  journal().clear();
  // A non-member, a parked proxy and an empty handle each cost a bracket, three in total, because
  // the raw removal opens it before it looks.
  w.roads.basicRemove(w.b);
  // The raw removal searches the values and not the proxy table, so p stays parked.
  w.roads.basicRemove(p);
  w.roads.basicRemove(Road());
  EXPECT_EQ(w.entries(w.roads), "a | p");
  EXPECT_EQ(brackets(&w.roads), 3u);
  EXPECT_EQ(commits(&w.roads), 3u);
  w.roads.basicRemove(w.a);
  EXPECT_EQ(w.entries(w.roads), "| p");
  EXPECT_EQ(w.containment(w.a.impl()), "net.Roads") << "the raw removal keeps the container";
}

TEST_F(Sets, ClearingThroughTheViewDetachesEveryValueAndDropsTheProxies) {
  for (Road const& r : {w.a, w.b, w.c}) {
    w.roads.add(r);
  }
  Road const p = w.proxy("p", {{u"", u"p"}, {}});
  w.roads.add(p);
  std::uint32_t const count = p.impl()->useCount();
  journal().clear();
  // Three values are detached and one proxy is dropped under a single bracket and a single change
  // notice, not one for each element.
  viewOf(w.roads).genericClear();
  EXPECT_EQ(viewOf(w.roads).genericSize(), 0u);
  EXPECT_EQ(w.entries(w.roads), "|") << "the table stays, empty";
  for (Road const& r : {w.a, w.b, w.c}) {
    EXPECT_EQ(w.containment(r.impl()), "-");
  }
  EXPECT_EQ(p.impl()->useCount(), count - 1);
  EXPECT_EQ(brackets(&w.roads), 1u);
  EXPECT_EQ(modifyings(), 1u);

  journal().clear();
  // Clearing a set that never parked a proxy must not create a table on the way, which the null
  // check below confirms.
  viewOf(w.links).genericClear();
  EXPECT_EQ(brackets(&w.links), 1u) << "an empty set brackets too";
  EXPECT_EQ(modifyings(), 1u);
  EXPECT_EQ(w.links.proxies(), nullptr);
}

TEST_F(Sets, TheRawClearKeepsTheProxiesAndTheContainers) {
  for (Road const& r : {w.a, w.b}) {
    w.roads.add(r);
  }
  w.roads.add(w.proxy("p", {{u"", u"p"}, {}}));
  std::uint32_t const count = w.a.impl()->useCount();
  journal().clear();
  // Unlike the raw addition and removal, the raw clear opens no bracket; it announces the change
  // once and then drops the references to the values.
  viewOf(w.roads).genericBasicClear();
  EXPECT_EQ(viewOf(w.roads).genericSize(), 0u);
  EXPECT_EQ(w.entries(w.roads), "| p");
  EXPECT_EQ(w.containment(w.a.impl()), "net.Roads");
  EXPECT_EQ(w.a.impl()->useCount(), count - 1);
  EXPECT_EQ(modifyings(), 1u);
  EXPECT_EQ(brackets(), 0u);
  w.roads.add(w.c);
  EXPECT_EQ(w.entries(w.roads), "c | p") << "usable after the clear";
}

// A set with an opposite property keeps the element's end instead of its container, even for
// a containment; only the typed removals release it.
TEST_F(Sets, WithAnOppositeTheElementsEndIsKeptNotItsContainer) {
  // The second property is the containment one, to show that the opposite handed to the
  // constructor decides, not the property's kind.
  for (meta::Property const& property : {M().served, M().roads}) {
    // A fresh world for each round keeps the served-by ends set in one round from reaching the
    // next.
    World x;
    // Built directly because the factory gives no opposite. The set is declared after its world,
    // so it is destroyed before the owner it points to.
    RoadSet set(ModelElement::CollectionPrivateTag{}, x.net.impl(), property, M().servedBy);
    journal().clear();
    set.add(x.a);
    set.add(x.b);
    set.add(x.c);
    EXPECT_EQ(journal().count(Ev::SetContainedByThis), 0u);
    EXPECT_EQ(journal().count(Ev::InverseAddThis), 3u);
    for (probe::Event const& event : journal().events()) {
      if (event.kind == Ev::InverseAddThis) {
        EXPECT_EQ(event.number, 0) << "the flag is false";
      }
    }
    EXPECT_EQ(road(x.a).servedBy(), x.net);
    EXPECT_EQ(x.containment(x.a.impl()), "-");

    viewOf(set).genericRemove(x.a);
    EXPECT_FALSE(road(x.a).servedBy().impl()) << "the removal released its end";
    // After this b is no longer in the set but still names net as its end, so the clear further
    // down has just c to release.
    set.basicRemove(x.b);
    EXPECT_EQ(road(x.b).servedBy(), x.net) << "the raw removal does not";
    viewOf(set).genericClear();
    EXPECT_FALSE(road(x.c).servedBy().impl());
    EXPECT_EQ(journal().count(Ev::Uncontained), 0u);
  }
}

// --- Resolution

TEST_F(Sets, WithoutAProxyTableResolutionCallsNothing) {
  // A value is present on purpose: resolution concerns the proxy table, and without one it returns
  // before it asks the model or records an event.
  w.roads.add(w.a);
  journal().clear();
  w.roads.resolveAll();
  w.roads.resolveLocal();
  w.roads.replaceProxy(w.b, 0);
  EXPECT_FALSE(w.roads.basicContainsProxyTo(w.b));
  EXPECT_EQ(resolutions(), 0u);
  EXPECT_EQ(w.roads.proxies(), nullptr);
  EXPECT_EQ(w.entries(w.roads), "a");
  EXPECT_EQ(journal().events().size(), 0u);
}

TEST_F(Sets, ResolutionMovesProxiesIntoTheValuesWithoutBracketOrLinking) {
  Road const toA = w.proxyFor("toA", w.a);
  // The four proxies cover the outcomes of a resolution: an element, no answer, an invalid element
  // and another proxy. Just the first may become a value.
  Road const toNothing = w.proxy("toNothing", {{u"", u"nothing"}, {}});
  Road const toInvalid = w.proxyFor("toInvalid", w.b);
  Road const toProxy = w.proxyFor("toProxy", toNothing);
  probe::invalidate(w.b);
  for (Road const& p : {toA, toNothing, toInvalid, toProxy}) {
    w.roads.add(p);
  }
  std::uint32_t const count = toA.impl()->useCount();
  journal().clear();
  w.roads.resolveAll();
  EXPECT_EQ(w.entries(w.roads), "a | toInvalid toNothing toProxy");
  EXPECT_EQ(toA.impl()->useCount(), count - 1);
  EXPECT_EQ(w.containment(w.a.impl()), "-") << "resolution does not link";
  EXPECT_EQ(brackets(), 0u);
  EXPECT_EQ(modifyings(), 0u);
  // Each identifier is asked for once in the walk, including those whose answer is rejected; no
  // entry is retried within it.
  for (Road const& p : {toA, toNothing, toInvalid, toProxy}) {
    EXPECT_EQ(probe::resolveCount(w.model, *p.impl()->getProxyId()), 1u) << w.name(p.impl());
  }
  w.roads.resolveAll();
  EXPECT_EQ(w.entries(w.roads), "a | toInvalid toNothing toProxy") << "a second walk moves none";
}

TEST_F(Sets, WithoutOwnerOnlyTheLocalResolutionResolves) {
  // The constructor accepts a null owner and an empty opposite; the undo snapshot keeps sets of
  // this detached kind.
  RoadSet detached(ModelElement::CollectionPrivateTag{}, nullptr, M().roads, {});
  detached.addProxy(w.proxyFor("p", w.a));
  journal().clear();
  // Without an owner the full resolution stops before it asks the model, so p stays; the local one
  // goes ahead and moves the element, leaving an empty table.
  detached.resolveAll();
  EXPECT_EQ(w.entries(detached), "| p");
  EXPECT_EQ(resolutions(), 0u);
  detached.resolveLocal();
  EXPECT_EQ(w.entries(detached), "a |");
}

TEST_F(Sets, TheLocalResolutionPassesOverProxiesIntoOtherModels) {
  ProxyId const external{{u"", u"far"}, std::u16string(u"elsewhere")};
  // The external identifier is given an answer, so the proxy's staying below shows that it was
  // passed over and not that it failed to resolve.
  probe::script(w.model, external, w.a);
  w.roads.add(w.proxy("px", external));
  w.roads.add(w.proxyFor("pl", w.b));
  w.roads.resolveLocal();
  EXPECT_EQ(w.entries(w.roads), "b | px");
  // Zero questions: the external part is checked before the model is asked.
  EXPECT_EQ(probe::resolveCount(w.model, external), 0u);
  w.roads.resolveAll();
  EXPECT_EQ(w.entries(w.roads), "a b |");
}

// An entry whose element is a value already stays in every resolution; once the value is
// removed the next resolution puts it back.
TEST_F(Sets, AnEntryForAnElementAlreadyHeldStays) {
  w.roads.add(w.a);
  // p stands for an element that the set already holds, so moving it would add nothing and lose
  // the entry.
  w.roads.add(w.persistentProxyFor("p", w.a));
  w.roads.resolveAll();
  w.roads.resolveLocal();
  EXPECT_FALSE(w.roads.basicContainsProxyTo(w.a));
  // The lookup by persistent identifier would find p, yet the entry stays here too, since a is a
  // value already.
  w.roads.replaceProxy(w.a, 0);
  EXPECT_EQ(w.entries(w.roads), "a | p");
  EXPECT_EQ(w.names_of(w.roads.getAllValuesAndProxies()), "a p");

  // The removal takes a out of the values and leaves the proxy entry for it alone, so the next
  // resolution finds the element missing and inserts it.
  viewOf(w.roads).genericRemove(w.a);
  w.roads.resolveAll();
  EXPECT_EQ(w.entries(w.roads), "a |");
  EXPECT_EQ(w.containment(w.a.impl()), "-") << "back without its container";
}

TEST_F(Sets, AProxyTestMovesTheFirstEntryThatStandsForTheElement) {
  w.roads.add(w.proxyFor("p", w.a));
  w.roads.add(w.proxy("q", {{u"", u"q"}, {}}));
  // q is scripted to the same element as p, so two entries stand for a and the test can see that
  // one of them is taken and the other left.
  probe::script(w.model, {{u"", u"q"}, {}}, w.a);
  journal().clear();
  EXPECT_FALSE(w.roads.basicContainsProxyTo(w.b));
  EXPECT_FALSE(w.roads.basicContainsProxyTo(ModelElement()));
  EXPECT_EQ(journal().count(Ev::Resolve), 0u) << "the model is only peeked at";
  // This question changes the set: on a match the element becomes a value and its entry leaves the
  // table. A second call for a would therefore answer false.
  EXPECT_TRUE(w.roads.basicContainsProxyTo(w.a));
  std::string const after = w.entries(w.roads);
  // Which of the two entries is met first depends on the table's hash order, so both outcomes are
  // accepted.
  EXPECT_TRUE(after == "a | p" || after == "a | q") << after;
  w.roads.resolveAll();
  w.roads.resolveLocal();
  EXPECT_EQ(w.entries(w.roads), after) << "the other stays, as its element is held";
}

TEST_F(Sets, AReportedResolutionLinksTheElementInItsProxysPlace) {
  // The proxies are stored under persistent identifiers because replaceProxy looks the element up
  // by that key and does not walk the table.
  Road const p = w.persistentProxyFor("p", w.a);
  Road const q = w.persistentProxyFor("q", w.b);
  w.roads.add(p);
  w.links.add(q);
  std::uint32_t const count = p.impl()->useCount();
  journal().clear();
  w.roads.replaceProxy(w.c, 0);
  EXPECT_EQ(w.entries(w.roads), "| p") << "no proxy stands for c";
  // The index 99 lies far outside a set of one entry and has no effect, since an unordered set has
  // no positions.
  w.roads.replaceProxy(w.a, 99);
  EXPECT_EQ(w.entries(w.roads), "a |");
  // This is where it differs from resolveAll and resolveLocal, which move the element without
  // setting its container.
  EXPECT_EQ(w.containment(w.a.impl()), "net.Roads");
  EXPECT_EQ(p.impl()->useCount(), count - 1);
  w.links.replaceProxy(w.b, 0);
  EXPECT_EQ(w.entries(w.links), "b |");
  // links is a plain reference, so the exchanged element gets no container there, just as with an
  // ordinary addition.
  EXPECT_EQ(w.containment(w.b.impl()), "-");
  EXPECT_EQ(brackets(), 0u);
  EXPECT_EQ(modifyings(), 0u);

  // With an opposite given, the exchange sets the element's served-by end and leaves the container
  // alone, although the property is a containment.
  RoadSet set(ModelElement::CollectionPrivateTag{}, w.net.impl(), M().roads, M().servedBy);
  set.addProxy(w.persistentProxyFor("r", w.c));
  journal().clear();
  set.replaceProxy(w.c, 0);
  EXPECT_EQ(road(w.c).servedBy(), w.net) << "with an opposite, its end";
  EXPECT_EQ(journal().count(Ev::SetContainedByThis), 0u);
}

TEST_F(Sets, AKeyThatDiffersOnlyInItsExternalPartDoesNotMatch) {
  // Both keys keep the persistent identifier's inner part. One loses the external part and the
  // other gets a different one, so neither equals the key that replaceProxy builds for a.
  ProxyId local = w.a.impl()->getPersistentProxyId(true);
  local.external.reset();
  ProxyId elsewhere = w.a.impl()->getPersistentProxyId(true);
  elsewhere.external = std::u16string(u"elsewhere");
  w.links.add(w.proxy("local", local));
  w.links.add(w.proxy("elsewhere", elsewhere));
  w.links.replaceProxy(w.a, 0);
  EXPECT_EQ(w.entries(w.links), "| elsewhere local");
}

// The framework's answer for an element of another class is left alone: nothing of it enters
// the values.
TEST_F(Sets, AnAnswerOfAnotherClassStaysParked) {
  Road const p = w.proxy("p", {{u"", u"p"}, {}});
  // The identifier resolves, but to a node. The set holds roads, so the full walk, the local walk,
  // the proxy test and the direct exchange must each leave the entry parked.
  probe::script(w.model, {{u"", u"p"}, {}}, w.n);
  w.roads.add(p);
  w.roads.resolveAll();
  w.roads.resolveLocal();
  EXPECT_FALSE(w.roads.basicContainsProxyTo(w.n));
  w.roads.replaceProxy(w.n, 0);
  EXPECT_EQ(w.entries(w.roads), "| p");
}

// Three proxies of which one resolves: the walk erases exactly that entry and asks for every
// entry once.
TEST_F(Sets, AWalkVisitsEveryEntryOnceWhileItErases) {
  ProxyId const ids[] = {{{u"", u"x"}, {}}, {{u"", u"y"}, {}}, {{u"", u"z"}, {}}};
  // Only the middle identifier gets an answer, so the walk has to go on correctly after erasing an
  // entry, wherever the hash order puts it.
  probe::script(w.model, ids[1], w.b);
  for (int i = 0; i < 3; ++i) {
    w.roads.add(w.proxy(std::string("p") + char('x' + i), ids[i]));
  }
  w.roads.resolveAll();
  EXPECT_EQ(w.entries(w.roads), "b | px pz");
  for (ProxyId const& id : ids) {
    EXPECT_EQ(probe::resolveCount(w.model, id), 1u);
  }
  // The second walk asks again for the two entries still parked, which brings them to two
  // questions each. y left the table in the first walk and stays at one.
  w.roads.resolveLocal();
  for (ProxyId const& id : {ids[0], ids[2]}) {
    EXPECT_EQ(probe::resolveCount(w.model, id), 2u);
  }
  EXPECT_EQ(probe::resolveCount(w.model, ids[1]), 1u);
}

#ifndef NDEBUG
// The stand-in checks, in debug builds, that resolving a proxy reaches no operation of the
// collection that asked.
TEST(SetResolutionCheck, AResolutionThatReachesTheAskingCollectionStops) {
  // In this style the death test runs in a freshly started process instead of a plain fork, so
  // threads of the parent cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        World w;
        w.roads.add(w.proxyFor("p", w.a));
        ScopedFault const reentering(Point::ResolveProxy, 1, [&] { w.roads.basicAdd(w.b); });
        w.roads.resolveAll();
      },
      "a resolution reached the collection that asked for it");
}
#endif

// --- Listing, copying and life cycle

TEST_F(Sets, ListingGivesTheValuesThenTheProxiesInAStableOrder) {
  EXPECT_TRUE(w.roads.getAllValues().empty());
  EXPECT_TRUE(w.roads.getAllValuesAndProxies().empty());
  for (Road const& r : {w.a, w.b, w.c}) {
    w.roads.add(r);
  }
  w.roads.add(w.proxy("p", {{u"", u"p"}, {}}));
  w.roads.add(w.proxy("q", {{u"", u"q"}, {}}));
  std::vector<ModelElement> const values = w.roads.getAllValues();
  std::vector<ModelElement> const all = w.roads.getAllValuesAndProxies();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_TRUE(std::equal(values.begin(), values.end(), all.begin())) << "the values first";
  // Three values come first, so the proxies start at index 3; their order follows the table's hash
  // order and either is accepted.
  std::string const proxies = w.names_of({all.begin() + 3, all.end()});
  EXPECT_TRUE(proxies == "p q" || proxies == "q p") << proxies;
  EXPECT_EQ(w.roads.getAllValues(), values) << "the same order twice";
  // Five elements with a single allocation mean that the result is sized for values and proxies
  // together before it is filled.
  EXPECT_EQ(allocationsOf([&] { (void)w.roads.getAllValuesAndProxies(); }), 1);
}

TEST_F(Sets, MembershipAndRemovalAllocateNothing) {
  for (Road const& r : {w.a, w.b, w.c}) {
    w.roads.add(r);
  }
  // Both flags start with the opposite of the expected answer, so the checks below cannot pass
  // unless the calls really ran.
  bool held = false;
  bool foreign = true;
  EXPECT_EQ(allocationsOf([&] {
              held = viewOf(w.roads).genericContains(w.a);
              foreign = viewOf(w.roads).genericContains(w.n);
              viewOf(w.roads).genericRemove(w.b);
            }),
            0);
  EXPECT_TRUE(held);
  EXPECT_FALSE(foreign);
  EXPECT_EQ(w.entries(w.roads), "a c");
}

// A set keeps its bucket arrays, the values' and the proxy table's, through every way of
// emptying it, a clear of a set already empty too: filling it again allocates only the
// entries, as after removals one by one.
TEST_F(Sets, RefillingAfterAnyClearAllocatesOnlyTheEntries) {
  std::vector<Road> roads;
  std::vector<Road> proxies;
  for (int i = 0; i < 1000; ++i) {
    // These roads are not named in the world; the vector's handles keep them alive while the sets
    // are emptied.
    roads.push_back(Road(new RoadImpl(w.model, M().road)));
    // A one-character identifier needs no allocation of its own.
    proxies.push_back(
        w.proxy("p", {{u"", std::u16string(1, static_cast<char16_t>(u'0' + i))}, {}}));
  }
  using Step = std::function<void(RoadSet&, std::vector<Road> const&)>;
  // Removal through the view handles values and parked proxies alike, so one step serves both
  // kinds of case.
  Step const removeEach = [](RoadSet& set, std::vector<Road> const& elements) {
    for (Road const& r : elements) {
      viewOf(set).genericRemove(r);
    }
  };
  Step const clear = [](RoadSet& set, std::vector<Road> const&) { viewOf(set).genericClear(); };
  Step const rawClear = [](RoadSet& set, std::vector<Road> const&) {
    viewOf(set).genericBasicClear();
  };
  // The vector is referred to by pointer, so the cases share the two element lists; the steps run
  // in the order given.
  struct Case {
    char const* what;
    std::vector<Road> const* elements;
    std::vector<Step> empty;
  } const cases[] = {
      {"values, removals", &roads, {removeEach}},
      {"values, a clear", &roads, {clear}},
      {"values, removals, then a clear", &roads, {removeEach, clear}},
      {"values, a clear, twice", &roads, {clear, clear}},
      {"values, a raw clear", &roads, {rawClear}},
      {"values, removals, then a raw clear", &roads, {removeEach, rawClear}},
      {"parked proxies, removals", &proxies, {removeEach}},
      {"parked proxies, a clear", &proxies, {clear}},
      {"parked proxies, removals, then a clear", &proxies, {removeEach, clear}},
      {"parked proxies, a clear, twice", &proxies, {clear, clear}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    auto fill = [&](RoadSet& set) {
      for (Road const& r : *c.elements) {
        set.add(r);
      }
    };
    // links is a plain reference, so filling the set has no containers to keep and the count is
    // that of storage alone.
    RoadSet set(ModelElement::CollectionPrivateTag{}, w.net.impl(), M().links, {});
    // The first fill lets the bucket array grow to its full size; the measured fill comes after
    // the set was emptied.
    fill(set);
    for (Step const& step : c.empty) {
      step(set, *c.elements);
    }
    ASSERT_TRUE(set.getAllValuesAndProxies().empty());
    // A thousand elements must cost a thousand allocations, one node each. A bucket array that was
    // given up would add its regrowth to that number.
    EXPECT_EQ(allocationsOf([&] { fill(set); }), static_cast<long>(c.elements->size()));
  }
}

TEST_F(Sets, ACopyTakesTheValuesAndAProxyTableOfItsOwn) {
  // The source is filled raw, so its roads get no container there and the checks below see just
  // what the copy does.
  RoadSet source(ModelElement::CollectionPrivateTag{}, w.other.impl(), M().roads, {});
  for (Road const& r : {w.a, w.b, w.c}) {
    source.basicAdd(r);
  }
  Road const p = w.proxy("p", {{u"", u"p"}, {}});
  source.addProxy(p);
  w.roads.add(w.a);
  // a is in both sets, b in the source alone and held in the target alone; these are the three
  // ways a reference count can move in a copy.
  Road const held = w.road("held");
  w.roads.add(held);
  std::uint32_t const a = w.a.impl()->useCount();
  std::uint32_t const b = w.b.impl()->useCount();
  std::uint32_t const h = held.impl()->useCount();
  journal().clear();
  w.roads.basicCopyValues(source);
  EXPECT_EQ(w.entries(w.roads), "a b c | p");
  EXPECT_EQ(w.roads.getAllValues(), source.getAllValues()) << "the source's order";
  // The old contents release a once and the new ones take it once, so its count is unchanged,
  // while b gains one and held loses one.
  EXPECT_EQ(w.a.impl()->useCount(), a);
  EXPECT_EQ(w.b.impl()->useCount(), b + 1);
  EXPECT_EQ(held.impl()->useCount(), h - 1);
  EXPECT_EQ(w.containment(held.impl()), "net.Roads") << "no upkeep";
  EXPECT_EQ(w.containment(w.b.impl()), "-");
  EXPECT_EQ(commits(&w.roads), 1u);
  EXPECT_EQ(modifyings(), 1u);

  // One table loses p and the other gains q; if the copy had shared the table, both changes would
  // show in both sets.
  source.removeProxy(p);
  w.roads.addProxy(w.proxy("q", {{u"", u"q"}, {}}));
  EXPECT_EQ(w.entries(w.roads), "a b c | p q") << "the table is its own";
  EXPECT_EQ(w.entries(source), "a b c |");

  RoadSet const empty(ModelElement::CollectionPrivateTag{}, nullptr, M().roads, {});
  // p left the source above, so the target's table holds the one reference that the next copy has
  // to release.
  std::uint32_t const proxy = p.impl()->useCount();
  w.roads.copyContents(empty);
  EXPECT_EQ(w.entries(w.roads), "") << "a source without table leaves none";
  EXPECT_EQ(p.impl()->useCount(), proxy - 1);
}

TEST_F(Sets, ACopyOntoItselfOrFromAnotherClassChangesNothing) {
  w.roads.add(w.a);
  w.roads.add(w.b);
  w.roads.add(w.proxy("p", {{u"", u"p"}, {}}));
  w.roads.basicAdd(Road(new RoadImpl(w.model, M().road)));  // held by the set alone
  // A bare pointer is used so that looking at this road adds no reference; its name reads "?"
  // because the world does not know it.
  ModelElement::Impl const* only = nullptr;
  for (Road const& r : w.roads) {
    if (w.name(r.impl()) == "?") {
      only = r.impl();
    }
  }
  ASSERT_NE(only, nullptr);
  // The sequence has the same element class but another collection kind, and the node set below
  // the same kind with another element class. Both must be refused as sources.
  ElementSequence<Road> sequence(w.other.impl(), false, M().roads, {});
  sequence.basicAdd(w.c);
  NodeSet nodes(ModelElement::CollectionPrivateTag{}, w.other.impl(), M().nodes, {});
  nodes.basicAdd(w.n);
  std::string const before = w.state();
  journal().clear();
  w.roads.copyContents(w.roads);
  // A copy that emptied its target before reading the source would destroy the road held by this
  // set alone, and the count of 1 below would not hold.
  w.roads.basicCopyValues(w.roads);
  EXPECT_EQ(w.state(), before);
  EXPECT_EQ(only->useCount(), 1u) << "still alive";

  EXPECT_THROW(w.roads.copyContents(sequence), ErrorOf<tqk::messages::InvalidValue>);
  EXPECT_THROW(w.roads.basicCopyValues(nodes), ErrorOf<tqk::messages::InvalidValue>);
  EXPECT_THROW(sequence.copyContents(w.roads), ErrorOf<tqk::messages::InvalidValue>);
  EXPECT_EQ(w.state(), before);
  // The source is checked before the bracket opens, so neither a refusal nor a copy onto itself
  // announces a change.
  EXPECT_EQ(modifyings(), 0u);
  EXPECT_EQ(brackets(), 0u);
}

TEST_F(Sets, ACopyThatRunsOutOfMemoryKeepsTheOldContents) {
  RoadSet source(ModelElement::CollectionPrivateTag{}, w.other.impl(), M().roads, {});
  for (Road const& r : {w.road("c"), w.road("d"), w.road("e")}) {
    source.basicAdd(r);
  }
  source.addProxy(w.proxy("p", {{u"", u"p"}, {}}));
  w.roads.add(w.road("a"));
  w.roads.add(w.road("b"));
  w.roads.add(w.proxy("q", {{u"", u"q"}, {}}));
  int failures = 0;
  // Fails the first allocation of the copy, then the second, and so on, until nth exceeds the
  // number the copy makes and it succeeds.
  for (long nth = 1;; ++nth) {
    // Taken before the guard exists, because building this text allocates too and would use up the
    // failure meant for the copy.
    std::string const before = w.state();
    journal().clear();
    try {
      rntest::FailingAllocation const failing(nth);
      w.roads.basicCopyValues(source);
    } catch (std::bad_alloc const&) {
      // The guard belongs to the try block and is already gone here, so the checks can allocate.
      ++failures;
      EXPECT_EQ(w.state(), before) << "allocation " << nth;
      EXPECT_EQ(commits(&w.roads), 0u);
      continue;
    }
    break;
  }
  // Without this the test would also pass if no failure ever reached the copy; at least three
  // different allocations must have failed.
  EXPECT_GT(failures, 2);
  EXPECT_EQ(w.entries(w.roads), "c d e | p");
}

TEST_F(Sets, DestructionReleasesEachValueAndProxyOnce) {
  // Counted before p is made, so p accounts for the one extra element at the end, while the road
  // held by the set alone must be gone.
  std::size_t const live = probe::liveElements();
  std::uint32_t const count = w.a.impl()->useCount();
  std::uint32_t const propertyCount = M().roads.impl()->useCount();
  Road const p = w.proxyFor("p", w.c);
  std::uint32_t const parked = p.impl()->useCount();
  {
    std::unique_ptr<AbstractOwnedCollection> const made(
        createReferenceCollection<Road>(w.net, M().roads));
    auto& set = static_cast<RoadSet&>(*made);
    set.basicAdd(w.a);
    set.basicAdd(Road(new RoadImpl(w.model, M().road)));  // held by the set alone
    set.addProxy(p);
    // The set holds one counted reference to its property, which its destruction has to give back.
    EXPECT_EQ(M().roads.impl()->useCount(), propertyCount + 1);
  }
  EXPECT_EQ(w.a.impl()->useCount(), count);
  EXPECT_EQ(p.impl()->useCount(), parked);
  EXPECT_EQ(M().roads.impl()->useCount(), propertyCount);
  EXPECT_EQ(probe::liveElements(), live + 1) << "only the proxy the world names lives on";
}

// The network's undo snapshot copies its sets into detached ones and, when a transaction is
// abandoned, back.
TEST_F(Sets, AnAbandonedTransactionRestoresTheSets) {
  w.roads.add(w.a);
  w.roads.add(w.b);
  w.roads.add(w.proxy("p", {{u"", u"p"}, {}}));
  {
    // The transaction is not committed, so leaving the block abandons it, and one restoration has
    // to undo the addition, the removal and the clear together.
    Transaction tx = w.model->beginTransaction(false);
    w.roads.add(w.c);
    viewOf(w.roads).genericRemove(w.a);
    viewOf(w.roads).genericClear();
  }
  EXPECT_EQ(w.entries(w.roads), "a b | p");
}

// --- Failures leave everything as it was

// net contains a and b and links c; other contains c.
void linked(World& x) {
  x.roads.add(x.a);
  x.roads.add(x.b);
  x.links.add(x.c);
  impl(x.other).roads.add(x.c);
}

void withProxy(World& x) {
  // Next to a and b as values, p stands for c, which net does not contain, so a resolution has an
  // element to move in.
  linked(x);
  x.roads.add(x.proxyFor("p", x.c));
}

// net serves a, b and c.
void serving(World& x) {
  for (Road const& r : {x.a, x.b, x.c}) {
    x.served.add(r);
  }
}

using FailingOperation = collections_test::FailingOperation<World>;

// The parameter carries a label for the test's name, the operation to run and, optionally, the
// setup that prepares its world.
class EverySetFailure : public ::testing::TestWithParam<FailingOperation> {};

TEST_P(EverySetFailure, LeavesTheWorldAsItWas) {
  FailingOperation const& op = GetParam();
  // The points listed are where a failure may strike: the checks and notices before a change, the
  // links to container and opposite end, the resolution and the commit.
  collections_test::sweepFaults<World>(
      op.what,
      {Point::CheckCompatibleModel, Point::Modifying, Point::NotifyModifying, Point::InverseAddThis,
       Point::InverseRemoveThis, Point::SetContainedByThis, Point::BasicSetContainer,
       Point::ResolveProxy, Point::TxCommit},
      op.setup ? op.setup : linked, op.run);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, EverySetFailure,
    ::testing::Values(
        FailingOperation{"add a contained element",
                         [](World& x) { viewOf(x.roads).genericAdd(x.all.back()); },
                         [](World& x) {
                           linked(x);
                           // Made last so that the operation can reach it as the last entry of
                           // x.all; it has no container yet.
                           x.road("d");
                         }},
        FailingOperation{"add a served element",
                         [](World& x) { viewOf(x.served).genericAdd(x.a); }},
        FailingOperation{"remove a contained element",
                         [](World& x) { viewOf(x.roads).genericRemove(x.a); }},
        FailingOperation{"remove a served element",
                         [](World& x) { viewOf(x.served).genericRemove(x.b); }, serving},
        FailingOperation{"clear three contained elements",
                         [](World& x) { viewOf(x.roads).genericClear(); },
                         [](World& x) {
                           // Adds up to the values a, b and d and the parked p, so a failure in
                           // the middle of the clear has both detached values and a proxy to
                           // restore.
                           withProxy(x);
                           x.roads.add(x.road("d"));
                         }},
        FailingOperation{"clear three served elements",
                         [](World& x) { viewOf(x.served).genericClear(); }, serving},
        FailingOperation{"park a proxy in a fresh set",
                         [](World& x) { x.links.add(as<Road>(x.all.back())); },
                         [](World& x) {
                           // The proxy is made but not added, so links has no table yet and the
                           // operation itself has to create it.
                           x.proxy("p", {{u"", u"p"}, {}});
                         }},
        FailingOperation{
            "forget a proxy",
            [](World& x) { viewOf(x.roads).genericRemove(x.roads.proxies()->begin()->second); },
            withProxy},
        FailingOperation{"hand over a resolved proxy",
                         [](World& x) { x.roads.replaceProxy(x.byName("d"), 0); },
                         [](World& x) {
                           linked(x);
                           // The road d is made before its proxy, so the last entry of x.all is p;
                           // that is why the operation looks d up by name.
                           x.roads.add(x.persistentProxyFor("p", x.road("d")));
                         }},
        FailingOperation{"hand over a resolved proxy with an opposite",
                         [](World& x) { x.served.replaceProxy(x.a, 0); },
                         [](World& x) { x.served.add(x.persistentProxyFor("p", x.a)); }},
        FailingOperation{"copy another network's roads",
                         [](World& x) { x.roads.basicCopyValues(impl(x.other).roads); },
                         [](World& x) {
                           // The target starts with a, b and p and the source with c and q, so
                           // values and table are both replaced and either can be caught half
                           // done.
                           withProxy(x);
                           impl(x.other).roads.add(x.proxy("q", {{u"", u"q"}, {}}));
                         }},
        FailingOperation{"add raw", [](World& x) { x.roads.basicAdd(x.c); }},
        FailingOperation{"remove raw", [](World& x) { x.roads.basicRemove(x.a); }},
        FailingOperation{"clear raw", [](World& x) { x.roads.basicClear(); }},
        FailingOperation{"resolve every proxy", [](World& x) { x.roads.resolveAll(); }, withProxy},
        FailingOperation{"roll back a transaction",
                         [](World& x) {
                           // Here the operation commits, so an undisturbed run keeps d. A failure
                           // before or in the commit leaves the transaction to roll back as it
                           // goes out of scope.
                           Transaction tx = x.model->beginTransaction(false);
                           viewOf(x.roads).genericAdd(x.byName("d"));
                           tx.commit({});
                         },
                         [](World& x) {
                           linked(x);
                           x.road("d");
                         }}),
    [](::testing::TestParamInfo<FailingOperation> const& info) {
      std::string name;
      for (char const* c = info.param.what; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
          // Test names may not contain spaces or apostrophes, so those are dropped and a letter
          // after a space is raised: "copy another network's roads" becomes
          // copyAnotherNetworksRoads. The check for an empty name comes first, which keeps c[-1]
          // from reading before the text.
          name += name.empty() || c[-1] != ' ' ? *c : static_cast<char>(std::toupper(*c));
        }
      }
      return name;
    });

}  // namespace
