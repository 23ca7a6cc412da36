// Keyed element maps over small test classes: a network's roads and nodes, contained and keyed
// by their identifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <new>
#include <platform/probe/faults.hpp>
#include <platform/probe/hidden_types.hpp>
#include <platform/probe/journal.hpp>
#include <platform/probe/proxies.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/collections/element_map.hpp>
#include <roadnetwork/collections/element_sequence.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/model_impl.hpp>
#include <vector>

#include "../runtime/allocation_probe.hpp"
#include "fault_sweep.hpp"
#include "map_doubles.hpp"
#include "named_elements.hpp"

namespace {

using namespace tq::kelv;
using namespace map_doubles;
namespace probe = platform::probe;
using probe::Ev;
using probe::journal;
using probe::Point;
using probe::ScopedFault;
using RoadMap = ElementMap<unsigned long, Road>;

// The same template arguments as the classes that the message table instantiates in the library,
// so an EXPECT_THROW or a catch here names exactly the class that was raised.
template <class Tag>
using ErrorOf = foundation::core::except::Exception<Tag, std::exception, void>;
using Uniqueness = ErrorOf<tqk::messages::UniquenessConstraint>;

// --- A small world: networks net and other, roads r10, r20, r30 and a second road under 20,
// and names for what the tests print.
struct World : collections_test::NamedElements {
  // Members are initialized in the order of their declaration, so the model has to come before the
  // elements built on it, and net before the roads reference taken from it.
  Model model = Model::create();
  ModelElement net = named(ModelElement(new NetworkImpl(model)), "net");
  ModelElement other = named(ModelElement(new NetworkImpl(model)), "other");
  Road r10 = road("r10", 10), r20 = road("r20", 20), r30 = road("r30", 30);
  Road twin = road("twin", 20);

  RoadMap& roads = *impl(net).roads;

  // The type can be a subclass: the view tests pass the motorway class here to show that a road
  // map takes it too.
  Road road(std::string const& name, unsigned long id, meta::Class const& type = M().road) {
    return named(Road(new KeyedImpl(model, type, id)), name);
  }
  Node node(std::string const& name, unsigned long id) {
    return named(Node(new KeyedImpl(model, M().node, id)), name);
  }
  // A road proxy with identifier `id`, resolving as `proxyId` does (unscripted: to the element
  // of that uuid).
  Road proxy(std::string const& name, unsigned long id, ProxyId const& proxyId) {
    // It starts as an ordinary road so that it has a key of its own; the key and the proxy
    // identifier are separate, and two proxies may differ in one and agree in the other.
    Road p = road(name, id);
    probe::turnIntoProxy(p, proxyId);
    return p;
  }
  // The proxy copies the key its target has at this moment, so a proxy for twin gets key 20. A
  // later change of the target's identifier does not reach it.
  Road proxyFor(std::string const& name, ModelElement const& target) {
    return proxy(name, keyed(target).getID(), probe::localProxyIdFor(target));
  }
  // "key:value ..." in key order, then "| " and the parked proxies by name.
  template <class M>
  std::string entries(M const& map) const {
    std::string text;
    for (auto const& [key, value] : map) {
      if (!text.empty()) {
        text += ' ';
      }
      text += std::to_string(key);
      text += ':';
      text += name(value.impl());
    }
    // A table that exists but is empty prints nothing, just like a missing one. Where the
    // difference matters, tests ask proxies() for null or use state().
    if (map.proxies() != nullptr && !map.proxies()->empty()) {
      std::vector<std::string> parked;
      for (auto const& entry : *map.proxies()) {
        parked.push_back(name(entry.second.impl()));
      }
      // The table is a hash table, so its iteration order is not fixed. Sorting by name gives a
      // text that can be compared with a literal.
      std::sort(parked.begin(), parked.end());
      // Without values the text starts with the bar: one parked p gives "| p", and beside r10 it
      // gives "10:r10 | p".
      text += text.empty() ? "|" : " |";
      for (std::string const& p : parked) {
        text += ' ';
        text += p;
      }
    }
    return text;
  }
  std::string names_of(std::vector<ModelElement> const& elements) const {
    std::string text;
    for (ModelElement const& e : elements) {
      if (!text.empty()) {
        text += ' ';
      }
      text += name(e.impl());
    }
    return text;
  }
  // Everything an operation may change: each network's maps (and whether a proxy table
  // exists), each element's identifier, container, containment feature and reference count.
  std::string state() const {
    // Tests compare two of these texts, one from before and one from after an operation. Reference
    // counts are part of them, so a handle that a test takes in between and keeps would show up as
    // a change.
    std::ostringstream text;
    for (ModelElement const& e : all) {
      text << name(e.impl()) << " #" << e.impl()->useCount() << " in " << containment(e.impl())
           << (e.impl()->isValid() ? "" : " invalid");
      if (auto const* network = dynamic_cast<NetworkImpl const*>(e.impl())) {
        // The "t" tells an empty proxy table from none, which entries() cannot do. An operation
        // that made the table and then failed would leave this letter behind.
        text << " roads[" << entries(*network->roads) << "]"
             << (network->roads->proxies() ? "t" : "") << " nodes[" << entries(*network->nodes)
             << "]";
      }
      if (auto const* k = dynamic_cast<KeyedImpl const*>(e.impl())) {
        text << " id " << k->getID();
      }
      text << "\n";
    }
    return text.str();
  }
};

// Each test gets a fresh World. Most counts concern one step, so tests clear the journal after
// their setup and right before that step.
class Maps : public ::testing::Test {
 protected:
  World w;
  probe::JournalScope journalScope;

  // Tests call it without argument to require that no bracket was opened at all, and with a map's
  // address to count the brackets of that map.
  static std::size_t brackets(void const* collection = nullptr) {
    return journal().count(Ev::BracketOpen, collection);
  }
  static std::size_t modifyings() { return journal().count(Ev::CollectionModifying); }
};

// For maps only: the result of the cast is used directly, so the collection's generic interface
// has to be a map interface.
GenericMapInterface& viewOf(ReferenceCollection const& collection) {
  return *dynamic_cast<GenericMapInterface*>(collection.getGenericInterface());
}

std::vector<unsigned long> keysOf(std::vector<Value> const& keys) {
  std::vector<unsigned long> numbers;
  for (Value const& key : keys) {
    // This is stricter than getValue below, whose check for unsigned long also accepts a single
    // enumeration value. Without the comparison, keys boxed under an enumeration type would pass
    // unnoticed.
    EXPECT_EQ(key.meta.type, M().uinteger64);
    EXPECT_EQ(key.meta.flags, VALUE_SINGLE);
    numbers.push_back(key.getValue<unsigned long>());
  }
  return numbers;
}

// --- Insertion

TEST_F(Maps, InsertionKeepsAscendingKeysAndMakesTheNetworkTheContainer) {
  // The order 30, 10, 20 is neither ascending nor descending, so the sorted listing below can come
  // only from the map and not from the order of insertion.
  for (Road const& r : {w.r30, w.r10, w.r20}) {
    w.roads.insert(r, Reject);
  }
  EXPECT_EQ(w.names_of(w.roads.getAllValues()), "r10 r20 r30");
  EXPECT_EQ(keysOf(w.roads.getAllKeys()), (std::vector<unsigned long>{10, 20, 30}));
  for (Road const& r : {w.r10, w.r20, w.r30}) {
    EXPECT_EQ(r.impl()->container(), w.net);
    EXPECT_EQ(r.impl()->containmentFeature(), M().roads);
  }
  EXPECT_FALSE(w.roads.empty());
  EXPECT_EQ(w.roads[20], w.r20);
  // Key 99 is not filed, and the subscript answers with an empty handle. The subscript of std::map
  // would have added an entry, which the next check would show as "99:".
  EXPECT_FALSE(w.roads[99].impl());
  EXPECT_EQ(w.entries(w.roads), "10:r10 20:r20 30:r30") << "a look-up adds nothing";
  EXPECT_EQ(w.roads.proxies(), nullptr) << "no proxy, no table";

  journal().clear();
  // r20 is already filed under 20, so this is no collision: even Reject accepts it without
  // raising, and the map stays as it is.
  for (CollisionResolution const policy : {Reject, KeepExisting, Replace}) {
    w.roads.insert(w.r20, policy);
  }
  EXPECT_EQ(w.entries(w.roads), "10:r10 20:r20 30:r30");
  EXPECT_EQ(brackets(), 0u) << "the element already under its key opens no bracket";
}

// A second element under a taken key, by policy; any value other than KeepExisting and
// Replace refuses it as Reject does.
TEST_F(Maps, ACollisionIsRefusedKeptOrReplacedByPolicy) {
  struct Case {
    int policy;
    bool raises;
    char const* holder;
    bool firstContained;
  } const cases[] = {
      {Reject, true, "r20", true},
      {KeepExisting, false, "r20", true},
      {Replace, false, "twin", false},
      {7, true, "r20", true},
  };
  for (Case const& c : cases) {
    // A new World for each policy, because Replace takes r20 out of the network and the next case
    // needs it back in place.
    World x;
    x.roads.insert(x.r20, Reject);
    // Read after the insertion, so the number includes the map's own reference. When Replace puts
    // twin under 20 that reference goes and the count falls by one; under the other policies it
    // stays.
    std::uint32_t const count = x.r20.impl()->useCount();
    journal().clear();
    auto const insert = [&] { x.roads.insert(x.twin, static_cast<CollisionResolution>(c.policy)); };
    if (c.raises) {
      EXPECT_THROW(insert(), Uniqueness) << c.policy;
      // The refusal comes before any bracket is opened, so there is nothing to roll back.
      EXPECT_EQ(brackets(), 0u) << c.policy;
    } else {
      EXPECT_NO_THROW(insert()) << c.policy;
    }
    EXPECT_EQ(x.entries(x.roads), std::string("20:") + c.holder) << c.policy;
    EXPECT_EQ(x.r20.impl()->container(), c.firstContained ? x.net : ModelElement()) << c.policy;
    EXPECT_EQ(x.twin.impl()->container(), c.firstContained ? ModelElement() : x.net) << c.policy;
    EXPECT_EQ(x.r20.impl()->useCount(), c.firstContained ? count : count - 1) << c.policy;
  }
}

// Replace detaches the old element before it links the new one, inside one bracket.
TEST_F(Maps, ReplaceDetachesTheOldElementBeforeItLinksTheNew) {
  // The trace prints a collection by the name registered for its address; the expected text calls
  // this map "roads".
  w.names[&w.roads] = "roads";
  w.roads.insert(w.r20, Reject);
  journal().clear();
  w.roads.insert(w.twin, Replace);
  EXPECT_EQ(w.trace({Ev::BracketOpen, Ev::CollectionModifying, Ev::SetContainedByThis,
                     Ev::ContainerSet, Ev::Uncontained, Ev::BracketCommit}),
            "open(roads) changing(roads) uncontained(r20) contain(twin) contained(twin) "
            "commit(roads)");
}

TEST_F(Maps, UnusableElementsAreIgnoredAndForeignOnesRefused) {
  Road const invalid = w.road("invalid", 40);
  probe::invalidate(invalid);
  w.roads.insert(Road(), Reject);
  w.roads.insert(invalid, Reject);
  EXPECT_TRUE(w.roads.empty());
  EXPECT_EQ(brackets(), 0u);

  // A second World has a Model of its own, so its r10 has a fitting class and a free key and is
  // refused for its model alone. The checks below show that it came away without a container and
  // that no bracket was opened.
  World elsewhere;
  EXPECT_THROW(w.roads.insert(elsewhere.r10, Reject),
               ErrorOf<tqk::messages::CannotCreateCrossModelAssociation>);
  EXPECT_TRUE(w.roads.empty());
  EXPECT_FALSE(elsewhere.r10.impl()->container());
  EXPECT_EQ(brackets(), 0u);
}

// --- Proxies

TEST_F(Maps, ProxiesAreParkedApartFromTheValues) {
  Road const r3 = w.road("r3", 3), r5 = w.road("r5", 5);
  Road const p = w.proxy("p", 7, {{u"", u"nothing"}, {}});
  w.roads.insert(p, Reject);
  EXPECT_TRUE(w.roads.empty());
  EXPECT_TRUE(w.roads.getAllValues().empty());
  EXPECT_EQ(viewOf(w.roads).genericSize(), 0u);
  EXPECT_FALSE(p.impl()->container()) << "a proxy is not linked";
  ASSERT_NE(w.roads.proxies(), nullptr);
  EXPECT_EQ(w.roads.proxies()->max_load_factor(), 1.0f);

  // Inserted as 5 then 3 while p is already parked: the listing still gives the values in key
  // order first and the proxies after them.
  w.roads.insert(r5, Reject);
  w.roads.insert(r3, Reject);
  EXPECT_EQ(w.names_of(w.roads.getAllValuesAndProxies()), "r3 r5 p");
  {
    // The probe makes the second allocation fail. That it never fired means the listing got by
    // with one at most, so room for values and proxies is reserved together. The block disarms the
    // probe before the next proxy is built.
    rntest::FailingAllocation const second(2);
    EXPECT_NO_THROW(w.roads.getAllValuesAndProxies()) << "the listing allocates once";
    EXPECT_FALSE(second.fired());
  }

  // The road key differs, 8 against p's 7, but the proxy identifier is the same. Since the entry
  // of p stays and no second one appears, the table is keyed by proxy identifier and not by road
  // key.
  Road const again = w.proxy("again", 8, {{u"", u"nothing"}, {}});
  w.roads.addProxy(again);
  EXPECT_EQ(w.entries(w.roads), "3:r3 5:r5 | p") << "an identifier parked already keeps its entry";
}

TEST_F(Maps, APropertyThatRefusesOtherModelsRefusesExternalProxies) {
  // The property is shared by the tests of this process, so the setting has to be put back however
  // the test ends; the destructor does that even when an assertion or an exception leaves early.
  struct Refusing {
    Refusing() { M().roads->setAllowsCrossModelAssociations(false); }
    ~Refusing() { M().roads->setAllowsCrossModelAssociations(true); }
  } const refusing;
  // The second part of the identifier makes a proxy external. The local proxy further down leaves
  // it empty and is parked although the property still refuses other models.
  Road const external = w.proxy("x", 7, {{u"", u"far"}, std::u16string(u"elsewhere")});
  EXPECT_THROW(w.roads.insert(external, Reject),
               ErrorOf<tqk::messages::CannotCreateCrossModelAssociation>);
  EXPECT_EQ(w.roads.proxies(), nullptr) << "not even made";
  EXPECT_EQ(brackets(), 0u);
  w.roads.insert(w.proxy("local", 8, {{u"", u"near"}, {}}), Reject);
  EXPECT_EQ(w.entries(w.roads), "| local");
}

template <class F>
long allocationsOf(F&& call) {
  // The journal is off during the call, so that nothing it records can add to the count.
  // Afterwards it returns to the state it was in, on or off.
  bool const journaled = journal().enabled();
  journal().setEnabled(false);
  long const before = rntest::allocationsMade();
  std::forward<F>(call)();
  long const made = rntest::allocationsMade() - before;
  journal().setEnabled(journaled);
  return made;
}

TEST_F(Maps, ListingTheValuesOrTheKeysReservesOnce) {
  for (Road const& r : {w.r10, w.r20, w.r30}) {
    w.roads.insert(r, Reject);
  }
  // A parked proxy is present so that the listings below also show it is left out: three values
  // and three keys, not four.
  w.roads.insert(w.proxy("p", 7, {{u"", u"p"}, {}}), Reject);
  std::vector<ModelElement> values;
  // One allocation for three elements means the size was reserved first. Assigning the returned
  // vector moves it and allocates nothing more.
  EXPECT_EQ(allocationsOf([&] { values = w.roads.getAllValues(); }), 1);
  EXPECT_EQ(w.names_of(values), "r10 r20 r30");
  (void)w.roads.getAllKeys();  // the key type is looked up once per process
  std::vector<Value> keys;
  // Four in total for three keys: the vector's storage, and one payload that boxing allocates for
  // each key.
  EXPECT_EQ(allocationsOf([&] { keys = w.roads.getAllKeys(); }), 1 + 3)
      << "the vector once, and each key's own payload";
  EXPECT_EQ(keysOf(keys), (std::vector<unsigned long>{10, 20, 30}));
}

// --- Raw operations

TEST_F(Maps, RawOperationsDoNoUpkeep) {
  w.roads.basicAdd(w.r20);
  // twin has the same key 20 as r20. Unlike insert under Reject, the raw operation does not raise;
  // it just leaves the occupant where it is.
  w.roads.basicAdd(w.twin);
  EXPECT_EQ(w.entries(w.roads), "20:r20") << "a valid occupant keeps its key";
  EXPECT_FALSE(w.r20.impl()->container());

  w.roads.insert(w.r10, Reject);
  w.roads.basicRemove(w.r10);
  EXPECT_EQ(w.r10.impl()->container(), w.net) << "the raw removal leaves the container";

  w.roads.insert(w.r30, Reject);
  // Changes the identifier without refiling the road: r30 now says 31 but is still filed under 30.
  // The raw removal looks under 31 and finds nothing, so the entry survives.
  keyed(w.r30).setRawID(31);
  journal().clear();
  w.roads.basicRemove(w.r30);
  // twin's key 20 is taken, but by r20. The removal compares the element and not just the key, so
  // r20 stays.
  w.roads.basicRemove(w.twin);
  EXPECT_EQ(w.entries(w.roads), "20:r20 30:r30") << "found under its current key only";

  Road const p = w.proxy("p", 40, {{u"", u"nothing"}, {}});
  // This raw operation sorts by kind: the proxy goes to the table, and r10 in the next line goes
  // among the values under 10.
  w.roads.basicAddWithProxy(p);
  w.roads.basicAddWithProxy(w.r10);
  EXPECT_EQ(w.entries(w.roads), "10:r10 20:r20 30:r30 | p");
  journal().clear();
  w.roads.basicClear();
  EXPECT_EQ(w.entries(w.roads), "| p") << "the proxies stay";
  EXPECT_EQ(w.r10.impl()->container(), w.net) << "no detaching";
  EXPECT_EQ(modifyings(), 1u);
  EXPECT_EQ(brackets(), 0u);
}

// Re-keying through the road's setter; an occupant that is no longer valid does not block it.
TEST_F(Maps, ARoadsSetterRefilesItUnderItsNewKey) {
  w.roads.insert(w.r10, Reject);
  w.roads.insert(w.r20, Reject);
  // Moves the entry from 20 to 25 while the road keeps its container; it is not taken out of the
  // network and added anew.
  keyed(w.r20).setID(25);
  EXPECT_EQ(w.entries(w.roads), "10:r10 25:r20");
  EXPECT_EQ(w.r20.impl()->container(), w.net);

  std::string const before = w.state();
  // 10 belongs to r10, which is still valid, so the setter refuses. The two state texts show that
  // neither the identifier nor the entry under 25 has moved.
  EXPECT_THROW(keyed(w.r20).setID(10), Uniqueness);
  EXPECT_EQ(w.state(), before);

  probe::invalidate(w.r10);  // still filed under 10
  // Taken after the invalidation but while the map still holds r10, so the drop by one below is
  // the map's own reference.
  std::uint32_t const count = w.r10.impl()->useCount();
  keyed(w.r20).setID(10);
  EXPECT_EQ(w.entries(w.roads), "10:r20");
  EXPECT_EQ(w.r20.impl()->container(), w.net);
  EXPECT_EQ(w.r10.impl()->useCount(), count - 1) << "the map let go of the invalid road";
}

// --- Look-up and removal

TEST_F(Maps, ErasingDetachesAndReturnsTheFollowingPosition) {
  for (Road const& r : {w.r10, w.r20, w.r30}) {
    w.roads.insert(r, Reject);
  }
  // twin has key 20 and something is filed there, but it is r20. A look-up by element needs both
  // to match, else it gives end().
  EXPECT_EQ(w.roads.find(w.twin), w.roads.end()) << "another element under the key";
  auto const next = w.roads.erase(w.roads.find(w.r10));
  EXPECT_EQ(next->second, w.r20);
  EXPECT_FALSE(w.r10.impl()->container());
  EXPECT_FALSE(w.r10.impl()->containmentFeature());

  w.roads.insert(w.r10, Reject);
  journal().clear();
  // With r10 back, the map holds 10, 20 and 30. The range from r20 to the end removes two roads in
  // one bracket with one change notice, not one of each per road.
  w.roads.erase(w.roads.find(w.r20), w.roads.end());
  EXPECT_EQ(w.entries(w.roads), "10:r10");
  EXPECT_FALSE(w.r20.impl()->container());
  EXPECT_FALSE(w.r30.impl()->container());
  EXPECT_EQ(brackets(&w.roads), 1u);
  EXPECT_EQ(modifyings(), 1u);
}

// --- Resolution

TEST_F(Maps, ResolutionMovesProxiesIntoFreeKeysOnly) {
  Road const r40 = w.road("r40", 40);
  // Three outcomes in one run: key 40 is free and takes r40, key 20 is held by r20 so toTaken
  // stays parked, and toNothing has no element to stand for.
  Road const toFree = w.proxyFor("toFree", r40);
  Road const toTaken = w.proxyFor("toTaken", w.twin);  // twin's key 20 is r20's
  Road const toNothing = w.proxy("toNothing", 50, {{u"", u"nothing"}, {}});
  w.roads.insert(w.r20, Reject);
  for (Road const& p : {toFree, toTaken, toNothing}) {
    w.roads.insert(p, Reject);
  }
  journal().clear();
  w.roads.resolveAll();
  EXPECT_EQ(w.entries(w.roads), "20:r20 40:r40 | toNothing toTaken");
  EXPECT_FALSE(r40.impl()->container()) << "resolution does not link";
  EXPECT_EQ(modifyings(), 0u);
  EXPECT_EQ(brackets(), 0u);

  w.roads.resolveLocal();
  // Neither a second resolution nor handing over twin puts out r20, which holds their common key
  // 20. The proxy simply stays parked.
  w.roads.replaceProxy(w.twin, 0);
  EXPECT_EQ(w.entries(w.roads), "20:r20 40:r40 | toNothing toTaken") << "no error either";
}

TEST_F(Maps, ResolveLocalSkipsExternalProxiesAndOwnerlessMapsResolveNothingForAll) {
  ProxyId const external{{u"", u"far"}, std::u16string(u"elsewhere")};
  // Scripted so that the external identifier would lead to r10 if asked. The count of zero further
  // down therefore shows that resolveLocal did not ask, rather than that it asked in vain.
  probe::script(w.model, external, w.r10);
  Road const px = w.proxy("px", 10, external);
  Road const pl = w.proxyFor("pl", w.r30);
  w.roads.insert(px, Reject);
  w.roads.insert(pl, Reject);
  w.roads.resolveLocal();
  EXPECT_EQ(w.entries(w.roads), "30:r30 | px");
  EXPECT_EQ(probe::resolveCount(w.model, external), 0u);
  w.roads.resolveAll();
  EXPECT_EQ(w.entries(w.roads), "10:r10 30:r30");

  // A map of roads without an owner. r20's key 20 is free in it, so just the missing owner keeps q
  // parked under resolveAll; resolveLocal then moves it.
  auto const ownerless = NetworkImpl::roadMap(nullptr);
  ownerless->addProxy(w.proxyFor("q", w.r20));
  journal().clear();
  ownerless->resolveAll();
  EXPECT_EQ(w.entries(*ownerless), "| q");
  EXPECT_EQ(journal().count(Ev::Resolve), 0u);
  ownerless->resolveLocal();
  EXPECT_EQ(w.entries(*ownerless), "20:r20") << "resolveLocal has no owner test";
}

TEST_F(Maps, AReportedResolutionLinksTheElementInItsProxysPlace) {
  // The proxy carries r10's persistent identifier, through which the hand-over can match the two.
  // r30 has no such proxy here and changes nothing.
  ProxyId const persistent = w.r10.impl()->getPersistentProxyId(true);
  Road const p = w.proxy("p", 10, persistent);
  w.roads.insert(p, Reject);
  // Read once the proxy is parked, so the table's reference is included. The hand-over gives up
  // that one reference.
  std::uint32_t const proxyCount = p.impl()->useCount();
  journal().clear();
  w.roads.replaceProxy(w.r30, 0);  // no proxy stands for it
  EXPECT_EQ(w.entries(w.roads), "| p");
  // The second argument does not place the element: r10 lands under its own key 10, not 99. In
  // contrast to resolveAll, this route also sets the container.
  w.roads.replaceProxy(w.r10, 99);
  EXPECT_EQ(w.entries(w.roads), "10:r10");
  EXPECT_EQ(w.r10.impl()->container(), w.net);
  EXPECT_EQ(p.impl()->useCount(), proxyCount - 1);
  EXPECT_EQ(brackets(), 0u);
}

TEST_F(Maps, ContainsProxyToMovesTheElementItFinds) {
  Road const toTwin = w.proxyFor("toTwin", w.twin);
  w.roads.insert(w.r20, Reject);
  w.roads.insert(toTwin, Reject);
  journal().clear();
  // Despite its name this call can change the map: it files the element in place of its proxy when
  // the key is free. Here r20 holds 20, so the answer is false although toTwin stands for twin.
  EXPECT_FALSE(w.roads.basicContainsProxyTo(w.twin)) << "its key is taken";
  EXPECT_FALSE(w.roads.basicContainsProxyTo(w.r30));
  EXPECT_EQ(w.entries(w.roads), "20:r20 | toTwin");
  EXPECT_EQ(journal().count(Ev::Resolve), 0u) << "the model is only peeked at";

  // The node's key 40 is free and a parked proxy names it, so only its class stands in the way.
  // The answer is false and the proxy stays.
  Node const n40 = w.node("n40", 40);
  w.roads.insert(w.proxy("toNode", 40, probe::localProxyIdFor(n40)), Reject);
  EXPECT_FALSE(w.roads.basicContainsProxyTo(n40)) << "a node is not keyed as a road";
  EXPECT_EQ(w.entries(w.roads), "20:r20 | toNode toTwin");

  // Raw removal frees key 20 and leaves the proxies alone. The same question about twin now
  // succeeds, and twin moves from the table to the values.
  w.roads.basicRemove(w.r20);
  EXPECT_TRUE(w.roads.basicContainsProxyTo(w.twin));
  EXPECT_EQ(w.entries(w.roads), "20:twin | toNode");
  EXPECT_FALSE(NetworkImpl::roadMap(w.net.impl())->basicContainsProxyTo(w.twin));
}

TEST_F(Maps, RemovingAProxyForgetsItOnlyWhereItIsParked) {
  Road const p = w.proxy("p", 7, {{u"", u"p"}, {}});
  Road const q = w.proxy("q", 8, {{u"", u"q"}, {}});
  // Asking a map without a table to forget a proxy must not create the table.
  w.roads.removeProxy(p);
  EXPECT_EQ(w.roads.proxies(), nullptr);
  w.roads.insert(p, Reject);
  w.roads.removeProxy(q);
  EXPECT_EQ(w.entries(w.roads), "| p");
  std::uint32_t const count = p.impl()->useCount();
  // The view's removal also accepts a proxy and finds it in the table. The table gives up its
  // reference but stays, now empty, which entries() prints as nothing.
  viewOf(w.roads).genericRemove(p);
  EXPECT_EQ(w.entries(w.roads), "");
  EXPECT_EQ(p.impl()->useCount(), count - 1);
  EXPECT_NE(w.roads.proxies(), nullptr) << "the table stays";
}

// --- The generic view

TEST_F(Maps, TheViewTestsTheClassAndAcceptsSubclasses) {
  GenericMapInterface& view = viewOf(w.roads);
  Node const n = w.node("n", 10);
  // The message names the class offered first and the class expected second.
  std::vector<resource_core::MessageArgument> const names{std::u16string(u"mtest.Node"),
                                                          std::u16string(u"mtest.Road")};
  // The first three routes go through the view and the last through the collection itself; all
  // four have to raise the same error with the same arguments. Asking whether the node is
  // contained is no error and simply gives false.
  for (std::function<void()> const& call : std::vector<std::function<void()>>{
           [&] { view.genericAdd(n); },
           [&] { view.genericEnsureAt(n, 0); },
           [&] { view.genericRemove(n); },
           [&] { w.roads.genericAdd(n); },
       }) {
    try {
      call();
      ADD_FAILURE() << "a node joined the roads";
    } catch (ErrorOf<tqk::messages::CannotAddIncompatibleTypes> const& error) {
      EXPECT_EQ(error.GetBaseMsgIDObj().arguments, names);
    }
  }
  EXPECT_FALSE(view.genericContains(n));
  EXPECT_TRUE(w.roads.empty());

  Road const motorway = w.road("m", 5, M().motorway);
  view.genericAdd(motorway);
  // The 7 has no effect, as a map has no positions to choose: r10 is filed under its own key 10.
  view.genericEnsureAt(w.r10, 7);
  EXPECT_EQ(w.entries(w.roads), "5:m 10:r10");
  EXPECT_EQ(w.r10.impl()->container(), w.net);
  EXPECT_TRUE(view.genericContains(motorway));
  // The view adds as Reject does: key 10 belongs to r10, and another road with it is refused.
  EXPECT_THROW(view.genericAdd(w.road("again", 10)), Uniqueness);

  Road const invalid = w.road("invalid", 30);
  probe::invalidate(invalid);
  journal().clear();
  // An empty handle and an element that is no longer valid are passed over without an error,
  // before any class test or bracket.
  for (ModelElement const& e : {ModelElement(), ModelElement(invalid)}) {
    view.genericAdd(e);
    view.genericRemove(e);
    EXPECT_FALSE(view.genericContains(e));
  }
  EXPECT_EQ(brackets(), 0u);
  EXPECT_TRUE(view.isMapInterface());
  EXPECT_FALSE(view.isSequenceInterface());
  EXPECT_FALSE(view.isMultimapInterface());
}

TEST_F(Maps, TheViewLooksUpByKeyAndListsTheKeys) {
  for (Road const& r : {w.r30, w.r10}) {
    w.roads.insert(r, Reject);
  }
  GenericMapInterface& view = viewOf(w.roads);
  // The value takes the declared type of the roads' identifier, so it passes the check for
  // unsigned long. A key that is not filed, such as 42, gives an empty handle and no error.
  EXPECT_EQ(view.genericGet(Value::createPrimitiveValue<unsigned long>(M().roadId, 30)), w.r30);
  EXPECT_FALSE(view.genericGet(Value::createPrimitiveValue<unsigned long>(M().roadId, 42)).impl());
  // 30.0 equals an existing key as a number, yet it is refused: the check goes by the value's
  // type, and "Real" is not converted.
  Value const real = roadnetwork::runtime::detail::boxSingle<double>(
      meta::MetaRegistry::getInstance().getType(u"Real"), 30.0);
  EXPECT_THROW(view.genericGet(real), ErrorOf<tqk::messages::CannotCastIncompatibleTypes>);
  EXPECT_EQ(keysOf(view.genericKeys()), (std::vector<unsigned long>{10, 30}));
  EXPECT_EQ(view.getQualifierType(), M().uinteger64) << "the type of the roads' ID";
  auto const unnamed = std::make_unique<RoadMap>(ModelElement::CollectionPrivateTag{}, &idOf,
                                                 nullptr, nullptr, nullptr);
  EXPECT_EQ(viewOf(*unnamed).getQualifierType(), M().uinteger64) << "without property";
}

TEST_F(Maps, TheViewsClearDetachesEveryValueAndDropsTheProxies) {
  for (Road const& r : {w.r10, w.r20, w.r30}) {
    w.roads.insert(r, Reject);
  }
  Road const p = w.proxy("p", 7, {{u"", u"p"}, {}});
  w.roads.insert(p, Reject);
  std::uint32_t const count = w.r10.impl()->useCount();
  journal().clear();
  viewOf(w.roads).genericClear();
  EXPECT_EQ(viewOf(w.roads).genericSize(), 0u);
  EXPECT_EQ(w.entries(w.roads), "");
  for (Road const& r : {w.r10, w.r20, w.r30}) {
    EXPECT_FALSE(r.impl()->container());
  }
  EXPECT_EQ(w.r10.impl()->useCount(), count - 1);
  EXPECT_EQ(brackets(&w.roads), 1u);

  w.roads.insert(w.r10, Reject);
  // In the view the raw clear detaches as well, unlike basicClear on the map, which leaves the
  // container set and keeps the proxies.
  viewOf(w.roads).genericBasicClear();
  EXPECT_FALSE(w.r10.impl()->container()) << "the same as the clear";
}

// --- Life cycle and copies

TEST_F(Maps, ADestroyedChildLeavesItsContainersMap) {
  w.roads.insert(w.r10, Reject);
  w.roads.insert(w.r20, Reject);
  // The test calls nothing on the map here: the destroyed road takes itself out of the map of its
  // container, and its neighbour r20 keeps its entry.
  w.r10.impl()->destroy();
  EXPECT_FALSE(w.r10);
  EXPECT_EQ(w.entries(w.roads), "20:r20");
}

TEST_F(Maps, DestructionReleasesEachValueAndProxyOnce) {
  // The baseline for the block below, which makes two elements. Road 11 is held by the map alone
  // and dies with it; the proxy is also held by the world under its name, which leaves one more
  // than before.
  std::size_t const live = probe::liveElements();
  std::uint32_t const count = w.r10.impl()->useCount();
  std::uint32_t const propertyCount = M().roads.impl()->useCount();
  {
    auto const map = NetworkImpl::roadMap(w.net.impl());
    EXPECT_EQ(map->getCollectionType(), M().road);
    map->basicAdd(w.r10);
    map->basicAdd(Road(new KeyedImpl(w.model, M().road, 11)));  // held by the map alone
    map->addProxy(w.proxyFor("p", w.r30));
    EXPECT_EQ(M().roads.impl()->useCount(), propertyCount + 1);
  }
  EXPECT_EQ(w.r10.impl()->useCount(), count);
  EXPECT_EQ(M().roads.impl()->useCount(), propertyCount);
  EXPECT_EQ(probe::liveElements(), live + 1) << "only the proxy the world names lives on";
}

TEST_F(Maps, CopiesTakeTheValuesAndTheirOwnProxyTable) {
  // A separate map made for other, not the one other itself uses. Its raw entries have no
  // container, so a copy that linked or detached anything would show.
  auto const source = NetworkImpl::roadMap(w.other.impl());
  source->basicAdd(w.r10);
  source->basicAdd(w.r30);
  Road const p = w.proxy("p", 7, {{u"", u"p"}, {}});
  source->addProxy(p);
  w.roads.insert(w.r20, Reject);
  std::uint32_t const r10 = w.r10.impl()->useCount();
  std::uint32_t const r20 = w.r20.impl()->useCount();
  journal().clear();
  // The copy replaces and does not merge: r20 was filed before and is gone afterwards. r10 gains
  // one reference for its new entry and r20 loses the one it had.
  w.roads.basicCopyValues(*source);
  EXPECT_EQ(w.entries(w.roads), "10:r10 30:r30 | p");
  EXPECT_EQ(w.r10.impl()->useCount(), r10 + 1);
  EXPECT_EQ(w.r20.impl()->useCount(), r20 - 1);
  EXPECT_EQ(w.r20.impl()->container(), w.net) << "no upkeep";
  EXPECT_EQ(journal().count(Ev::BracketCommit, &w.roads), 1u);
  EXPECT_EQ(modifyings(), 1u);
  source->removeProxy(p);
  EXPECT_EQ(w.entries(w.roads), "10:r10 30:r30 | p") << "the table is its own";

  // The source is a new map without values or table, so the copy also drops the table that the
  // previous copy had made.
  w.roads.copyContents(*NetworkImpl::roadMap(w.other.impl()));
  EXPECT_EQ(w.entries(w.roads), "");
  EXPECT_EQ(w.roads.proxies(), nullptr) << "a source without table leaves none";
}

TEST_F(Maps, ACopyOntoItselfOrFromAnotherClassChangesNothing) {
  w.roads.insert(w.r10, Reject);
  w.roads.insert(w.r20, Reject);
  w.roads.insert(w.proxy("p", 7, {{u"", u"p"}, {}}), Reject);
  // The sharpest case for a self-copy: emptying the target before reading the source would destroy
  // this road, since no other handle keeps it alive.
  w.roads.basicAdd(Road(new KeyedImpl(w.model, M().road, 30)));  // held by the map alone
  // A plain pointer, so that watching the road adds no reference. It can be read below just
  // because the entry has to survive the self-copy.
  ModelElement::Impl const* const only = w.roads[30].impl();
  auto const nodes = NetworkImpl::nodeMap(w.other.impl());
  // This sequence holds the same element class as the map, so what is refused below is the kind of
  // collection. The map of nodes is the opposite case, the same kind with another element class.
  ElementSequence<Road> sequence(w.other.impl(), false, M().roads, {});
  sequence.basicAdd(w.r30);
  std::string const before = w.state();
  journal().clear();
  w.roads.copyContents(w.roads);
  EXPECT_EQ(w.state(), before);
  EXPECT_EQ(only->useCount(), 1u) << "still alive";

  EXPECT_THROW(w.roads.copyContents(*nodes), ErrorOf<tqk::messages::InvalidValue>);
  EXPECT_THROW(w.roads.basicCopyValues(sequence), ErrorOf<tqk::messages::InvalidValue>);
  EXPECT_THROW(sequence.copyContents(w.roads), ErrorOf<tqk::messages::InvalidValue>);
  EXPECT_EQ(w.state(), before);
  EXPECT_EQ(sequence.getAllValues().size(), 1u);
  EXPECT_EQ(modifyings(), 0u);
  EXPECT_EQ(brackets(), 0u);
}

TEST_F(Maps, ACopyThatRunsOutOfMemoryKeepsTheOldContents) {
  auto const source = NetworkImpl::roadMap(w.other.impl());
  for (Road const& r : {w.road("c", 3), w.road("d", 4), w.road("e", 5)}) {
    source->basicAdd(r);
  }
  source->addProxy(w.proxy("p", 7, {{u"", u"p"}, {}}));
  w.roads.insert(w.road("a", 1), Reject);
  w.roads.insert(w.road("b", 2), Reject);
  int failures = 0;
  // Fails the first allocation, then the second, and so on, until a copy runs to its end. The
  // target starts as "1:a 2:b" and has to be unchanged after each failure, or the next round would
  // start from damaged contents.
  for (long nth = 1;; ++nth) {
    std::string const before = w.state();
    journal().clear();
    try {
      // Lives inside the try, so it is gone before the handler runs. The text that state() builds
      // there can allocate again.
      rntest::FailingAllocation const failing(nth);
      w.roads.basicCopyValues(*source);
    } catch (std::bad_alloc const&) {
      ++failures;
      EXPECT_EQ(w.state(), before) << "allocation " << nth;
      EXPECT_EQ(journal().count(Ev::BracketCommit, &w.roads), 0u);
      continue;
    }
    break;
  }
  // Ensures that the loop tested something: a copy of three values and a proxy needs several
  // allocations, and a probe that never fired would end the loop with zero failures.
  EXPECT_GT(failures, 2);
  EXPECT_EQ(w.entries(w.roads), "3:c 4:d 5:e | p");
}

// The network's undo snapshot copies its maps into ownerless ones and, when a transaction is
// abandoned, back.
TEST_F(Maps, AnAbandonedTransactionRestoresTheMaps) {
  w.roads.insert(w.r10, Reject);
  w.roads.insert(w.r20, Reject);
  w.roads.insert(w.proxy("p", 7, {{u"", u"p"}, {}}), Reject);
  {
    // Leaving the block without a commit abandons the transaction. By then a re-keying, an
    // insertion, an erasure and a clear lie on top of each other, and all of them have to be
    // undone.
    Transaction tx = w.model->beginTransaction(false);
    keyed(w.r20).setID(25);
    w.roads.insert(w.r30, Reject);
    w.roads.erase(w.roads.find(w.r10));
    viewOf(w.roads).genericClear();
  }
  // The rollback puts the maps back from their snapshots.
  EXPECT_EQ(w.entries(w.roads), "10:r10 20:r20 | p");
  // The identifier has to return together with the entry; otherwise r20 would be filed under 20
  // while it says 25, and a look-up by its key would miss it.
  EXPECT_EQ(keyed(w.r20).getID(), 20u);
}

// --- Failures leave everything as it was

// net holds r10 and r20; other holds r30.
void linked(World& x) {
  x.roads.insert(x.r10, Reject);
  x.roads.insert(x.r20, Reject);
  impl(x.other).roads->insert(x.r30, Reject);
}

// Entries whose end is not net: other contains r10, which net holds raw; net holds r20 raw,
// without container; r30 is linked. twin (20) is free.
void unusualEntries(World& x) {
  // The order matters: r10 is linked to other first, and the raw add to net then leaves that
  // container alone. So r10 is filed in both maps but contained in other.
  impl(x.other).roads->insert(x.r10, Reject);
  x.roads.basicAdd(x.r10);
  x.roads.basicAdd(x.r20);
  x.roads.insert(x.r30, Reject);
}

// A range erase or a Replace that fails part-way gives each element it detached the container
// it had before, which need not be the network.
TEST(FailedMapReleases, RestoreTheEarlierContainerOfEveryDetachedElement) {
  // Each case arms one fault at the nth visit to a point. In a clear with three entries the third
  // visit fails, when earlier steps have gone through and have to be taken back.
  struct Case {
    char const* what;
    std::function<void(World&)> setup;
    std::function<void(World&)> run;
    Point point;
    int nth;
  } const cases[] = {
      {"a clear over a raw entry without container",
       [](World& x) {
         x.roads.basicAdd(x.r10);
         x.roads.insert(x.r20, Reject);
       },
       [](World& x) { viewOf(x.roads).genericClear(); }, Point::BasicSetContainer, 2},
      {"Replace over a raw entry without container", [](World& x) { x.roads.basicAdd(x.r20); },
       [](World& x) { x.roads.insert(x.twin, Replace); }, Point::SetContainedByThis, 1},
      {"a clear over raw entries of another network and without container", unusualEntries,
       [](World& x) { viewOf(x.roads).genericClear(); }, Point::BasicSetContainer, 3},
      {"Replace over a raw entry of another network",
       [](World& x) {
         unusualEntries(x);
         x.road("twin10", 10);
       },
       [](World& x) { x.roads.insert(as<Road>(x.all.back()), Replace); }, Point::SetContainedByThis,
       1},
  };
  for (Case const& c : cases) {
    World x;
    c.setup(x);
    std::string const before = x.state();
    {
      // Disarmed at the end of the block, so that the comparison after it runs without the fault.
      ScopedFault const fault(c.point, c.nth);
      EXPECT_THROW(c.run(x), std::runtime_error) << c.what;
    }
    EXPECT_EQ(x.state(), before) << c.what;
  }
  // The same clear again with the containers spelled out. The loop compares texts before and
  // after; this also pins down that the starting point is the unusual one intended: another
  // network, none, and net.
  World x;
  unusualEntries(x);
  {
    ScopedFault const fault(Point::BasicSetContainer, 3);
    EXPECT_THROW(viewOf(x.roads).genericClear(), std::runtime_error);
  }
  EXPECT_EQ(x.containment(x.r10.impl()), "other.Roads");
  EXPECT_EQ(x.containment(x.r20.impl()), "-");
  EXPECT_EQ(x.containment(x.r30.impl()), "net.Roads");
}

using FailingOperation = collections_test::FailingOperation<World>;

class EveryMapFailure : public ::testing::TestWithParam<FailingOperation> {};

TEST_P(EveryMapFailure, LeavesTheWorldAsItWas) {
  FailingOperation const& op = GetParam();
  // The operation runs against a fault at each of these points, and the world has to come out
  // unchanged. An entry that gives no setup of its own starts from linked.
  collections_test::sweepFaults<World>(
      op.what,
      {Point::CheckCompatibleModel, Point::Modifying, Point::NotifyModifying, Point::InverseAddThis,
       Point::InverseRemoveThis, Point::SetContainedByThis, Point::BasicSetContainer,
       Point::ResolveProxy, Point::TxCommit},
      op.setup ? op.setup : linked, op.run);
}

void withProxy(World& x) {
  linked(x);
  // r30 is contained in other, but its key 30 is free in net, so its proxy can be parked there
  // beside r10 and r20.
  x.roads.insert(x.proxyFor("p", x.r30), Reject);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, EveryMapFailure,
    ::testing::Values(
        FailingOperation{"insert under a free key",
                         [](World& x) { x.roads.insert(x.r30, Reject); }},
        FailingOperation{"insert in place of another",
                         [](World& x) { x.roads.insert(x.twin, Replace); }},
        FailingOperation{"park a proxy",
                         [](World& x) { x.roads.insert(as<Road>(x.all.back()), Reject); },
                         [](World& x) {
                           linked(x);
                           // Made but not parked, as parking is the operation under test. It has
                           // to be the last element made here, because the operation fetches it
                           // with all.back().
                           x.proxyFor("p", x.r30);
                         }},
        FailingOperation{"erase one", [](World& x) { x.roads.erase(x.roads.find(x.r20)); }},
        FailingOperation{"clear through the view", [](World& x) { viewOf(x.roads).genericClear(); },
                         withProxy},
        FailingOperation{"remove through the view",
                         [](World& x) { viewOf(x.roads).genericRemove(x.r10); }},
        FailingOperation{"add through the view",
                         [](World& x) { viewOf(x.roads).genericAdd(x.all.back()); },
                         [](World& x) {
                           linked(x);
                           // The last element made, which the operation reads with all.back(). Its
                           // key 40 is free, so without a fault the addition would succeed.
                           x.road("r40", 40);
                         }},
        FailingOperation{"add raw", [](World& x) { x.roads.basicAdd(x.r30); }},
        FailingOperation{"remove raw", [](World& x) { x.roads.basicRemove(x.r10); }},
        FailingOperation{"clear raw", [](World& x) { x.roads.basicClear(); }},
        FailingOperation{"copy another network's roads",
                         [](World& x) { x.roads.basicCopyValues(*impl(x.other).roads); }},
        FailingOperation{
            "forget a proxy",
            [](World& x) { viewOf(x.roads).genericRemove(x.roads.proxies()->begin()->second); },
            withProxy},
        FailingOperation{"resolve every proxy", [](World& x) { x.roads.resolveAll(); },
                         [](World& x) {
                           linked(x);
                           // A free key and a target without container, so the resolution really
                           // moves an entry; a taken key would leave it nothing to undo.
                           x.roads.insert(x.proxyFor("p", x.road("r40", 40)), Reject);
                         }},
        FailingOperation{
            "hand over a resolved proxy", [](World& x) { x.roads.replaceProxy(x.r30, 0); },
            [](World& x) {
              linked(x);
              // Takes r30 out of other's map but leaves other as its container. The hand-over then
              // starts from an element with an earlier container, which a failure has to give
              // back.
              impl(x.other).roads->basicRemove(x.r30);
              x.roads.insert(x.proxy("p", 30, x.r30.impl()->getPersistentProxyId(true)), Reject);
            }},
        FailingOperation{"re-key a road", [](World& x) { keyed(x.r20).setID(25); }},
        FailingOperation{"clear raw entries", [](World& x) { viewOf(x.roads).genericClear(); },
                         unusualEntries},
        FailingOperation{"erase a range of such entries",
                         [](World& x) { x.roads.erase(x.roads.begin(), x.roads.find(x.r30)); },
                         unusualEntries},
        FailingOperation{"replace a raw entry without container",
                         [](World& x) { x.roads.insert(x.twin, Replace); }, unusualEntries},
        FailingOperation{"replace a raw entry of another network",
                         [](World& x) { x.roads.insert(as<Road>(x.all.back()), Replace); },
                         [](World& x) {
                           unusualEntries(x);
                           // Shares key 10 with r10, which net holds raw while other contains it.
                           // Being the last element made, it is the one that all.back() gives the
                           // operation.
                           x.road("twin10", 10);
                         }}),
    [](::testing::TestParamInfo<FailingOperation> const& info) {
      // Test names may hold only letters, digits and underscores, so spaces and hyphens are
      // dropped. A letter after a space becomes a capital: "insert under a free key" gives
      // insertUnderAFreeKey, while "re-key a road" gives rekeyARoad.
      std::string name;
      for (char const* c = info.param.what; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
          name += name.empty() || c[-1] != ' ' ? *c : static_cast<char>(std::toupper(*c));
        }
      }
      return name;
    });

// --- The type of the keys

// The keys of a process whose first look-up of "UInteger64" misses; the exit code says whether
// the miss stuck.
int keysAfterAMiss() {
  World w;
  // Done before the type is hidden, so that only the listing of the keys has to look for it.
  w.roads.insert(w.r10, Reject);
  bool ok = true;
  {
    // Keeps the shared handle so that it can be put back after the scenario.
    meta::PrimitiveType const shared = meta::StandardTypes::uinteger64Meta;
    // Emptying the handle and hiding the type are both needed: the registry is asked only while
    // the shared handle is empty, so a filled one would answer in spite of the hiding.
    meta::StandardTypes::uinteger64Meta = {};
    probe::setPrimitiveTypeHidden(u"UInteger64", true);
    try {
      (void)w.roads.getAllKeys();
      // Reached only when the listing did not raise, which makes the whole scenario fail.
      ok = false;
    } catch (ErrorOf<tqk::messages::NoSuchType> const& error) {
      ok &= error.GetBaseMsgIDObj().arguments ==
            std::vector<resource_core::MessageArgument>{std::u16string(u"UInteger64")};
    }
    // A map without entries lists no keys and so needs no type: it has to give an empty list even
    // while the type is hidden.
    ok &= NetworkImpl::roadMap(nullptr)->getAllKeys().empty();
    probe::setPrimitiveTypeHidden(u"UInteger64", false);
    meta::StandardTypes::uinteger64Meta = shared;
  }
  // The decisive step: with the type visible again, the same call has to look anew and succeed.
  // Had the miss been remembered, it would raise once more.
  ok &= keysOf(w.roads.getAllKeys()) == std::vector<unsigned long>{10};
  std::cerr << (ok ? "filled once found" : "a miss stuck");
  return ok ? 0 : 1;
}

// The type is held for the whole process once found, so the scenario needs a fresh one: the
// threadsafe death test style runs this test again, alone, in a new process.
TEST(MapKeyType, AMissRaisesNoSuchTypeAndIsNotCached) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Both the exit code and the text on the error stream have to match. The explicit exit is needed
  // because the statement has to end the child process itself; returning from it would count as a
  // failure.
  EXPECT_EXIT(std::exit(keysAfterAMiss()), ::testing::ExitedWithCode(0), "filled once found");
}

}  // namespace
