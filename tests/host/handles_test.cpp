// Handles as a host program holds them: results of elements as arrays of the elements' class,
// elements taken out of them as handles of their own, one host object held by several handles
// and released with the last, and a released handle refused as a value. Every handle handed
// out is released once, and the host's objects and bindings end where they started.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <platform/probe/host.hpp>
#include <platform/probe/host_session.hpp>
#include <platform/probe/journal.hpp>
#include <roadnetwork/model.hpp>
#include <string>
#include <utility>
#include <vector>

#include "host_fixture.hpp"
#include "host_values.hpp"

namespace {

namespace host = platform::probe::host;
namespace probe = platform::probe;
namespace rn = driving::roadnetwork;
using matrix::from_veltra;
using Ids = std::vector<std::uint64_t>;

// What the host holds now.
struct Census {
  std::size_t objects = host::liveHostObjects();
  std::size_t bindings = host::bindings();
  bool operator==(Census const&) const = default;
};

class Handles : public HostModelTest {
 public:
  // Nodes 1 (0, 0), 2 (8u, 0) and 3 (16u, 0); roads 10 (1 to 2) and 11 (2 to 3); and the
  // model's manager.
  void SetUp() override {
    HostModelTest::SetUp();
    network = make(hostName("RoadNetwork"));
    store = make(hostName("BackingStoreManager"));
    from_veltra const nodeIds = idsOf({1, 2, 3});
    from_veltra const nodeNames = namesOf(3);
    from_veltra const positions = doublesOf({0, 0, 0, 8 * u, 0, 0, 16 * u, 0, 0});
    ASSERT_EQ(
        call("createAllNodes", network.get(), {nodeIds.get(), nodeNames.get(), positions.get()})
            .errorId(),
        "ok");
    from_veltra const roadIds = idsOf({10, 11});
    from_veltra const roadNames = namesOf(2);
    from_veltra const weights = doublesOf({1, 1});
    from_veltra const both = doublesOf({3, 3});
    from_veltra const starts = idsOf({1, 2});
    from_veltra const ends = idsOf({2, 3});
    ASSERT_EQ(
        call("createAllRoads", network.get(),
             {roadIds.get(), roadNames.get(), weights.get(), both.get(), starts.get(), ends.get()})
            .errorId(),
        "ok");
  }
  void TearDown() override {
    for (from_veltra const* held : {&store, &network}) {
      if (*held) {
        EXPECT_EQ(session->release(held->get()).errorId(), "ok");
      }
    }
  }

  static host::Outcome call(char const* method, vxArray_tag const* object,
                            std::vector<vxArray_tag const*> inputs = {}) {
    inputs.insert(inputs.begin(), object);
    return session->call(method, inputs);
  }
  static void release(vxArray_tag const* handle, std::string const& what) {
    EXPECT_EQ(session->release(handle).errorId(), "ok") << what;
  }
  // The ID of the element of a 1-by-1 handle.
  static std::uint64_t idOf(vxArray_tag const* handle) {
    host::Outcome const id = session->getProperty(handle, "ID");
    EXPECT_EQ(id.errorId(), "ok");
    return id.ok() ? host::u64s(id.out()).at(0) : 0;
  }
  // The IDs of a result's elements, each taken out as its own handle and released.
  static Ids idsIn(vxArray_tag const* result) {
    Ids ids;
    for (std::size_t k = 1; k <= vxGetElementCount(result); ++k) {
      host::Outcome const one = session->element(result, k);
      EXPECT_EQ(one.errorId(), "ok") << k;
      if (!one.ok()) {
        continue;
      }
      EXPECT_EQ(one.out()->dims, (std::vector<std::size_t>{1, 1}));
      EXPECT_EQ(host::className(one.out()), qbGetArrayElement(result, k - 1)->className().str());
      ids.push_back(idOf(one.out()));
      release(one.out(), "element " + std::to_string(k));
    }
    return ids;
  }
  // A look-up of the manager by IDs.
  host::Outcome byIds(char const* method, Ids const& ids) const {
    from_veltra const in = idsOf(ids);
    return call(method, store.get(), {in.get()});
  }
  // A box look-up of the manager: xMin, xMax, yMin, yMax.
  host::Outcome inBox(char const* method, double xMin, double xMax) const {
    from_veltra const a = host::num({xMin}), b = host::num({xMax});
    from_veltra const c = host::num({-u}), d = host::num({u});
    return call(method, store.get(), {a.get(), b.get(), c.get(), d.get()});
  }
  // The values of a collection property of the object, its collection handle released.
  static host::Outcome valuesOf(vxArray_tag const* object, char const* property) {
    host::Outcome const collection = session->getProperty(object, property);
    EXPECT_EQ(collection.errorId(), "ok") << property;
    host::Outcome values = call("values", collection.out());
    release(collection.out(), property);
    return values;
  }
  rn::Node nativeNode(unsigned long id) const {
    return elementOf<rn::RoadNetwork>(network.get())->getNodes()[id];
  }

  static constexpr double u = 1e-4;
  from_veltra network;
  from_veltra store;
};

// Each look-up that answers elements, with one result and with two: an array of the
// elements' class, each element read through its own handle, and after the releases the host
// holds what it held before.
TEST_F(Handles, LookUpResultsAreArraysOfTheirElementsClass) {
  struct Row {
    char const* label;
    std::function<host::Outcome(Handles const&)> lookUp;
    char const* cls;
    Ids ids;
  };
  Row const rows[] = {
      {"findNodeByIDs one",
       [](Handles const& t) { return t.byIds("findNodeByIDs", {1}); },
       "Node",
       {1}},
      {"findNodeByIDs two",
       [](Handles const& t) {
         return t.byIds("findNodeByIDs", {2, 1});
       },
       "Node",
       {2, 1}},
      {"findRoadByIDs one",
       [](Handles const& t) { return t.byIds("findRoadByIDs", {11}); },
       "Road",
       {11}},
      {"findRoadByIDs two",
       [](Handles const& t) {
         return t.byIds("findRoadByIDs", {10, 11});
       },
       "Road",
       {10, 11}},
      {"findNodesByLocation one",
       [](Handles const& t) { return t.inBox("findNodesByLocation", -u, u); },
       "Node",
       {1}},
      {"findNodesByLocation two",
       [](Handles const& t) { return t.inBox("findNodesByLocation", -u, 9 * u); },
       "Node",
       {1, 2}},
      {"findRoadsByNodeLocation one",
       [](Handles const& t) { return t.inBox("findRoadsByNodeLocation", -u, u); },
       "Road",
       {10}},
      {"findRoadsByNodeLocation two",
       [](Handles const& t) { return t.inBox("findRoadsByNodeLocation", 7 * u, 9 * u); },
       "Road",
       {10, 11}},
      {"values one",
       [](Handles const& t) {
         host::Outcome const node = t.byIds("findNodeByIDs", {1});
         host::Outcome values = valuesOf(node.out(), "OutgoingRoads");
         release(node.out(), "node 1");
         return values;
       },
       "Road",
       {10}},
      {"values two",
       [](Handles const& t) { return valuesOf(t.network.get(), "Roads"); },
       "Road",
       {10, 11}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.label);
    Census const before;
    {
      host::Outcome const got = row.lookUp(*this);
      ASSERT_EQ(got.errorId(), "ok");
      EXPECT_EQ(host::className(got.out()), hostName(row.cls));
      EXPECT_EQ(got.out()->dims, (std::vector<std::size_t>{1, row.ids.size()}));
      EXPECT_EQ(idsIn(got.out()), row.ids);
      release(got.out(), "the result");
      EXPECT_EQ(host::bindings(), before.bindings);
    }
    // The released objects go with the last array that holds them.
    EXPECT_EQ(host::liveHostObjects(), before.objects);
  }
}

// Lanes of kinds under one parent take the parent's class; one lane its own.
TEST_F(Handles, LanesOfSeveralKindsShareTheirNearestClass) {
  struct Row {
    std::vector<std::int32_t> types;  // LaneType values
    char const* cls;
  };
  Row const rows[] = {
      {{3}, "LaneDriving"},
      {{3, 4}, "LaneKnown"},
      {{3, 1}, "LaneBase"},
      {{1, 3, 4}, "LaneBase"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.cls);
    from_veltra const segment = make(hostName("RoadSegment"));
    host::Outcome const lanes = session->getProperty(segment.get(), "Lanes");
    ASSERT_EQ(lanes.errorId(), "ok");
    for (std::int32_t type : row.types) {
      from_veltra const code = enumOf(hostName("LaneType"), {type});
      host::Outcome const lane =
          session->callStatic(hostName("LaneFactory"), "createLane", {model.get(), code.get()});
      ASSERT_EQ(lane.errorId(), "ok");
      EXPECT_EQ(call("add", lanes.out(), {lane.out()}).errorId(), "ok");
      release(lane.out(), "lane");
    }
    host::Outcome const values = call("values", lanes.out());
    ASSERT_EQ(values.errorId(), "ok");
    EXPECT_EQ(host::className(values.out()), hostName(row.cls));
    release(values.out(), "values");
    release(lanes.out(), "Lanes");
    release(segment.get(), "segment");
  }
}

// Empty results keep their declared class; calls, properties and indexes outside a result's
// elements are the host's errors, and change nothing.
TEST_F(Handles, AResultIsNoOneObjectAndHasOnlyItsElements) {
  host::Outcome const none = byIds("findNodeByIDs", {99});
  ASSERT_EQ(none.errorId(), "ok");
  EXPECT_EQ(host::className(none.out()), hostName("Node"));
  EXPECT_EQ(session->element(none.out(), 1).errorId(), "host:IndexOutOfRange");
  release(none.out(), "the empty result");

  host::Outcome const two = byIds("findNodeByIDs", {1, 2});
  ASSERT_EQ(two.errorId(), "ok");
  Census const before;
  for (std::size_t k : {0, 3}) {
    EXPECT_EQ(session->element(two.out(), k).errorId(), "host:IndexOutOfRange") << k;
  }
  EXPECT_EQ(session->getProperty(two.out(), "ID").errorId(), "host:SeveralObjects");
  from_veltra const id = host::u64({7});
  probe::journal().clear();
  EXPECT_EQ(session->setProperty(two.out(), "ID", id.get()).errorId(), "host:SeveralObjects");
  EXPECT_EQ(call("getPosition", two.out()).errorId(), "host:SeveralObjects");
  EXPECT_EQ(probe::journal().count(probe::Ev::TxBegin), 0u);
  from_veltra const number = host::num({1});
  EXPECT_EQ(session->element(number.get(), 1).errorId(), "host:CannotConvert");
  EXPECT_TRUE(Census() == before);
  ASSERT_TRUE(nativeNode(1)) << "node 1 keeps its ID";
  release(two.out(), "the result");
}

// Node 1 held three ways is one host object: releasing the handles in any order, the others
// still answer, and the binding and the node's reference go with the last.
TEST_F(Handles, OneObjectLivesUntilItsLastHandleIsReleased) {
  rn::Node const node = nativeNode(1);
  std::array<int, 3> order{0, 1, 2};
  do {
    SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
    Census const before;
    std::uint32_t const uses = node->useCount();
    host::Outcome const nodes = session->getProperty(network.get(), "Nodes");
    from_veltra const first = host::num({1});
    host::Outcome const fromCollection = call("element", nodes.out(), {first.get()});
    host::Outcome const byId = byIds("findNodeByIDs", {1});
    host::Outcome const pair = byIds("findNodeByIDs", {1, 2});
    host::Outcome const fromPair = session->element(pair.out(), 1);
    release(pair.out(), "the pair");
    release(nodes.out(), "Nodes");
    std::vector<vxArray_tag const*> const handles{fromCollection.out(), byId.out(), fromPair.out()};
    for (vxArray_tag const* h : handles) {
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(host::elementOf(h), node.impl());
      EXPECT_EQ(qbGetArrayElement(h, 0).get(), qbGetArrayElement(handles[0], 0).get());
    }
    EXPECT_EQ(host::bindings(), before.bindings + 1);
    EXPECT_EQ(node->useCount(), uses + 1);
    for (std::size_t i = 0; i < order.size(); ++i) {
      release(handles[order[i]], "handle " + std::to_string(order[i]));
      bool const last = i + 1 == order.size();
      for (std::size_t j = i + 1; j < order.size(); ++j) {
        EXPECT_EQ(idOf(handles[order[j]]), 1u) << "handle " << order[j];
      }
      EXPECT_EQ(host::bindings(), before.bindings + (last ? 0 : 1)) << i;
      EXPECT_EQ(node->useCount(), uses + (last ? 0 : 1)) << i;
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

// A handle lets go of its object once: released again, it leaves the other handles theirs.
TEST_F(Handles, ASecondReleaseOfAHandleChangesNothing) {
  host::Outcome const a = byIds("findNodeByIDs", {1});
  host::Outcome const b = byIds("findNodeByIDs", {1});
  std::size_t const bindings = host::bindings();
  release(a.out(), "a");
  release(a.out(), "a again");
  EXPECT_EQ(idOf(b.out()), 1u);
  EXPECT_EQ(host::bindings(), bindings);
  release(b.out(), "b");
  EXPECT_EQ(host::bindings(), bindings - 1);
}

// A released node handed back as a value is refused before anything changes: as a property
// value, as a method argument, inside a collection's add. An object bound to nothing (an
// empty reference read) and an empty array are the null value, as before.
TEST_F(Handles, AReleasedHandleIsNoValue) {
  // Node 5 is in no network, so that each use of it would change something; the test's own
  // handle keeps the element alive.
  from_veltra const released = make(hostName("Node"));
  from_veltra const five = host::u64({5});
  ASSERT_EQ(session->setProperty(released.get(), "ID", five.get()).errorId(), "ok");
  rn::Node const node = elementOf<rn::Node>(released.get());
  release(released.get(), "node 5");
  host::Outcome const road = byIds("findRoadByIDs", {10});
  host::Outcome const nodes = session->getProperty(network.get(), "Nodes");
  ASSERT_EQ(road.errorId(), "ok");
  ASSERT_EQ(nodes.errorId(), "ok");
  rn::RoadNetwork const net = elementOf<rn::RoadNetwork>(network.get());
  rn::Road const nativeRoad = net->getRoads()[10];
  struct Row {
    char const* what;
    std::function<host::Outcome()> hand;
  };
  Row const rows[] = {
      {"StartNode", [&] { return session->setProperty(road.out(), "StartNode", released.get()); }},
      {"addNode", [&] { return call("addNode", network.get(), {released.get()}); }},
      {"add", [&] { return call("add", nodes.out(), {released.get()}); }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.what);
    Census const before;
    std::uint32_t const uses = node->useCount();
    probe::journal().clear();
    EXPECT_EQ(row.hand().errorId(), "host:NullSelf");
    EXPECT_EQ(probe::journal().count(probe::Ev::TxBegin), 0u);
    EXPECT_EQ(nativeRoad->getStartNode(), nativeNode(1));
    EXPECT_EQ(nativeNode(1)->getOutgoingRoads().size(), 1u);
    EXPECT_EQ(node->getOutgoingRoads().size(), 0u);
    EXPECT_EQ(net->getNodes().size(), 3u);
    EXPECT_EQ(node->useCount(), uses);
    EXPECT_TRUE(Census() == before);
  }
  // The null value: an empty reference's object, then an empty array.
  from_veltra const fresh = make(hostName("Road"));
  host::Outcome const nothing = session->getProperty(fresh.get(), "StartNode");
  ASSERT_EQ(nothing.errorId(), "ok");
  EXPECT_EQ(host::elementOf(nothing.out()), nullptr);
  ASSERT_EQ(session->setProperty(road.out(), "StartNode", nothing.out()).errorId(), "ok");
  EXPECT_FALSE(nativeRoad->getStartNode());
  host::Outcome const two = byIds("findNodeByIDs", {2});
  ASSERT_EQ(session->setProperty(road.out(), "StartNode", two.out()).errorId(), "ok");
  from_veltra const empty = host::emptyOf(hostName("Node"));
  ASSERT_EQ(session->setProperty(road.out(), "StartNode", empty.get()).errorId(), "ok");
  EXPECT_FALSE(nativeRoad->getStartNode());
  for (vxArray_tag const* h : {nothing.out(), two.out(), road.out(), nodes.out(), fresh.get()}) {
    release(h, "handle");
  }
}

}  // namespace
