// Ordered element sequences over small test classes: a node's outgoing roads (a two-way
// reference opposite a road's start node), its segments and lanes (containments) and its links
// (a plain reference).
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <new>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <platform/probe/proxies.hpp>
#include <platform/probe/test_meta_package.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/collections/element_sequence.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tq/kelv/model_impl.hpp>
#include <vector>

#include "../runtime/allocation_probe.hpp"
#include "fault_sweep.hpp"
#include "named_elements.hpp"
#include "sequence_doubles.hpp"

namespace {

using namespace tq::kelv;
using namespace sequence_doubles;
namespace probe = platform::probe;
using probe::Ev;
using probe::journal;
using probe::Point;
using probe::ScopedFault;

// Checks ElementSequence as a unique two-way reference, as a containment and as a plain reference
// that takes repeats. A World holds a fresh model with named elements; a test drives a sequence
// directly or through its generic view, then reads back the entries by name, the elements' other
// ends and their reference counts. Brackets, modifications and resolutions are counted in the
// journal reached through journal(), so a test clears it just before the step it measures. The
// failure tests make an operation fail part-way and compare the text of World::state() from before
// and after.
template <class Tag>
using ErrorOf = foundation::core::except::Exception<Tag, std::exception, void>;

// --- A small world: nodes n and m, roads a to d, segments s1 to s3, lanes, and names for
// what the tests print.
struct World : collections_test::NamedElements {
  // Members are initialised in the order of declaration: the elements are created in this model,
  // and the sequence references further down need n. Keep the model first and the references last.
  Model model = Model::create();
  Node n = node("n");
  Node m = node("m");
  Road a = road("a"), b = road("b"), c = road("c"), d = road("d");
  Segment s1 = segment("s1"), s2 = segment("s2"), s3 = segment("s3");

  // These three refer to members of n's implementation, not to copies, so they are usable as long
  // as that node lives. The tests rely on out being unique with the road's start node as opposite,
  // and on segs and links accepting an element twice.
  ElementSequence<Road>& out = impl(n).outgoing;
  ElementSequence<Segment>& segs = impl(n).segments;
  ElementSequence<Road>& links = impl(n).links;

  Node node(std::string const& name) { return named(Node(new NodeImpl(model)), name); }
  Road road(std::string const& name) { return named(Road(new RoadImpl(model)), name); }
  Segment segment(std::string const& name) {
    return named(Segment(new PlainImpl(model, M().segment)), name);
  }
  // The class is a parameter so that a test can make a lane of a subclass, such as laneDriving,
  // and still hold it as a Lane.
  Lane lane(std::string const& name, meta::Class const& type) {
    return named(Lane(new PlainImpl(model, type)), name);
  }
  // A proxy of a road, resolving as `id` does (unscripted: to the element of that uuid).
  Road proxy(std::string const& name, ProxyId const& id) {
    // The road gets its name before it becomes a proxy, so that printed entries tell the proxy
    // from its target: a sequence holding a proxy of a reads "p", and "a" once the entry is
    // resolved.
    Road p = road(name);
    probe::turnIntoProxy(p, id);
    return p;
  }
  // The target may be of any class. A road proxy that stands for a segment is how a test gets an
  // entry whose target the sequence cannot hold.
  Road proxyFor(std::string const& name, ModelElement const& target) {
    return proxy(name, probe::localProxyIdFor(target));
  }
  Segment segmentProxy(std::string const& name, ProxyId const& id) {
    Segment p = segment(name);
    probe::turnIntoProxy(p, id);
    return p;
  }

  template <class S>
  std::string entries(S const& sequence) const {
    // Goes through getAllValuesAndProxies(), which hands out the stored entries as they are.
    // Reading with getAllValues() would resolve proxies in place, and the check itself would
    // change what it checks.
    std::string text;
    for (ModelElement const& e : sequence.getAllValuesAndProxies()) {
      if (!text.empty()) {
        text += ' ';
      }
      text += name(e.impl());
    }
    return text;
  }
  // Everything an operation may change: each node's sequences, each road's start node, each
  // element's container with the property it is contained by, and its reference count.
  std::string state() const {
    std::ostringstream text;
    // The reference count is in the text so that a comparison also notices a reference leaked or
    // dropped by an operation whose visible result is right. Only nodes and roads carry more than
    // a container here, hence the two casts; an element without container prints "-" in its place.
    for (ModelElement const& e : all) {
      text << name(e.impl()) << " #" << e.impl()->useCount() << " in " << containment(e.impl());
      if (auto const* node = dynamic_cast<NodeImpl const*>(e.impl())) {
        text << " out[" << entries(node->outgoing) << "] segs[" << entries(node->segments)
             << "] links[" << entries(node->links) << "]";
      }
      if (auto const* road = dynamic_cast<RoadImpl const*>(e.impl())) {
        text << " start " << name(road->start().impl());
      }
      text << "\n";
    }
    return text.str();
  }
};

class Sequences : public ::testing::Test {
 protected:
  World w;
  probe::JournalScope journalScope;

  // Without an argument the brackets of whatever collection are counted, so an expected zero also
  // covers the sequence at the opposite end. Pass a sequence's address where a neighbour
  // legitimately changes in the same step.
  static std::size_t brackets(void const* collection = nullptr) {
    return journal().count(Ev::BracketOpen, collection);
  }
  // Complements the bracket count: a raw clear reports a modification but opens no bracket, so a
  // test that nothing was changed has to look at both numbers.
  static std::size_t modifyings() { return journal().count(Ev::CollectionModifying); }
};

// Goes from the collection to its generic interface and from there to the sequence view. The cast
// yields null for an interface of another kind, so pass element sequences only, as the callers
// here do.
GenericSequenceInterface& viewOf(ReferenceCollection const& collection) {
  return *dynamic_cast<GenericSequenceInterface*>(collection.getGenericInterface());
}

// --- Membership and adding

TEST_F(Sequences, AddingToATwoWaySequenceSetsTheOppositeEndAndMovesTheElement) {
  // Node m starts with two roads, so that the later check shows both that a leaves and that b,
  // which was not moved, stays.
  impl(w.m).outgoing.add(w.a);
  impl(w.m).outgoing.add(w.b);
  w.out.add(w.a);
  EXPECT_EQ(w.entries(w.out), "a");
  EXPECT_EQ(impl(w.a).start(), w.n);
  EXPECT_EQ(w.entries(impl(w.m).outgoing), "b") << "the road left its previous start node";
  EXPECT_TRUE(w.out.contains(w.a));
  EXPECT_FALSE(impl(w.m).outgoing.contains(w.a));

  journal().clear();
  w.out.add(w.a);
  EXPECT_EQ(w.entries(w.out), "a");
  EXPECT_EQ(brackets(), 0u) << "a unique sequence that contains the element opens no bracket";
}

// The loop covers both kinds of unusable element: an empty handle and a handle to an invalidated
// element. Adding them raises nothing, and insertAt() answers end() for them.
TEST_F(Sequences, UnusableElementsAreIgnoredWithoutABracket) {
  Road invalid = w.road("invalid");
  probe::invalidate(invalid);
  for (Road const& element : {Road(), invalid}) {
    w.out.add(element);
    w.segs.add(as<Segment>(element));
    EXPECT_FALSE(w.out.contains(element));
    EXPECT_EQ(w.out.insertAt(w.out.begin(), element), w.out.end());
  }
  EXPECT_TRUE(w.out.empty());
  EXPECT_TRUE(w.segs.empty());
  EXPECT_EQ(brackets(), 0u);
}

// With a single-valued opposite, contains() compares the element's own end with the owner instead
// of searching the entries. The two can differ after raw changes: a is an entry of n but names m,
// so the answer is no; b is no entry but names n, so the answer is yes. Without an owner the
// comparison is with nothing, and c, whose end is empty, counts as contained in a sequence that
// has no entries.
TEST_F(Sequences, ContainsAsksTheElementWhenTheOppositeIsSingleValued) {
  impl(w.m).outgoing.add(w.a);
  w.out.basicAdd(w.a);  // raw: the road's start node stays m
  EXPECT_EQ(w.entries(w.out), "a");
  EXPECT_FALSE(w.out.contains(w.a));

  impl(w.b).setStart(w.n.impl());  // names n without being an entry
  EXPECT_TRUE(w.out.contains(w.b));

  ElementSequence<Road> ownerless(nullptr, true, M().outgoing, M().startNode);
  EXPECT_TRUE(ownerless.contains(w.c)) << "without owner: the elements whose end is empty";
  EXPECT_FALSE(ownerless.contains(w.b));
}

// The add relies on contains() for its uniqueness test, and that answers no for a proxy, so p goes
// in twice. insertAt() differs: it looks a proxy up by identity and leaves the one it finds where
// it is.
TEST_F(Sequences, ProxiesAreNeverContainedAndAUniqueSequenceTakesThemAgain) {
  Road const p = w.proxyFor("p", w.a);
  w.out.add(p);
  w.out.add(p);
  EXPECT_EQ(w.entries(w.out), "p p");
  EXPECT_FALSE(w.out.contains(p));

  w.links.add(p);
  EXPECT_FALSE(w.links.contains(p)) << "also when the search would find it";
  EXPECT_FALSE(w.links.contains(w.a)) << "an entry standing for a is not a";
}

TEST_F(Sequences, AddingToAContainmentMakesTheOwnerTheContainer) {
  w.segs.add(w.s1);
  w.segs.add(w.s1);
  EXPECT_EQ(w.entries(w.segs), "s1 s1") << "not unique: a second entry";
  EXPECT_EQ(w.s1.impl()->container(), w.n);
  EXPECT_EQ(w.s1.impl()->containmentFeature(), M().segments);

  // Road a gets neither a container nor a start node from links, which has no opposite and
  // contains nothing. The same element can therefore stand in links and in some node's outgoing
  // roads independently.
  w.links.add(w.a);
  EXPECT_FALSE(w.a.impl()->container()) << "a plain reference changes only its entries";
  EXPECT_FALSE(impl(w.a).start());
  EXPECT_TRUE(w.links.contains(w.a));
}

TEST_F(Sequences, AnElementOfAnotherModelIsRefusedBeforeAnyChange) {
  World elsewhere;
  // A unique sequence that holds the foreign element raw tests the model before it finds it.
  ElementSequence<Road> holding(w.n.impl(), true, M().links, {});
  holding.basicAdd(elsewhere.a);
  // The calls cover add and insert on a two-way sequence, on a containment and on the sequence
  // that already holds the foreign road. In that last case a uniqueness test made first would find
  // the road and return quietly, so the exception shows which test comes first.
  for (std::function<void()> const& call : std::vector<std::function<void()>>{
           [&] { w.out.add(elsewhere.a); },
           [&] { w.out.insertAt(w.out.begin(), elsewhere.a); },
           [&] { w.segs.add(elsewhere.s1); },
           [&] { holding.add(elsewhere.a); },
           [&] { holding.insertAt(holding.begin(), elsewhere.a); },
           [&] { viewOf(holding).genericInsert(elsewhere.a, 0); },
           [&] { viewOf(holding).genericEnsureAt(elsewhere.a, 0); },
       }) {
    journal().clear();
    EXPECT_THROW(call(), ErrorOf<tqk::messages::CannotCreateCrossModelAssociation>);
    EXPECT_EQ(brackets(), 0u);
  }
  EXPECT_TRUE(w.out.empty());
  EXPECT_FALSE(impl(elsewhere.a).start());
  EXPECT_FALSE(elsewhere.s1.impl()->container());

  // The second part of the id names another model. The proxy object itself was created in w's
  // model, and that is what the model test looks at; where the target lives is not asked.
  Road const external = w.proxy("x", {{u"", u"far"}, std::u16string(u"elsewhere")});
  w.out.add(external);
  EXPECT_EQ(w.entries(w.out), "x") << "a proxy passes the model test";
}

TEST_F(Sequences, RawAddAndRemoveDoNoUpkeep) {
  w.out.basicAdd(w.a);
  w.out.basicAdd(w.a);
  EXPECT_EQ(w.entries(w.out), "a a") << "no uniqueness test";
  EXPECT_FALSE(impl(w.a).start());
  w.segs.basicAdd(w.s1);
  EXPECT_FALSE(w.s1.impl()->container());

  // Segment s2 is added with upkeep first, so that it has a container for the raw removal to leave
  // behind.
  w.segs.add(w.s2);
  w.segs.basicRemove(w.s2);
  EXPECT_EQ(w.s2.impl()->container(), w.n) << "the raw removal leaves the container";
  w.out.basicRemove(w.a);
  EXPECT_EQ(w.entries(w.out), "a") << "only the first entry";

  // Four calls are measured. Removing b, an empty handle and c finds no matching entry, and adding
  // p is the one change, which gives the single bracket.
  journal().clear();
  w.out.basicRemove(w.b);
  w.out.basicRemove(ModelElement());
  Road const p = w.proxyFor("p", w.c);
  w.links.basicAdd(p);
  w.links.basicRemove(w.c);
  EXPECT_EQ(w.entries(w.links), "p") << "a proxy is not the element it stands for";
  EXPECT_EQ(brackets(), 1u) << "only the raw add; a removal that finds nothing opens none";

  // Invalidation makes an element unusable for adding, but an entry may become invalid while it is
  // stored, so the raw removal must still be able to take it out.
  probe::invalidate(w.a);
  w.out.basicRemove(w.a);
  EXPECT_TRUE(w.out.empty()) << "an invalid entry is removed all the same";
}

// --- Positions

TEST_F(Sequences, InsertAtPlacesTheElementAndReturnsItsPosition) {
  // Index 2 equals the size of "a b" and so means appending. Each case uses a new World, because
  // the insertion has to start from the same two entries.
  struct Case {
    std::size_t index;
    char const* expected;
  } const cases[] = {{0, "d a b"}, {1, "a d b"}, {2, "a b d"}};
  for (Case const& c : cases) {
    World x;
    x.links.add(x.a);
    x.links.add(x.b);  // full: the insertion grows the vector
    // The position passed in refers to the sequence before the insertion. The checks use the
    // returned one, which has to be valid after the storage has grown: its index is the requested
    // one and reading it gives d.
    auto const at = x.links.insertAt(x.links.at(c.index), x.d);
    EXPECT_EQ(x.entries(x.links), c.expected);
    EXPECT_EQ(at.index(), c.index);
    EXPECT_EQ(*at, x.d) << "the returned position reads the new element";
  }
}

// The entries are a, b, c, d, p at indexes 0 to 4. Asking for index 0 answers 3 for d and 4 for p,
// the places where they already are, and no bracket is opened. Callers must use the returned
// position and not assume the one they asked for.
TEST_F(Sequences, InsertAtKeepsAUniqueSequencesElementWhereItIs) {
  for (Road const& r : {w.a, w.b, w.c, w.d}) {
    w.out.add(r);
  }
  Road const p = w.proxyFor("p", w.a);
  w.out.basicAdd(p);
  journal().clear();
  EXPECT_EQ(w.out.insertAt(w.out.begin(), w.d).index(), 3u);
  EXPECT_EQ(w.out.insertAt(w.out.begin(), p).index(), 4u) << "a proxy is found by identity";
  EXPECT_EQ(w.entries(w.out), "a b c d p");
  EXPECT_EQ(brackets(), 0u);

  // The contrast to the unique case: links takes a again as a second entry, and that entry holds a
  // reference of its own, hence the count goes up by one.
  w.links.add(w.a);
  w.links.add(w.b);
  std::uint32_t const count = w.a.impl()->useCount();
  w.links.insertAt(w.links.end(), w.a);
  EXPECT_EQ(w.entries(w.links), "a b a");
  EXPECT_EQ(w.a.impl()->useCount(), count + 1);
}

TEST_F(Sequences, InsertAtKeepsTheOtherEndUpToDate) {
  impl(w.m).outgoing.add(w.b);
  w.out.add(w.a);
  w.out.insertAt(w.out.begin(), w.b);
  EXPECT_EQ(w.entries(w.out), "b a");
  EXPECT_EQ(impl(w.b).start(), w.n);
  EXPECT_EQ(w.entries(impl(w.m).outgoing), "");

  w.segs.insertAt(w.segs.end(), w.s1);
  EXPECT_EQ(w.s1.impl()->container(), w.n);
}

// One setAt() changes three ends: b gets n as its start node, b leaves m, and a loses its start
// node. The bracket is counted for out alone, since m's sequence changes in the same step.
TEST_F(Sequences, SetAtReplacesWithTheUpkeepOfBothElements) {
  impl(w.m).outgoing.add(w.b);
  w.out.add(w.a);
  w.out.add(w.c);
  journal().clear();
  w.out.setAt(w.out.at(0), w.b);
  EXPECT_EQ(w.entries(w.out), "b c");
  EXPECT_EQ(impl(w.b).start(), w.n);
  EXPECT_FALSE(impl(w.a).start());
  EXPECT_EQ(w.entries(impl(w.m).outgoing), "") << "b left m";
  EXPECT_EQ(journal().count(Ev::BracketOpen, &w.out), 1u);

  w.segs.add(w.s1);
  w.segs.setAt(w.segs.at(0), w.s2);
  EXPECT_EQ(w.s2.impl()->container(), w.n);
  EXPECT_FALSE(w.s1.impl()->container());
}

// The new element is linked before the old one is released, inside the one bracket: the new
// road names the node, then the old one stops naming it; the new segment is contained, then the
// old one loses its container.
TEST_F(Sequences, AReplacementLinksTheNewElementBeforeItReleasesTheOld) {
  // The trace prints a collection by the name registered for its address, so the two sequences
  // need names before the expected text can mention them.
  w.names[&w.out] = "out";
  w.names[&w.segs] = "segs";
  w.out.add(w.a);
  w.segs.add(w.s1);
  journal().clear();
  w.out.setAt(w.out.at(0), w.b);
  EXPECT_EQ(w.trace({Ev::BracketOpen, Ev::CollectionModifying, Ev::Modifying, Ev::BracketCommit}),
            "open(out) changing(out) modifying(n) modifying(b) modifying(a) commit(out)");
  journal().clear();
  w.segs.setAt(w.segs.at(0), w.s2);
  EXPECT_EQ(w.trace({Ev::BracketOpen, Ev::CollectionModifying, Ev::SetContainedByThis,
                     Ev::ContainerSet, Ev::Uncontained, Ev::BracketCommit}),
            "open(segs) changing(segs) contain(s2) contained(s2) uncontained(s1) commit(segs)");
}

// setAt() on a unique sequence has three outcomes without a change: the element already at that
// place is accepted silently, an empty handle raises CannotAddNonExistentObject, and an element
// held at another place raises CannotAddSecondObject. With "a b c", putting c at index 0 is the
// last case, as c already stands at index 2.
TEST_F(Sequences, SetAtRefusesWhatItCannotHold) {
  for (Road const& r : {w.a, w.b, w.c}) {
    w.out.add(r);
  }
  journal().clear();
  w.out.setAt(w.out.at(1), w.b);
  EXPECT_EQ(brackets(), 0u) << "the same element changes nothing";
  EXPECT_THROW(w.out.setAt(w.out.at(0), Road()),
               ErrorOf<tqk::messages::CannotAddNonExistentObject>);
  EXPECT_THROW(w.out.setAt(w.out.at(0), w.c), ErrorOf<tqk::messages::CannotAddSecondObject>);
  EXPECT_EQ(w.entries(w.out), "a b c");
  EXPECT_EQ(brackets(), 0u);

  w.links.add(w.a);
  w.links.add(w.b);
  w.links.setAt(w.links.at(1), w.a);
  EXPECT_EQ(w.entries(w.links), "a a") << "a sequence that is not unique takes it twice";
}

TEST_F(Sequences, ReplacementSkipsTheOppositeEndOfProxies) {
  w.out.add(w.a);
  // Nothing answers to this id, so the proxy stays a proxy. Its own start node must not be set, as
  // it is only a placeholder for a road that may exist elsewhere.
  Road const p = w.proxy("p", {{u"", u"nothing"}, {}});
  w.out.setAt(w.out.at(0), p);
  EXPECT_EQ(w.entries(w.out), "p");
  EXPECT_FALSE(impl(w.a).start()) << "the old element is unlinked";
  EXPECT_FALSE(impl(p).start()) << "the proxy is not linked";

  std::uint32_t const count = p.impl()->useCount();
  w.out.setAt(w.out.at(0), w.b);
  EXPECT_EQ(w.entries(w.out), "b");
  EXPECT_EQ(impl(w.b).start(), w.n);
  EXPECT_EQ(p.impl()->useCount(), count - 1) << "the unresolved proxy is dropped";

  // The old entry cannot be resolved, so there is no element to take the container from. The new
  // segment must get its container all the same.
  w.segs.basicAdd(w.segmentProxy("ps", {{u"", u"nothing"}, {}}));
  w.segs.setAt(w.segs.at(0), w.s1);
  EXPECT_EQ(w.s1.impl()->container(), w.n);
}

TEST_F(Sequences, ErasingReleasesTheOtherEndAndReturnsTheFollowingPosition) {
  for (Road const& r : {w.a, w.b, w.c}) {
    w.out.add(r);
  }
  // The returned position is the index just erased, now holding the next element: after a goes,
  // index 0 reads b. Then the sequence is "b c", and erasing c at index 1 leaves nothing behind
  // it, so end() comes back.
  auto const next = w.out.eraseAt(w.out.at(0));
  EXPECT_EQ(*next, w.b);
  EXPECT_FALSE(impl(w.a).start());
  auto const last = w.out.eraseAt(w.out.at(1));
  EXPECT_EQ(last, w.out.end());
  EXPECT_EQ(w.entries(w.out), "b");

  w.segs.add(w.s1);
  w.segs.eraseAt(w.segs.begin());
  EXPECT_FALSE(w.s1.impl()->container());
  EXPECT_FALSE(w.s1.impl()->containmentFeature());

  // A plain reference erases a proxy without resolving it.
  ProxyId const id = probe::localProxyIdFor(w.c);
  Road const p = w.proxy("p", id);
  w.links.add(p);
  w.links.eraseAt(w.links.begin());
  EXPECT_EQ(probe::resolveCount(w.model, id), 0u);
  EXPECT_TRUE(w.links.empty());
}

TEST_F(Sequences, ClearingIsOneBracketThatReleasesEveryElement) {
  for (Road const& r : {w.a, w.b, w.c}) {
    w.out.add(r);
  }
  w.segs.add(w.s1);
  w.segs.add(w.s2);
  // Taken while out still holds a, so the clear must lower it by exactly the one reference of that
  // entry.
  std::uint32_t const count = w.a.impl()->useCount();
  journal().clear();
  // Three roads are released, yet out must show one bracket and one modification. The counts name
  // the sequence, because segs is cleared in the same measured stretch.
  w.out.getGenericInterface()->genericClear();
  w.segs.getGenericInterface()->genericClear();
  EXPECT_TRUE(w.out.empty());
  EXPECT_EQ(w.out.getGenericInterface()->genericSize(), 0u);
  for (Road const& r : {w.a, w.b, w.c}) {
    EXPECT_FALSE(impl(r).start());
  }
  EXPECT_FALSE(w.s1.impl()->container());
  EXPECT_FALSE(w.s2.impl()->container());
  EXPECT_EQ(w.a.impl()->useCount(), count - 1);
  EXPECT_EQ(journal().count(Ev::BracketOpen, &w.out), 1u);
  EXPECT_EQ(journal().count(Ev::CollectionModifying, &w.out), 1u);

  journal().clear();
  w.links.eraseRange(w.links.begin(), w.links.end());
  EXPECT_EQ(journal().count(Ev::BracketCommit, &w.links), 1u) << "an empty range still brackets";
  EXPECT_EQ(journal().count(Ev::CollectionModifying, &w.links), 1u);
}

TEST_F(Sequences, TheRawClearDropsTheEntriesOnly) {
  w.out.add(w.a);
  w.out.basicAdd(w.proxyFor("p", w.b));
  w.segs.add(w.s1);
  journal().clear();
  // The raw clear is asked for in three ways: directly on entries with a proxy among them, through
  // the generic interface, and on an empty sequence. Each reports one modification, which gives
  // the three expected below.
  w.out.basicClear();
  w.segs.getGenericInterface()->genericBasicClear();
  w.links.basicClear();
  EXPECT_TRUE(w.out.empty());
  EXPECT_TRUE(w.segs.empty());
  EXPECT_EQ(impl(w.a).start(), w.n) << "no upkeep";
  EXPECT_EQ(w.s1.impl()->container(), w.n);
  EXPECT_EQ(modifyings(), 3u) << "one modifying() each, also when empty";
  EXPECT_EQ(brackets(), 0u);
}

// --- The generic view

TEST_F(Sequences, TheViewTestsTheClassAndAcceptsSubclasses) {
  ElementSequence<Lane>& lanes = impl(w.n).lanes;
  // The lane's class is laneDriving, a subclass of the sequence's class Lane, so the view must
  // accept it and give it n as container like a typed add would.
  Lane const driving = w.lane("driving", M().laneDriving);
  GenericSequenceInterface& view = viewOf(lanes);
  view.genericAdd(driving);
  EXPECT_EQ(w.entries(lanes), "driving");
  EXPECT_TRUE(view.genericContains(driving));
  EXPECT_EQ(view.genericIndexOf(driving), 0);
  EXPECT_EQ(driving.impl()->container(), w.n);

  // A road offered to the lanes: every changing operation raises with both class names, the
  // two questions answer no.
  std::vector<resource_core::MessageArgument> const names{std::u16string(u"test.Road"),
                                                          std::u16string(u"test.Lane")};
  for (std::function<void()> const& call : std::vector<std::function<void()>>{
           [&] { view.genericAdd(w.a); },
           [&] { view.genericEnsureAt(w.a, 0); },
           [&] { view.genericRemove(w.a); },
           [&] { view.genericInsert(w.a, 0); },
           [&] { view.genericReplace(w.a, 0); },
           [&] { lanes.genericAdd(w.a); },
           [&] { lanes.genericRemove(w.a); },
       }) {
    try {
      call();
      // Reached only when the call raised nothing. The failure is recorded without leaving the
      // test, so the remaining calls are still tried.
      ADD_FAILURE() << "a road joined the lanes";
    } catch (ErrorOf<tqk::messages::CannotAddIncompatibleTypes> const& error) {
      EXPECT_EQ(error.GetBaseMsgIDObj().arguments, names);
    }
  }
  EXPECT_FALSE(view.genericContains(w.a));
  EXPECT_EQ(view.genericIndexOf(w.a), -1);
  EXPECT_EQ(w.entries(lanes), "driving");

  // A superclass is no kind of its subclass.
  ElementSequence<Road> roads(w.n.impl(), false, M().links, {});
  EXPECT_THROW(viewOf(roads).genericAdd(driving),
               ErrorOf<tqk::messages::CannotAddIncompatibleTypes>);
}

TEST_F(Sequences, TheViewIgnoresUnusableElements) {
  w.out.add(w.a);
  Road invalid = w.road("invalid");
  probe::invalidate(invalid);
  GenericSequenceInterface& view = viewOf(w.out);
  journal().clear();
  // A road sequence is used, so the invalid road is of the right class and is turned down for
  // being unusable alone. Replace and remove must leave a at index 0 rather than treat the empty
  // handle as a wish to clear it.
  for (ModelElement const& e : {ModelElement(), ModelElement(invalid)}) {
    view.genericAdd(e);
    view.genericEnsureAt(e, 0);
    view.genericInsert(e, 0);
    view.genericReplace(e, 0);
    view.genericRemove(e);
    EXPECT_FALSE(view.genericContains(e));
    EXPECT_EQ(view.genericIndexOf(e), -1);
  }
  EXPECT_EQ(w.entries(w.out), "a");
  EXPECT_EQ(brackets(), 0u);
  EXPECT_TRUE(view.isSequenceInterface());
  EXPECT_FALSE(view.isMapInterface());
  EXPECT_FALSE(view.isMultimapInterface());
}

// genericEnsureAt() swaps places when a unique sequence holds the element: in "a b c d", d moves
// from 3 to 0 and a goes to 3, giving "d b c a" with one bracket. Otherwise it inserts at the
// index first: d at 1 in "a b c" gives "a d b c", and the swap that follows has nothing to move,
// so there are two brackets. A sequence that takes repeats inserts even an element it holds: c at
// 0 gives "c a b c".
TEST_F(Sequences, EnsureAtInsertsOrExchanges) {
  struct Case {
    bool unique;
    char const* start;
    char const* element;
    unsigned long index;
    char const* expected;
    std::size_t brackets;  // the insertion's, if any, and the exchange's
  } const cases[] = {
      {true, "a b c d", "d", 0, "d b c a", 1}, {true, "a b c", "c", 0, "c b a", 1},
      {true, "a b c", "d", 1, "a d b c", 2},   {true, "a b c", "d", 3, "a b c d", 2},
      {true, "a b c", "b", 1, "a b c", 1},     {false, "a b c", "c", 0, "c a b c", 2},
      {false, "a b c", "a", 3, "a b c a", 2},
  };
  for (Case const& c : cases) {
    World x;
    std::map<std::string, Road> const roads{{"a", x.a}, {"b", x.b}, {"c", x.c}, {"d", x.d}};
    ElementSequence<Road>& sequence = c.unique ? x.out : x.links;
    std::istringstream names(c.start);
    for (std::string name; names >> name;) {
      sequence.add(roads.at(name));
    }
    // The adds that fill the sequence open brackets too; clearing here leaves only those of
    // genericEnsureAt() to be counted.
    journal().clear();
    viewOf(sequence).genericEnsureAt(roads.at(c.element), c.index);
    EXPECT_EQ(x.entries(sequence), c.expected)
        << c.start << " ensure " << c.element << " at " << c.index;
    EXPECT_EQ(journal().count(Ev::BracketCommit, &sequence), c.brackets)
        << "the exchange has a bracket of its own, also when nothing moves";
  }
}

TEST_F(Sequences, TheViewsPositionalOperations) {
  for (Road const& r : {w.a, w.b, w.c}) {
    w.out.add(r);
  }
  GenericSequenceInterface& view = viewOf(w.out);
  view.genericInsert(w.c, 0);
  EXPECT_EQ(w.entries(w.out), "a b c") << "a unique sequence keeps its element in place";
  EXPECT_THROW(view.genericReplace(w.c, 0), ErrorOf<tqk::messages::CannotAddSecondObject>);
  // Replacing a by itself at its own index is no second occurrence and raises nothing, unlike c,
  // which stands at index 2 when index 0 is asked for.
  view.genericReplace(w.a, 0);
  view.genericInsert(w.d, 3);
  EXPECT_EQ(w.entries(w.out), "a b c d") << "inserting at the size appends";
  view.genericRemoveAt(0);
  EXPECT_EQ(w.entries(w.out), "b c d");
  EXPECT_FALSE(impl(w.a).start());
  EXPECT_EQ(view.genericAt(1), w.c);
  EXPECT_EQ(view.genericIndexOf(w.a), -1);

  for (Road const& r : {w.a, w.b, w.c}) {
    w.links.add(r);
  }
  // links is "a b c" before this. Ensuring c at 0 inserts a second one, "c a b c", and the removal
  // takes the one at the front, so the text is the original again and the c at the end is the one
  // that stayed.
  viewOf(w.links).genericEnsureAt(w.c, 0);
  viewOf(w.links).genericRemove(w.c);
  EXPECT_EQ(w.entries(w.links), "a b c") << "only the first of two entries goes";
}

// Positions outside the sequence are refused before any bracket, through every view
// operation that takes one.
TEST_F(Sequences, PositionsOutsideTheSequenceRaiseBeforeAnyChange) {
  for (bool const unique : {true, false}) {
    World x;
    ElementSequence<Road>& sequence = unique ? x.out : x.links;
    for (Road const& r : {x.a, x.b, x.c}) {
      sequence.add(r);
    }
    GenericSequenceInterface& view = viewOf(sequence);
    std::string const before = x.state();
    // The sequence has three entries. Reading, replacing and removing need an entry, so 3 is the
    // first bad index; inserting and ensuring may also append at 3, so they are called with one
    // more and start failing at 4. One list of indexes then serves both kinds.
    std::vector<std::pair<char const*, std::function<void(unsigned long)>>> const calls{
        {"at", [&](unsigned long i) { view.genericAt(i); }},
        {"replace", [&](unsigned long i) { view.genericReplace(x.d, i); }},
        {"remove at", [&](unsigned long i) { view.genericRemoveAt(i); }},
        {"insert", [&](unsigned long i) { view.genericInsert(x.d, i + 1); }},
        {"ensure", [&](unsigned long i) { view.genericEnsureAt(x.d, i + 1); }},
    };
    // The last index has its top bit set, so a range test made in signed arithmetic would take it
    // for a negative position and let it through. Adding one to it does not wrap around.
    for (unsigned long const index : {3ul, 4ul, 1ul << 63}) {
      for (auto const& [name, call] : calls) {
        journal().clear();
        EXPECT_THROW(call(index), ErrorOf<tqk::messages::InvalidValue>) << name << " " << index;
        EXPECT_EQ(modifyings(), 0u) << name;
        EXPECT_EQ(brackets(), 0u) << name;
        EXPECT_EQ(x.state(), before) << name;
      }
    }
    if (unique) {
      // Index 3 is where a new element would be appended, but c is already held and needs an entry
      // to change places with, and there is none at 3.
      EXPECT_THROW(view.genericEnsureAt(x.c, 3), ErrorOf<tqk::messages::InvalidValue>)
          << "an element a unique sequence holds can only be exchanged";
      view.genericInsert(x.c, 99);  // already held: stays, silently
    }
    // Unlike the view operations, replaceProxy() takes an index outside the sequence silently and
    // changes nothing. Index 3 is then accepted for d, which neither kind of sequence holds yet.
    sequence.replaceProxy(x.d, 99);
    EXPECT_EQ(x.state(), before);
    view.genericEnsureAt(x.d, 3);
    EXPECT_EQ(x.entries(sequence), "a b c d");
  }
}

// --- Allocations

// Switches the journal off for a scope, so that only the operation's own allocations count.
class QuietJournal {
 public:
  // Remembers whether the journal was on instead of just switching it on at the end, so that a
  // scope inside another one leaves the journal as it found it. Copying is ruled out because each
  // copy would restore the setting again.
  QuietJournal() : was_(journal().enabled()) { journal().setEnabled(false); }
  ~QuietJournal() { journal().setEnabled(was_); }
  QuietJournal(QuietJournal const&) = delete;
  QuietJournal& operator=(QuietJournal const&) = delete;

 private:
  bool was_;
};

// The journal is silenced before the first reading of the counter, and the difference is computed
// before quiet is destroyed on return. Anything the call itself creates and keeps counts, so set
// up whatever is not to be measured beforehand.
template <class F>
long allocationsOf(F&& call) {
  QuietJournal const quiet;
  long const before = rntest::allocationsMade();
  std::forward<F>(call)();
  return rntest::allocationsMade() - before;
}

// A replacement in a unique two-way sequence reads the new element's end once, for the
// uniqueness test and for the undo alike: one allocation, the boxed end.
TEST(SequenceAllocations, AReplacementInATwoWaySequenceReadsTheNewEndOnce) {
  struct Case {
    char const* what;
    bool namesAnotherNode;
    bool throughTheView;
  } const cases[] = {
      {"a free road", false, false},
      {"a road another node lists", true, false},
      {"a free road through the view", false, true},
      {"a road another node lists, through the view", true, true},
  };
  for (Case const& c : cases) {
    World x;
    x.out.add(x.a);
    x.out.add(x.c);
    if (c.namesAnotherNode) {
      impl(x.m).outgoing.add(x.b);
    }
    // The double keeps its end by uuid; the model indexes uuids at the first look-up.
    (void)impl(x.b).start();
    long const made = allocationsOf([&] {
      if (c.throughTheView) {
        viewOf(x.out).genericReplace(x.b, 0);
      } else {
        x.out.setAt(x.out.at(0), x.b);
      }
    });
    EXPECT_EQ(made, 1) << c.what;
    EXPECT_EQ(x.entries(x.out), "b c") << c.what;
    EXPECT_EQ(impl(x.b).start(), x.n) << c.what;
    EXPECT_EQ(x.entries(impl(x.m).outgoing), "") << c.what;
  }
}

TEST(SequenceAllocations, ListingTheValuesAllocatesOnce) {
  World x;
  for (Road const& r : {x.a, x.b, x.c, x.d}) {
    x.links.basicAdd(r);
  }
  // The result is moved into this vector, so the assignment adds no allocation of its own and the
  // single one belongs to getAllValues().
  std::vector<ModelElement> values;
  EXPECT_EQ(allocationsOf([&] { values = x.links.getAllValues(); }), 1)
      << "one vector, reserved for every entry";
  EXPECT_EQ(values, (std::vector<ModelElement>{x.a, x.b, x.c, x.d}));
}

// --- Proxies

TEST_F(Sequences, ValueViewsResolveInPlaceOrListEveryEntry) {
  Road const p1 = w.proxyFor("p1", w.b);
  Road const p2 = w.proxy("p2", {{u"", u"nothing"}, {}});
  for (Road const& r : {w.a, p1, p2, w.c}) {
    w.links.basicAdd(r);
  }
  // Must come before getAllValues(), which puts b in the place of p1. The second call then lists
  // three values for four entries, since p2 has no answer and is left out while staying stored.
  // Resolving is no modification: neither a bracket nor a notification appears.
  EXPECT_EQ(w.links.getAllValuesAndProxies(), (std::vector<ModelElement>{w.a, p1, p2, w.c}));
  journal().clear();
  EXPECT_EQ(w.links.getAllValues(), (std::vector<ModelElement>{w.a, w.b, w.c}));
  EXPECT_EQ(w.entries(w.links), "a b p2 c");
  EXPECT_EQ(brackets(), 0u);
  EXPECT_EQ(modifyings(), 0u);
  EXPECT_FALSE(w.links.empty());
  // empty() goes by the stored entries, so a sequence of unresolvable proxies is not empty
  // although it has no values to list. Code that needs a value must not conclude from empty() that
  // there is one.
  ElementSequence<Road> proxiesOnly(w.n.impl(), false, M().links, {});
  proxiesOnly.basicAdd(p2);
  EXPECT_FALSE(proxiesOnly.empty());
  EXPECT_TRUE(proxiesOnly.getAllValues().empty());
}

// In a two-way sequence a proxy takes its element only when that element already names the
// owner; in a containment whenever it is a valid element that is no proxy.
TEST_F(Sequences, ResolutionAcceptsWhatTheSequenceCanHold) {
  Road const toA = w.proxyFor("pa", w.a);  // a names m
  Road const toB = w.proxyFor("pb", w.b);  // b names n
  impl(w.m).outgoing.add(w.a);
  impl(w.b).setStart(w.n.impl());
  w.out.basicAdd(toA);
  w.out.basicAdd(toB);
  // The owner is n. Road a names m, so pa stays a proxy; b names n, so it takes the place of pb.
  // Taking a as well would leave n listing a road that belongs to m.
  w.out.resolveAll();
  EXPECT_EQ(w.entries(w.out), "pa b");
  EXPECT_EQ(*w.out.begin(), toA) << "reading an unresolvable entry answers the proxy";

  Road invalid = w.road("invalid");
  probe::invalidate(invalid);
  ProxyId const id{{u"", u"scripted"}, {}};
  // No answer, an invalid element, another proxy and an element of another class (a node for a
  // segment) leave the entry unresolved.
  struct Case {
    ModelElement answer;
    bool takes;
  } const cases[] = {{{}, false}, {invalid, false}, {toB, false}, {w.n, false}, {w.s1, true}};
  for (Case const& c : cases) {
    Segment const p = w.segmentProxy("ps", id);
    // The id is the same in each round and only its scripted answer changes. The sequence is new
    // each time, so no earlier round can have resolved its entry.
    probe::script(w.model, id, c.answer);
    ElementSequence<Segment> segments(w.n.impl(), false, M().segments, {});
    segments.basicAdd(p);
    EXPECT_EQ(segments.getAllValues().size(), c.takes ? 1u : 0u);
    EXPECT_EQ(w.entries(segments), c.takes ? "s1" : "ps");
    // The three references are the local handle p, the one the World keeps for its named elements,
    // and the entry. When s1 replaces the entry the last goes and 2 remain; when resolving fails,
    // 3 must remain.
    EXPECT_EQ(p.impl()->useCount(), c.takes ? 2u : 3u) << "no reference is kept for a failure";
  }

  // Without owner, no element names it: an ownerless two-way copy keeps its proxies, also one
  // for a road that names nothing.
  ElementSequence<Road> ownerless(nullptr, true, M().outgoing, M().startNode);
  ownerless.basicAdd(w.proxyFor("pd", w.d));
  ownerless.basicAdd(toB);
  ownerless.resolveAll();
  EXPECT_TRUE(ownerless.getAllValues().empty());
  EXPECT_EQ(w.entries(ownerless), "pd pb");
}

TEST_F(Sequences, ResolveAllAndResolveLocal) {
  ProxyId const external{{u"", u"far"}, std::u16string(u"elsewhere")};
  // The external id does have an answer, c. That px stays after resolveLocal() is therefore due to
  // the id naming another model, and the count of zero shows that the question was not even asked.
  probe::script(w.model, external, w.c);
  ProxyId const local = probe::localProxyIdFor(w.b);
  for (Road const& r : {w.a, w.proxy("px", external), w.proxy("pl", local)}) {
    w.links.basicAdd(r);
  }
  w.links.resolveLocal();
  EXPECT_EQ(w.entries(w.links), "a px b") << "a proxy into another model is passed over";
  EXPECT_EQ(probe::resolveCount(w.model, external), 0u);
  w.links.resolveAll();
  EXPECT_EQ(w.entries(w.links), "a c b");

  // Two proxies of one element both take it, in a unique sequence too.
  Road const p1 = w.proxyFor("p1", w.d);
  Road const p2 = w.proxyFor("p2", w.d);
  // Road d has to name n first, or the two-way sequence would refuse it. Both entries then become
  // d: resolving applies no uniqueness test, so a unique sequence can end up as "d d".
  impl(w.d).setStart(w.n.impl());
  w.out.add(p1);
  w.out.add(p2);
  w.out.resolveAll();
  EXPECT_EQ(w.entries(w.out), "d d");

  ElementSequence<Road> empty(w.n.impl(), true, M().outgoing, M().startNode);
  journal().clear();
  empty.resolveAll();
  empty.resolveLocal();
  w.links.resolveAll();  // no proxy left
  EXPECT_EQ(journal().count(Ev::Resolve), 0u);
}

TEST_F(Sequences, TheViewResolvesWhereItReadsEntries) {
  Road const p = w.proxyFor("p", w.b);
  w.links.basicAdd(w.a);
  w.links.basicAdd(p);
  GenericSequenceInterface& view = viewOf(w.links);
  EXPECT_EQ(view.genericSize(), 2u);
  // Has to precede genericRemove(), whose walk resolves p. genericIndexOf() compares with the
  // entries as stored and finds p, not b; the removal resolves as it goes and so does find b.
  EXPECT_EQ(view.genericIndexOf(w.b), -1) << "the index is of the stored entries";
  view.genericRemove(w.b);
  EXPECT_EQ(w.entries(w.links), "a") << "the walk resolved p to b and erased it";

  Road const q = w.proxyFor("q", w.c);
  w.links.basicAdd(q);
  EXPECT_EQ(view.genericAt(1), w.c);
  EXPECT_EQ(w.entries(w.links), "a c");
}

// The framework hands over what a proxy resolved to; the entry takes it with the upkeep of an
// add, and nothing else changes.
TEST_F(Sequences, ReplaceProxyStoresTheElementWithItsUpkeep) {
  Road const p = w.proxyFor("p", w.b);
  // Makes b name the owner already, as a road that a proxy of n resolves to would. Upkeep that
  // treated this as a move would take b out of n's own roads again.
  impl(w.b).setStart(w.n.impl());
  w.out.add(w.a);
  w.out.basicAdd(p);
  w.out.add(w.c);
  std::uint32_t const proxyCount = p.impl()->useCount();
  std::uint32_t const count = w.b.impl()->useCount();
  journal().clear();
  w.out.replaceProxy(w.b, 1);
  EXPECT_EQ(w.entries(w.out), "a b c") << "the road already naming n stays (no self-removal)";
  EXPECT_EQ(impl(w.b).start(), w.n);
  EXPECT_EQ(p.impl()->useCount(), proxyCount - 1);
  EXPECT_EQ(w.b.impl()->useCount(), count + 1);
  EXPECT_EQ(brackets(&w.out), 0u);

  // Index 1 holds b by now, and replaceProxy() exchanges proxies alone, so d is ignored, as is an
  // empty handle. Neither call raises.
  w.out.replaceProxy(w.d, 1);  // not a proxy entry: ignored
  w.out.replaceProxy(ModelElement(), 0);
  EXPECT_EQ(w.entries(w.out), "a b c");

  Segment const ps = w.segmentProxy("ps", {{u"", u"x"}, {}});
  w.segs.basicAdd(ps);
  w.segs.replaceProxy(w.s1, 0);
  EXPECT_EQ(w.s1.impl()->container(), w.n);

  // Re-pointing a road from the framework's side still takes it out of its old node.
  impl(w.b).inverseAdd(w.m, M().startNode);
  EXPECT_EQ(w.entries(w.out), "a c");
}

TEST_F(Sequences, ContainsProxyToPutsTheElementInTheFirstMatchingProxysPlace) {
  Road const p1 = w.proxyFor("p1", w.b);
  Road const p2 = w.proxyFor("p2", w.b);
  Road const toSegment = w.proxyFor("pq", w.s1);
  Road const toC = w.proxyFor("pc", w.c);
  // The raw adds leave b's start node empty, and still the entry takes b below.
  // basicContainsProxyTo() does not ask whether the element names the owner, as resolveAll()
  // would.
  for (Road const& r : {w.a, toSegment, toC, p1, p2}) {
    w.out.basicAdd(r);
  }
  journal().clear();
  // The entries are a, pq, pc, p1, p2. The first proxy of b is p1 at index 3, which becomes b; p2
  // stays a proxy although it stands for b too. The question is thus not free of effect: a yes
  // means the element is now stored in the sequence.
  EXPECT_TRUE(w.out.basicContainsProxyTo(w.b));
  EXPECT_EQ(w.entries(w.out), "a pq pc b p2") << "another class and another road stay";
  EXPECT_EQ(modifyings(), 0u);
  EXPECT_EQ(journal().count(Ev::Resolve), 0u) << "the model is only peeked at";
  EXPECT_FALSE(w.out.basicContainsProxyTo(w.d));
  EXPECT_FALSE(w.out.basicContainsProxyTo(w.s1)) << "pq stands for it, but it is no road";
  EXPECT_EQ(w.entries(w.out), "a pq pc b p2");

  // Here p2 does stand for b, yet the answer is no, because a two-way sequence without owner keeps
  // its proxies as they are.
  ElementSequence<Road> ownerless(nullptr, true, M().outgoing, M().startNode);
  ownerless.basicAdd(p2);
  EXPECT_FALSE(ownerless.basicContainsProxyTo(w.b));
  journal().clear();
  EXPECT_FALSE(w.links.basicContainsProxyTo(w.b));
  EXPECT_EQ(journal().count(Ev::Peek), 0u) << "no proxies, no question";
}

// --- Life cycle and copies

TEST_F(Sequences, ReportTheirElementClass) {
  ElementSequence<Road> ownerless(nullptr, true, M().outgoing, M().startNode);
  w.out.add(w.a);
  for (ElementSequence<Road> const* s : {&w.out, &ownerless, &w.links}) {
    meta::Type const type = s->getCollectionType();
    EXPECT_EQ(type, M().road);
  }
  // The lane is of a subclass, but the sequence reports Lane, the class it was declared for, not
  // that of its entry. The roads above show that an empty sequence without owner can answer as
  // well.
  Lane const driving = w.lane("driving", M().laneDriving);
  impl(w.n).lanes.add(driving);
  EXPECT_EQ(impl(w.n).lanes.getCollectionType(), M().lane);
}

TEST_F(Sequences, DestructionReleasesEachEntryOnce) {
  // Counted before the unnamed road and the proxy exist. The road has to go with the sequence,
  // while the World's own reference keeps the proxy, hence one more at the end.
  std::size_t const live = probe::liveElements();
  std::uint32_t const count = w.a.impl()->useCount();
  std::uint32_t const propertyCount = M().links.impl()->useCount();
  std::uint32_t const oppositeCount = M().startNode.impl()->useCount();
  {
    auto sequence =
        std::make_unique<ElementSequence<Road>>(w.n.impl(), false, M().links, M().startNode);
    sequence->basicAdd(w.a);
    sequence->basicAdd(w.a);
    sequence->basicAdd(Road(new RoadImpl(w.model)));  // held by the sequence alone
    sequence->basicAdd(w.proxyFor("p", w.b));
    EXPECT_EQ(M().links.impl()->useCount(), propertyCount + 1);
    EXPECT_EQ(M().startNode.impl()->useCount(), oppositeCount) << "the opposite is not counted";
  }
  EXPECT_EQ(w.a.impl()->useCount(), count);
  EXPECT_EQ(M().links.impl()->useCount(), propertyCount);
  EXPECT_EQ(probe::liveElements(), live + 1) << "only the proxy the world names lives on";
}

TEST_F(Sequences, CopiesKeepOrderRepeatsAndProxies) {
  Road const p = w.proxyFor("p", w.c);
  ElementSequence<Road> source(w.m.impl(), false, M().links, {});
  for (Road const& r : {w.a, p, w.b, w.a}) {
    source.basicAdd(r);
  }
  w.links.add(w.d);
  std::uint32_t const a = w.a.impl()->useCount();
  std::uint32_t const d = w.d.impl()->useCount();
  journal().clear();
  w.links.basicCopyValues(source);
  // The old entry d is dropped, and the source's four entries arrive in order, the proxy
  // unresolved. Road a occurs twice and so gains two references. The whole exchange is one bracket
  // and one modification, not one for each entry.
  EXPECT_EQ(w.entries(w.links), "a p b a");
  EXPECT_EQ(w.a.impl()->useCount(), a + 2);
  EXPECT_EQ(w.d.impl()->useCount(), d - 1);
  EXPECT_EQ(journal().count(Ev::BracketCommit, &w.links), 1u);
  EXPECT_EQ(modifyings(), 1u);
  source.basicRemove(w.a);
  EXPECT_EQ(w.entries(w.links), "a p b a") << "the copy is its own";

  ElementSequence<Road> empty(w.m.impl(), false, M().links, {});
  std::uint32_t const held = w.a.impl()->useCount();
  // An empty source empties the target: both entries of a go, and their two references with them.
  w.links.copyContents(empty);
  EXPECT_TRUE(w.links.empty());
  EXPECT_EQ(w.a.impl()->useCount(), held - 2);
}

TEST_F(Sequences, ACopyOntoItselfOrFromAnotherClassChangesNothing) {
  w.links.add(w.a);
  w.links.add(w.proxyFor("p", w.c));
  w.links.add(Road(new RoadImpl(w.model)));  // held by the sequence alone
  // The temporary vector and its handles are gone at the end of this statement, so the sequence
  // holds the one reference left. A copy that dropped its entries before reading the source would
  // destroy the element here.
  ModelElement::Impl const* const only = w.links.getAllValuesAndProxies()[2].impl();
  std::string const before = w.state();
  journal().clear();
  w.links.copyContents(w.links);
  EXPECT_EQ(w.state(), before);
  EXPECT_EQ(only->useCount(), 1u) << "still alive";
  EXPECT_EQ(modifyings(), 0u);

  // Not only an unrelated class is refused but also a sequence of ModelElement, whose entries need
  // not be roads. The test looks at the element class of the two sequences, so it applies even
  // though both sources are empty.
  ElementSequence<Segment> segments(w.n.impl(), false, M().segments, {});
  ElementSequence<ModelElement> elements(w.n.impl(), false, M().links, {});
  EXPECT_THROW(w.links.copyContents(segments), ErrorOf<tqk::messages::InvalidValue>);
  EXPECT_THROW(w.links.basicCopyValues(elements), ErrorOf<tqk::messages::InvalidValue>);
  EXPECT_EQ(w.state(), before);
  EXPECT_EQ(modifyings(), 0u);
  EXPECT_EQ(brackets(), 0u);
}

TEST_F(Sequences, ACopyThatRunsOutOfMemoryKeepsTheOldEntries) {
  ElementSequence<Road> source(w.m.impl(), false, M().links, {});
  for (Road const& r : {w.c, w.d, w.b}) {
    source.basicAdd(r);
  }
  w.links.add(w.a);
  w.links.add(w.b);
  int failures = 0;
  // Each round lets a later allocation fail, until the copy needs fewer than nth and succeeds. The
  // count of failures checked after the loop proves that the copy was really interrupted at least
  // once.
  for (long nth = 1;; ++nth) {
    std::string const before = w.state();
    journal().clear();
    try {
      // Lives inside the try block, so it is destroyed before the handler runs, and the
      // allocations made there by state() succeed.
      rntest::FailingAllocation const failing(nth);
      w.links.basicCopyValues(source);
    } catch (std::bad_alloc const&) {
      ++failures;
      EXPECT_EQ(w.state(), before) << "allocation " << nth;
      EXPECT_EQ(journal().count(Ev::BracketCommit, &w.links), 0u);
      continue;
    }
    break;
  }
  EXPECT_GT(failures, 0);
  EXPECT_EQ(w.entries(w.links), "c d b");
}

// The undo snapshot of an element copies its sequences into ownerless ones and, when a
// transaction is abandoned, back.
TEST_F(Sequences, AnAbandonedTransactionRestoresSequencesFromTheirSnapshots) {
  impl(w.m).outgoing.add(w.b);
  impl(w.m).outgoing.add(w.d);
  for (Road const& r : {w.a, w.c}) {
    w.out.add(r);
    w.links.add(r);
  }
  std::string const before = w.state();
  {
    Transaction tx = w.model->beginTransaction(false);
    // The changes mix moving b over from m, erasing a, clearing what is left in m and a raw clear
    // of links. The transaction ends with the scope without being committed, and both ends of each
    // link must then be back in their old order.
    w.out.add(w.b);
    w.out.eraseAt(w.out.begin());
    viewOf(impl(w.m).outgoing).genericClear();
    w.links.basicClear();
    w.links.add(w.d);
  }
  EXPECT_EQ(w.state(), before);

  // Neither copying nor the raw clear touches the roads' start nodes, so a and c name n
  // throughout, and copying the entries back makes both ends agree again.
  ElementSequence<Road> snapshot(nullptr, true, M().outgoing, M().startNode);
  snapshot.basicCopyValues(w.out);
  w.out.basicClear();
  w.out.basicCopyValues(snapshot);
  EXPECT_EQ(w.entries(w.out), "a c");
}

// --- Failures leave everything as it was

// A world with every kind of link: m lists b and d, n lists a and c (both ways); n contains
// s1 and s2, m contains s3; n links a and b.
void linked(World& x) {
  // Roads b and d and segment s3 belong to m, so an operation that brings one of them to n changes
  // both nodes, and a failure has to be undone on both sides.
  impl(x.m).outgoing.add(x.b);
  impl(x.m).outgoing.add(x.d);
  x.out.add(x.a);
  x.out.add(x.c);
  x.segs.add(x.s1);
  x.segs.add(x.s2);
  impl(x.m).segments.add(x.s3);
  x.links.add(x.a);
  x.links.add(x.b);
}

// Entries whose other end is not n: m lists a, which n's roads hold raw, then d raw, naming
// nothing, then c, linked; m contains s3, which n's segments hold through a proxy resolved in
// place, then s2 raw, without container, then s1, contained by n.
void unusualEnds(World& x) {
  impl(x.m).outgoing.add(x.a);
  x.out.basicAdd(x.a);
  x.out.basicAdd(x.d);
  x.out.add(x.c);
  impl(x.m).segments.add(x.s3);
  x.segs.basicAdd(x.segmentProxy("p", probe::localProxyIdFor(x.s3)));
  // Turns the proxy into s3 although m contains it: a containment accepts a valid element whatever
  // its container, and resolving leaves that container alone. This is how n's segments come to
  // hold an element that belongs to m.
  x.segs.resolveAll();
  x.segs.basicAdd(x.s2);
  x.segs.add(x.s1);
}

// A clear that fails part-way gives each element it released the end it had before, which
// need not be the owner.
TEST(FailedClears, RestoreTheEarlierEndOfEveryReleasedElement) {
  // nth is the call of the named point that fails. It is a later one than the first, because the
  // restoring matters once some element has been released.
  struct Case {
    char const* what;
    std::function<void(World&)> setup;
    bool roads;  // else the segments
    Point point;
    int nth;
  } const cases[] = {
      {"a segment resolved in place keeps its old container",
       [](World& x) {
         impl(x.m).segments.add(x.s3);
         x.segs.basicAdd(x.segmentProxy("p", probe::localProxyIdFor(x.s3)));
         x.segs.resolveAll();
         x.segs.add(x.s1);
       },
       false, Point::BasicSetContainer, 2},
      {"a raw entry names another node",
       [](World& x) {
         impl(x.m).outgoing.add(x.a);
         x.out.basicAdd(x.a);
         x.out.add(x.c);
       },
       true, Point::NotifyModifying, 3},
      {"raw entries name another node or nothing", unusualEnds, true, Point::NotifyModifying, 4},
      {"raw and resolved segments", unusualEnds, false, Point::BasicSetContainer, 3},
  };
  for (Case const& c : cases) {
    World x;
    c.setup(x);
    std::string const before = x.state();
    {
      ScopedFault const fault(c.point, c.nth);
      // The two sequences are of unrelated class types, so one is cast to their common base to
      // give the conditional expression a type; the other converts to it.
      EXPECT_THROW(
          viewOf(c.roads ? static_cast<ReferenceCollection&>(x.out) : x.segs).genericClear(),
          std::runtime_error)
          << c.what;
    }
    EXPECT_EQ(x.state(), before) << c.what;
  }
  // The same two failures once more, now naming the ends in question. The world is reused for the
  // second clear, which is possible because the failed first one left it unchanged.
  World x;
  unusualEnds(x);
  {
    ScopedFault const fault(Point::NotifyModifying, 4);
    EXPECT_THROW(viewOf(x.out).genericClear(), std::runtime_error);
  }
  // Giving each released road its owner back would set all three to n. The earlier ends differ: a
  // names m, d names nothing, and c alone names n.
  EXPECT_EQ(impl(x.a).start(), x.m);
  EXPECT_FALSE(impl(x.d).start());
  EXPECT_EQ(impl(x.c).start(), x.n);
  {
    ScopedFault const fault(Point::BasicSetContainer, 3);
    EXPECT_THROW(viewOf(x.segs).genericClear(), std::runtime_error);
  }
  EXPECT_EQ(x.containment(x.s3.impl()), "m.Segments");
  EXPECT_EQ(x.containment(x.s2.impl()), "-");
}

using FailingOperation = collections_test::FailingOperation<World>;

class EveryFailure : public ::testing::TestWithParam<FailingOperation> {};

TEST_P(EveryFailure, LeavesTheWorldAsItWas) {
  FailingOperation const& op = GetParam();
  // The listed points are the steps at which an operation may be made to fail. An operation
  // without a setup of its own starts from linked(), so an entry in the table below needs a third
  // member only when it depends on other links.
  collections_test::sweepFaults<World>(
      op.what,
      {Point::CheckCompatibleModel, Point::Modifying, Point::NotifyModifying, Point::InverseAddThis,
       Point::InverseRemoveThis, Point::SetContainedByThis, Point::BasicSetContainer,
       Point::ResolveProxy},
      op.setup ? op.setup : linked, op.run);
}

// Most operations bring in b or s3, which belong to m, so that a failure can strike between the
// change on one node and that on the other. Those starting from unusualEnds() release or replace
// entries whose other end is not n. To cover a further operation add an entry here, with a text
// that is still unique once reduced to letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Sequences, EveryFailure,
    ::testing::Values(
        FailingOperation{"add a road another node lists", [](World& x) { x.out.add(x.b); }},
        FailingOperation{"insert a road another node lists",
                         [](World& x) { x.out.insertAt(x.out.at(1), x.b); }},
        FailingOperation{"add a segment another node contains", [](World& x) { x.segs.add(x.s3); }},
        FailingOperation{"insert a segment",
                         [](World& x) { x.segs.insertAt(x.segs.begin(), x.s3); }},
        FailingOperation{"replace a road by one another node lists",
                         [](World& x) { x.out.setAt(x.out.at(0), x.b); }},
        FailingOperation{"replace a road by a free one",
                         [](World& x) { x.out.setAt(x.out.at(1), x.d); },
                         [](World& x) {
                           linked(x);
                           // linked() gives m the roads b and d in this order, so index 1 is d.
                           // Erasing it leaves d without a start node, the free road that the
                           // operation needs.
                           impl(x.m).outgoing.eraseAt(impl(x.m).outgoing.at(1));
                         }},
        FailingOperation{"replace a segment", [](World& x) { x.segs.setAt(x.segs.at(0), x.s3); }},
        FailingOperation{"erase a road", [](World& x) { x.out.eraseAt(x.out.at(0)); }},
        FailingOperation{"erase a segment", [](World& x) { x.segs.eraseAt(x.segs.at(1)); }},
        FailingOperation{"clear the roads", [](World& x) { viewOf(x.out).genericClear(); }},
        FailingOperation{"clear the segments", [](World& x) { viewOf(x.segs).genericClear(); }},
        FailingOperation{"ensure a road at the front",
                         [](World& x) { viewOf(x.out).genericEnsureAt(x.b, 0); }},
        FailingOperation{"ensure a held road at the front",
                         [](World& x) { viewOf(x.out).genericEnsureAt(x.c, 0); }},
        FailingOperation{"ensure a segment",
                         [](World& x) { viewOf(x.segs).genericEnsureAt(x.s3, 1); }},
        FailingOperation{"insert a road through the view",
                         [](World& x) { viewOf(x.out).genericInsert(x.b, 2); }},
        FailingOperation{"replace a road through the view",
                         [](World& x) { viewOf(x.out).genericReplace(x.b, 1); }},
        FailingOperation{"remove a road through the view",
                         [](World& x) { viewOf(x.out).genericRemove(x.c); }},
        FailingOperation{"remove a segment at an index",
                         [](World& x) { viewOf(x.segs).genericRemoveAt(0); }},
        FailingOperation{"add through the collection", [](World& x) { x.links.genericAdd(x.c); }},
        FailingOperation{"copy another node's roads",
                         [](World& x) { x.out.basicCopyValues(impl(x.m).outgoing); }},
        FailingOperation{"clear raw", [](World& x) { x.out.basicClear(); }},
        FailingOperation{"remove raw", [](World& x) { x.out.basicRemove(x.c); }},
        FailingOperation{"insert a held road through the view",
                         [](World& x) { viewOf(x.out).genericInsert(x.a, 0); }},
        FailingOperation{"clear roads held raw", [](World& x) { viewOf(x.out).genericClear(); },
                         unusualEnds},
        FailingOperation{"clear segments held raw or resolved in place",
                         [](World& x) { viewOf(x.segs).genericClear(); }, unusualEnds},
        FailingOperation{"erase roads held raw",
                         [](World& x) { x.out.eraseRange(x.out.begin(), x.out.at(2)); },
                         unusualEnds},
        FailingOperation{"replace a road held raw", [](World& x) { x.out.setAt(x.out.at(0), x.b); },
                         unusualEnds},
        FailingOperation{"replace a segment resolved in place",
                         [](World& x) { x.segs.setAt(x.segs.at(0), x.s2); }, unusualEnds},
        FailingOperation{"hand over a resolved proxy",
                         [](World& x) { x.segs.replaceProxy(x.s3, 2); },
                         [](World& x) {
                           linked(x);
                           // n already holds s1 and s2 from linked(), so the proxy lands at index
                           // 2, the index the operation hands to replaceProxy(). Its target s3 is
                           // still contained by m and has to move.
                           x.segs.basicAdd(x.segmentProxy("p", probe::localProxyIdFor(x.s3)));
                         }}),
    [](::testing::TestParamInfo<FailingOperation> const& info) {
      // Test names may not contain spaces or punctuation, so just letters and digits are kept and
      // a letter after a space becomes a capital: "add a road" turns into "addARoad". The test for
      // an empty name comes first, so that c[-1] is not read at the start of the text.
      std::string name;
      for (char const* c = info.param.what; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
          name += name.empty() || c[-1] != ' ' ? *c : static_cast<char>(std::toupper(*c));
        }
      }
      return name;
    });

}  // namespace
