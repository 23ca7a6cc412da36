// The network classes' behaviour as the host meets it: every element is made, changed and read
// through host calls, and each result is checked as the host receives it (class, dimensions,
// values, error and its arguments). The program links the product and opens it again, so both
// are one instance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <platform/probe/faults.hpp>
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
using Doubles = std::vector<double>;
using Dims = std::vector<std::size_t>;

// Serves both as a refused input and as an expected value. A NaN is unequal to itself, so
// expectations that hold one are compared through sameBits.
double const kNaN = std::numeric_limits<double>::quiet_NaN();
double const kInf = std::numeric_limits<double>::infinity();

// The inputs of a call, in order.
template <class... V>
std::vector<from_veltra> args(V&&... values) {
  // Pushed one at a time so that temporaries are moved in; an initializer list would copy its
  // elements. The fold over the comma operator runs left to right, which keeps the inputs in the
  // order they are written.
  std::vector<from_veltra> out;
  (out.push_back(std::forward<V>(values)), ...);
  return out;
}

// Doubles compared bit for bit, so that NaN equals NaN.
bool sameBits(Doubles const& a, Doubles const& b) {
  // The size test guards the byte count of memcmp, and empty vectors skip the call because their
  // data pointer may be null. Comparing bits also tells 0.0 from -0.0.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The helpers work in layers: call and property go to the session, valuesOf and elementsOf fetch a
// collection object and then call its own methods, and idsIn and sizeOf build on those. call hands
// back the outcome unchecked, so a test can expect an error. The other helpers record a failure
// and mostly go on, so one wrong read does not hide the rest.
class NetworkBehaviour : public HostModelTest {
 public:
  // Calls a method with the inputs after the object; the values are kept for the call.
  host::Outcome call(char const* method, vxArray_tag const* object,
                     std::vector<from_veltra> const& inputs = {}) const {
    // The object is the method's first input, followed by the others in order. The list holds
    // borrowed pointers, so the inputs have to outlive the call.
    std::vector<vxArray_tag const*> args{object};
    for (from_veltra const& v : inputs) {
      args.push_back(v.get());
    }
    return session->call(method, args);
  }
  void expectOk(host::Outcome const& done, std::string const& what) const {
    EXPECT_EQ(done.errorId(), "ok") << what;
  }
  from_veltra property(vxArray_tag const* object, char const* name) const {
    host::Outcome got = session->getProperty(object, name);
    EXPECT_EQ(got.errorId(), "ok") << name;
    // After a failed read there is no output to take, so an empty handle is returned once the
    // failure is recorded.
    return got.ok() ? std::move(got.outs.front()) : from_veltra();
  }
  void set(vxArray_tag const* object, char const* name, from_veltra const& value) const {
    EXPECT_EQ(session->setProperty(object, name, value.get()).errorId(), "ok") << name;
  }
  double number(vxArray_tag const* object, char const* name) const {
    // Read with at, so that a property without a value throws and fails the test instead of
    // reading past the end.
    return host::doubles(property(object, name).get()).at(0);
  }
  // The values of a primitive collection property, through its collection object.
  Doubles valuesOf(vxArray_tag const* object, char const* name) const {
    // The property yields a collection object and not its numbers; a second call, values, on that
    // object brings them out.
    from_veltra const c = property(object, name);
    host::Outcome const values = call("values", c.get());
    EXPECT_EQ(values.errorId(), "ok") << name;
    return values.ok() ? host::doubles(values.out()) : Doubles{};
  }
  // The elements of a collection property, element 1 to size, as host objects.
  std::vector<from_veltra> elementsOf(vxArray_tag const* object, char const* name) const {
    from_veltra const c = property(object, name);
    host::Outcome const size = call("size", c.get());
    EXPECT_EQ(size.errorId(), "ok") << name;
    std::vector<from_veltra> out;
    // The ok test comes first in the condition, so the output of a failed size call is not read.
    // Elements count from 1, hence the inclusive upper bound.
    for (std::uint64_t i = 1; size.ok() && i <= host::u64s(size.out()).at(0); ++i) {
      // The index goes in as a double, the host's ordinary number, although size answers a uint64.
      std::vector<from_veltra> index = args(host::num({static_cast<double>(i)}));
      host::Outcome one = call("element", c.get(), index);
      EXPECT_EQ(one.errorId(), "ok") << name;
      out.push_back(std::move(one.outs.front()));
    }
    return out;
  }
  // The IDs of a collection property's elements, in the collection's order.
  Ids idsIn(vxArray_tag const* object, char const* name) const {
    Ids ids;
    for (from_veltra const& e : elementsOf(object, name)) {
      // Each ID is read from the element itself, so the list shows what the collection holds and
      // in which order; the tests compare that order too.
      ids.push_back(host::u64s(property(e.get(), "ID").get()).at(0));
    }
    return ids;
  }
  std::size_t sizeOf(vxArray_tag const* object, char const* name) const {
    // Counts the elements that were fetched, so each of them has been reached through a host call
    // and not just reported by size.
    return elementsOf(object, name).size();
  }

  // A network of nodes 1 (0, 0), 2 (8u, 0), 3 (16u, 0) and roads 10 (1 to 2, Forward),
  // 11 (1 to 2, Both) and 12 (2 to 3, Backward), built in bulk.
  from_veltra network() {
    from_veltra n = make(hostName("RoadNetwork"));
    // Three position values per node, one node after the other: node 2 takes the values 8u, 0, 0
    // and node 3 the values 16u, 0, 0. The nodes have to exist before the roads name them.
    std::vector<from_veltra> nodes =
        args(idsOf({1, 2, 3}), namesOf(3), doublesOf({0, 0, 0, 8 * u, 0, 0, 16 * u, 0, 0}));
    expectOk(call("createAllNodes", n.get(), nodes), "createAllNodes");
    // The fourth list holds the directions: 1 is Forward, 3 is Both and 2 is Backward. The last
    // two lists are the start and end nodes, so road 12 runs from 2 to 3 but is travelled from 3
    // to 2.
    std::vector<from_veltra> roads = args(idsOf({10, 11, 12}), namesOf(3), doublesOf({1, 1, 1}),
                                          doublesOf({1, 3, 2}), idsOf({1, 1, 2}), idsOf({2, 2, 3}));
    expectOk(call("createAllRoads", n.get(), roads), "createAllRoads");
    return n;
  }
  // The road of the network under the ID, through its Roads map.
  from_veltra roadOf(vxArray_tag const* net, std::uint64_t id) const {
    // A search from the front that stops at the first match. The matching handle is moved out of
    // the temporary list, and the remaining ones are released with it.
    for (from_veltra& road : elementsOf(net, "Roads")) {
      if (host::u64s(property(road.get(), "ID").get()).at(0) == id) {
        return std::move(road);
      }
    }
    // Records the failure and returns an empty handle, since the helper has to return a value.
    ADD_FAILURE() << "no road " << id;
    return from_veltra();
  }
  // Gives the road its centre line and one segment (its ID the road's) from its start
  // to its end node with five centres along the x axis from x0 to x0 + 8u.
  void oneSegment(vxArray_tag const* road, double x0) const {
    Doubles xs, ys, zeros;
    for (int k = 0; k <= 4; ++k) {
      // Steps of 2u: for x0 = 0 the centres lie at 0, 2u, 4u, 6u and 8u, which is the distance
      // between two neighbouring nodes of network().
      xs.push_back(x0 + 2 * u * k);
      ys.push_back(0);
      zeros.push_back(0);
    }
    std::vector<from_veltra> line = args(doublesOf(xs), doublesOf(ys));
    expectOk(call("setGeometry", road, line), "road setGeometry");
    // The road's own segment nodes, which are separate from the network's nodes of the same IDs.
    // They are made before the segments, because a segment whose node ID is not found in the road
    // keeps that end unset.
    std::vector<from_veltra> nodes = args(idsOf({1, 2}));
    expectOk(call("createAllRoadSegmentNodes", road, nodes), "createAllRoadSegmentNodes");
    std::uint64_t const id = host::u64s(property(road, "ID").get()).at(0);
    std::vector<from_veltra> segments = args(idsOf({id}), idsOf({1}), idsOf({2}));
    expectOk(call("createAllRoadSegments", road, segments), "createAllRoadSegments");
    std::vector<from_veltra> geometry;
    // The inputs are the x values, the y values and two lists of zeros, all of the same length as
    // the centre line.
    for (Doubles const* v : {&xs, &ys, &zeros, &zeros}) {
      geometry.push_back(doublesOf(*v));
    }
    // The fifth input is the heading. Left empty, it is accepted and gives a NaN for each sample.
    geometry.push_back(doublesOf({}));
    // The list returned by elementsOf lives until the end of the whole expression, so the borrowed
    // pointer to its first element is valid during the call.
    expectOk(call("setGeometry", elementsOf(road, "RoadSegments").at(0).get(), geometry),
             "segment setGeometry");
  }

  // A length in degrees. Eight of them, the spacing of the nodes, are 0.0008 degrees, or about 89
  // m at 111319 m to the degree.
  static constexpr double u = 1e-4;
};

// --- RoadNetwork, GeoReference, Center

TEST_F(NetworkBehaviour, PredecessorsAndSuccessorsListEachNodeOnceAscending) {
  from_veltra const net = network();
  // Node 1 has the predecessor 2 only because road 11 runs both ways. Road 12 is Backward, so node
  // 3 leads to 2 and nothing leads to 3. Node 99 does not exist and answers an empty list, not an
  // error.
  struct Row {
    char const* method;
    std::uint64_t node;
    Ids expected;
  } const rows[] = {
      // Roads 10 and 11 both reach node 2 from node 1; road 12 leads back from node 3.
      {"predecessors", 2, {1, 3}}, {"successors", 2, {1}}, {"predecessors", 1, {2}},
      {"successors", 1, {2}},      {"successors", 3, {2}}, {"predecessors", 3, {}},
      {"predecessors", 99, {}},    {"successors", 99, {}},
  };
  for (Row const& row : rows) {
    std::string const where = std::string(row.method) + " " + std::to_string(row.node);
    std::vector<from_veltra> in = args(host::u64({row.node}));
    host::Outcome const got = call(row.method, net.get(), in);
    ASSERT_EQ(got.errorId(), "ok") << where;
    EXPECT_EQ(host::className(got.out()), "uint64") << where;
    // The answer is a column whatever its length, so an empty one is 0-by-1 and not 0-by-0.
    EXPECT_EQ(got.out()->dims, (Dims{row.expected.size(), 1})) << where;
    EXPECT_EQ(host::u64s(got.out()), row.expected) << where;
  }
}

// Empty arrays reach the additions as null handles: addNode takes nothing, addRoad and both
// addRoadSegment refuse before any change.
TEST_F(NetworkBehaviour, AnEmptyElementArrayAddsNothing) {
  from_veltra const net = network();
  from_veltra const road = roadOf(net.get(), 10);
  // Gives road 10 one segment and two segment nodes, so that a lost or replaced element would show
  // as well as an added one.
  oneSegment(road.get(), 0);
  // A node outside the network, used as the owner for the second form of addRoadSegment.
  from_veltra const node = make(hostName("Node"));
  struct Row {
    vxArray_tag const* object;
    char const* method;
    char const* emptyClass;
    std::string error;
  } const rows[] = {
      {net.get(), "addNode", "Node", "ok"},
      {net.get(), "addRoad", "Road", "roadnetwork:exceptions:invalidRoadNodes"},
      {road.get(), "addRoadSegment", "RoadSegment",
       "roadnetwork:exceptions:invalidRoadSegmentNodes"},
      {node.get(), "addRoadSegment", "RoadSegment",
       "roadnetwork:exceptions:invalidRoadSegmentNodes"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.method);
    // Taken anew for each row, so each call is measured against the state just before it.
    Ids const roads = idsIn(net.get(), "Roads"), nodes = idsIn(net.get(), "Nodes");
    std::size_t const segments = sizeOf(road.get(), "RoadSegments");
    std::size_t const segmentNodes = sizeOf(road.get(), "RoadSegmentNodes");
    std::size_t const nodeSegments = sizeOf(node.get(), "RoadSegments");
    // The empty array still carries the element class, so the method receives an array of the
    // class it expects that holds no element.
    std::vector<from_veltra> in = args(host::emptyOf(hostName(row.emptyClass)));
    host::Outcome const done = call(row.method, row.object, in);
    EXPECT_EQ(done.errorId(), row.error);
    // Holds for addNode too: the method succeeds but has no output.
    EXPECT_TRUE(done.outs.empty());
    EXPECT_EQ(idsIn(net.get(), "Roads"), roads);
    EXPECT_EQ(idsIn(net.get(), "Nodes"), nodes);
    EXPECT_EQ(sizeOf(road.get(), "RoadSegments"), segments);
    EXPECT_EQ(sizeOf(road.get(), "RoadSegmentNodes"), segmentNodes);
    EXPECT_EQ(sizeOf(node.get(), "RoadSegments"), nodeSegments);
  }
}

// Each row gets its own network, and both the network's list and the number of nodes in the model
// are checked, so a node created but not filed would be found.
TEST_F(NetworkBehaviour, CreateAllNodesChecksEveryArgumentBeforeTheFirstNode) {
  struct Row {
    Ids ids;
    std::size_t names;
    // The number of single values and not of positions: two IDs need 6.
    std::size_t positions;
    std::string error;
    std::string what;  // empty: not checked
    Ids nodes;         // Nodes afterwards
  } const rows[] = {
      {{1, 2},
       2,
       5,
       "roadnetwork:exceptions:invalidDimensionsForArgumentsFactor",
       "roadnetwork:exceptions:invalidDimensionsForArgumentsFactor(position, 3, ids)",
       {}},
      {{1, 2}, 3, 6, "roadnetwork:exceptions:invalidDimensionsForArguments", "", {}},
      {{1, 2}, 3, 5, "roadnetwork:exceptions:invalidDimensionsForArguments", "", {}},
      // A taken ID is refused before its node exists; the nodes made before stay.
      {{7, 8, 7}, 3, 9, "tqk:messages:UniquenessConstraint", "", {7, 8}},
      {{}, 0, 0, "ok", "", {}},
  };
  // In the row with 3 names and 5 positions both counts are wrong for two IDs, and the error is
  // the one for the names, so that count is tested before the positions.
  for (Row const& row : rows) {
    SCOPED_TRACE(row.error + " " + std::to_string(row.ids.size()));
    from_veltra const net = make(hostName("RoadNetwork"));
    std::size_t const nodes = countOf(rn::Node::metaClass());
    // The positions are all 1.0, since these rows depend on how many values there are and not on
    // what they are.
    std::vector<from_veltra> in =
        args(idsOf(row.ids), namesOf(row.names), doublesOf(Doubles(row.positions, 1.0)));
    host::Outcome const done = call("createAllNodes", net.get(), in);
    EXPECT_EQ(done.errorId(), row.error);
    if (!row.what.empty()) {
      EXPECT_EQ(done.error->what, row.what);
    }
    EXPECT_EQ(idsIn(net.get(), "Nodes"), row.nodes);
    // For the IDs 7, 8, 7 the count rises by exactly 2, so the third node was refused before it
    // was created and not removed afterwards.
    EXPECT_EQ(countOf(rn::Node::metaClass()), nodes + row.nodes.size());
  }
}

// A direction is truncated toward zero; one that has no 32-bit value creates no road.
TEST_F(NetworkBehaviour, CreateAllRoadsTakesOnlyDirectionsThatTruncateToAnInteger) {
  // A bad second direction also keeps the first road from being made, so all directions are tested
  // before the first road exists. 3e9 is finite but above 2147483647; 2.9 becomes 2 and -0.5
  // becomes 0.
  struct Row {
    Doubles dot;
    std::string error;
    std::vector<std::int32_t> directions;  // of the roads made, in ID order
  } const rows[] = {
      {{1, kNaN}, "tqk:messages:InvalidValue", {}},
      {{kInf, 1}, "tqk:messages:InvalidValue", {}},
      {{1, -kInf}, "tqk:messages:InvalidValue", {}},
      {{3e9, 1}, "tqk:messages:InvalidValue", {}},
      {{2.9, -0.5}, "ok", {2, 0}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.error + " " + std::to_string(row.dot[0]));
    // A new network for each row, so the IDs 20 and 21 are free and the end nodes 1, 2 and 3
    // exist.
    from_veltra const net = network();
    // Counted after network() has made its three roads; the count covers the model and so includes
    // the roads of earlier rows.
    std::size_t const roads = countOf(rn::Road::metaClass());
    std::vector<from_veltra> in = args(idsOf({20, 21}), namesOf(2), doublesOf({1, 1}),
                                       doublesOf(row.dot), idsOf({1, 2}), idsOf({2, 3}));
    EXPECT_EQ(call("createAllRoads", net.get(), in).errorId(), row.error);
    EXPECT_EQ(countOf(rn::Road::metaClass()), roads + row.directions.size());
    for (std::size_t i = 0; i < row.directions.size(); ++i) {
      // The roads made have the IDs 20 and 21 in the order of the inputs, so 20 + i is the road of
      // direction i.
      from_veltra const road = roadOf(net.get(), 20 + i);
      from_veltra const direction = property(road.get(), "Direction");
      // The value comes back as the enumeration class and not as a plain number; its integer is
      // read with int32s.
      EXPECT_EQ(host::className(direction.get()), hostName("DirectionOfTravel"));
      EXPECT_EQ(host::int32s(direction.get()), std::vector<std::int32_t>{row.directions[i]});
    }
  }
}

// Two calls in a row: the second has to give a different element, and the property then has to
// hold that one.
TEST_F(NetworkBehaviour, CreateIntoGeoReferenceReplacesTheReference) {
  from_veltra const net = make(hostName("RoadNetwork"));
  host::Outcome const first = call("createIntoGeoReference", net.get());
  ASSERT_EQ(first.errorId(), "ok");
  host::Outcome const second = call("createIntoGeoReference", net.get());
  ASSERT_EQ(second.errorId(), "ok");
  EXPECT_EQ(host::className(second.out()), hostName("GeoReference"));
  // The handles are separate objects even for one element, so the comparison is made on the
  // elements they are bound to.
  EXPECT_NE(host::elementOf(first.out()), host::elementOf(second.out()));
  from_veltra const held = property(net.get(), "GeoReference");
  EXPECT_EQ(host::elementOf(held.get()), host::elementOf(second.out()));
}

// Latitude is tested first; a NaN fails either range test; the height is not checked.
TEST_F(NetworkBehaviour, SetOriginWritesOnlyAnOriginInRange) {
  // Both limits belong to the range: 90 and -180 are taken, while 90.5 and 180.5 are not. The row
  // 91, 181 breaks both ranges and reports the latitude.
  struct Row {
    Doubles given;
    std::string error;
    Doubles origin;  // read back afterwards
  } const rows[] = {
      {{90, -180, 5}, "ok", {90, -180, 5}},
      {{-90, 180, -5}, "ok", {-90, 180, -5}},
      {{0, 0, kNaN}, "ok", {0, 0, kNaN}},
      {{90.5, 0, 0}, "roadnetwork:exceptions:invalidLatitude", {1, 2, 3}},
      {{0, 180.5, 0}, "roadnetwork:exceptions:invalidLongitude", {1, 2, 3}},
      {{91, 181, 0}, "roadnetwork:exceptions:invalidLatitude", {1, 2, 3}},
      {{kNaN, 0, 0}, "roadnetwork:exceptions:invalidLatitude", {1, 2, 3}},
      {{0, kNaN, 0}, "roadnetwork:exceptions:invalidLongitude", {1, 2, 3}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.error + " " + std::to_string(row.given[0]) + " " +
                 std::to_string(row.given[1]));
    // Starts from the origin 1, 2, 3, so that a refused call can be told from one that wrote a
    // part, such as the latitude of the row 0, 180.5, 0.
    from_veltra const geo = make(hostName("GeoReference"));
    std::vector<from_veltra> start;
    for (double v : {1.0, 2.0, 3.0}) {
      start.push_back(host::num({v}));
    }
    ASSERT_EQ(call("setOrigin", geo.get(), start).errorId(), "ok");
    // Latitude, longitude and height go in as three scalar inputs, not as one vector.
    std::vector<from_veltra> in;
    for (double v : row.given) {
      in.push_back(host::num({v}));
    }
    EXPECT_EQ(call("setOrigin", geo.get(), in).errorId(), row.error);
    Doubles const read = {number(geo.get(), "LatitudeOrigin"), number(geo.get(), "LongitudeOrigin"),
                          number(geo.get(), "HeightOrigin")};
    // One accepted row has a NaN as its height, which == would call different although it was
    // stored as given.
    EXPECT_TRUE(sameBits(read, row.origin));
  }
}

// Reading the property twice has to give one and the same element, so the getter hands out the
// held sequence and not a fresh copy of the numbers.
TEST_F(NetworkBehaviour, ACentersLatitudeIsOnePrimitiveSequenceObject) {
  from_veltra const center = make(hostName("Center"));
  from_veltra const first = property(center.get(), "Latitude");
  from_veltra const second = property(center.get(), "Latitude");
  EXPECT_EQ(host::className(first.get()), "tq.kelv.PrimitiveSequence");
  EXPECT_EQ(first->dims, (Dims{1, 1}));
  EXPECT_EQ(host::elementOf(first.get()), host::elementOf(second.get()));
}

// --- Road, RoadSegment, RoadSegmentNode, Node

// A segment offered again stays once, its nodes once; of two objects only the first counts.
TEST_F(NetworkBehaviour, AddRoadSegmentKeepsEachSegmentAndNodeOnce) {
  from_veltra const road = make(hostName("Road"));
  std::vector<from_veltra> nodes = args(idsOf({1, 2}));
  ASSERT_EQ(call("createAllRoadSegmentNodes", road.get(), nodes).errorId(), "ok");
  // Segment 5 runs from 1 to 2 and segment 6 from 2 to 1, so the two share their nodes and a node
  // filed once per segment would show up as 1, 2, 2, 1.
  std::vector<from_veltra> segments = args(idsOf({5, 6}), idsOf({1, 2}), idsOf({2, 1}));
  ASSERT_EQ(call("createAllRoadSegments", road.get(), segments).errorId(), "ok");
  // Segment 5 is already in the road in the first round; the second round shows that repeating the
  // call still changes nothing, neither the members nor their order.
  for (int round = 0; round < 2; ++round) {
    std::vector<from_veltra> in = args(std::move(elementsOf(road.get(), "RoadSegments").at(0)));
    EXPECT_EQ(call("addRoadSegment", road.get(), in).errorId(), "ok");
    EXPECT_EQ(idsIn(road.get(), "RoadSegments"), (Ids{5, 6}));
    EXPECT_EQ(idsIn(road.get(), "RoadSegmentNodes"), (Ids{1, 2}));
  }

  // Both segments of the first road as one 1-by-2 array, offered to another road.
  from_veltra const other = make(hostName("Road"));
  // The collection's values call gives both segments as one object array, which a host can pass on
  // as a single input.
  from_veltra const both = property(road.get(), "RoadSegments");
  std::vector<from_veltra> in = args(std::move(call("values", both.get()).outs.front()));
  ASSERT_EQ(in[0]->dims, (Dims{1, 2}));
  EXPECT_EQ(call("addRoadSegment", other.get(), in).errorId(), "ok");
  EXPECT_EQ(idsIn(other.get(), "RoadSegments"), (Ids{5}));
  // The other road had no nodes before, so adding segment 5 also filed that segment's two ends in
  // it.
  EXPECT_EQ(idsIn(other.get(), "RoadSegmentNodes"), (Ids{1, 2}));
}

// Both node lists are read at every index of ids; an ID no node of the road has leaves that
// end unset.
TEST_F(NetworkBehaviour, CreateAllRoadSegmentsReadsItsNodeListsAtEveryIndex) {
  // The lists may be longer than ids: with one ID and two starts and ends, one segment is made and
  // the rest is ignored. A list that is too short refuses the call before the first segment
  // exists.
  struct Row {
    bool nodesFirst;
    Ids ids, starts, ends;
    std::string error;
    Ids made;
    std::vector<bool> linked;  // the end node set, per segment made
  } const rows[] = {
      {true, {1, 2}, {5}, {6, 7}, "roadnetwork:exceptions:invalidDimensionsForArguments", {}, {}},
      {true, {1, 2}, {5, 6}, {7}, "roadnetwork:exceptions:invalidDimensionsForArguments", {}, {}},
      {true, {1}, {5, 6}, {6, 7}, "ok", {1}, {true}},
      {true, {}, {}, {}, "ok", {}, {}},
      {false, {1, 2}, {5, 6}, {6, 5}, "ok", {1, 2}, {false, false}},
      {true, {1, 2}, {5, 6}, {6, 9}, "ok", {1, 2}, {true, false}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.error + " " + std::to_string(row.ids.size()) + " " +
                 std::to_string(row.nodesFirst));
    from_veltra const road = make(hostName("Road"));
    // Without this step the road has no segment nodes at all, and the segments are still made,
    // with both ends unset.
    if (row.nodesFirst) {
      std::vector<from_veltra> nodes = args(idsOf({5, 6}));
      ASSERT_EQ(call("createAllRoadSegmentNodes", road.get(), nodes).errorId(), "ok");
    }
    // Counted over the model, so that a segment created by a refused call is found even if no road
    // lists it.
    std::size_t const segments = countOf(rn::RoadSegment::metaClass());
    std::vector<from_veltra> in = args(idsOf(row.ids), idsOf(row.starts), idsOf(row.ends));
    EXPECT_EQ(call("createAllRoadSegments", road.get(), in).errorId(), row.error);
    EXPECT_EQ(idsIn(road.get(), "RoadSegments"), row.made);
    EXPECT_EQ(countOf(rn::RoadSegment::metaClass()), segments + row.made.size());
    std::vector<from_veltra> const made = elementsOf(road.get(), "RoadSegments");
    // The second bound keeps the index inside linked when more segments were made than expected;
    // the comparison above has then already failed.
    for (std::size_t i = 0; i < made.size() && i < row.linked.size(); ++i) {
      from_veltra const end = property(made[i].get(), "EndNode");
      from_veltra const start = property(made[i].get(), "StartNode");
      // An unset end is still readable: it answers a handle of class RoadSegmentNode with no
      // element behind it.
      EXPECT_EQ(host::className(start.get()), hostName("RoadSegmentNode"));
      // The starts are 5 and 6, which exist whenever the nodes were made first, so nodesFirst
      // alone decides whether this end is set.
      EXPECT_EQ(host::elementOf(start.get()) != nullptr, row.nodesFirst) << i;
      // In the last row the end IDs are 6 and 9; the road has no node 9, so the first segment has
      // its end and the second has not.
      EXPECT_EQ(host::elementOf(end.get()) != nullptr, row.linked[i]) << i;
    }
  }
}

// Each call replaces the centre line; lengths that differ keep the old one.
TEST_F(NetworkBehaviour, RoadSetGeometryReplacesTheCentreLine) {
  from_veltra const road = make(hostName("Road"));
  // The steps run in order on one road, and each refused step expects the line left by the step
  // before. The row with an empty x and one y shows that an empty list is no exception to the
  // length rule, while two empty lists clear the line.
  struct Row {
    Doubles x, y;
    std::string error;
    Doubles readX, readY;
  } const steps[] = {
      {{1, 2, 3}, {4, 5, 6}, "ok", {1, 2, 3}, {4, 5, 6}},
      {{1, 2, 3}, {1, 2}, "roadnetwork:exceptions:invalidRoadGeometry", {1, 2, 3}, {4, 5, 6}},
      {{}, {1}, "roadnetwork:exceptions:invalidRoadGeometry", {1, 2, 3}, {4, 5, 6}},
      {{7}, {8}, "ok", {7}, {8}},
      {{}, {}, "ok", {}, {}},
  };
  for (Row const& step : steps) {
    SCOPED_TRACE(step.error + " " + std::to_string(step.x.size()));
    std::vector<from_veltra> in = args(doublesOf(step.x), doublesOf(step.y));
    EXPECT_EQ(call("setGeometry", road.get(), in).errorId(), step.error);
    // Both lists are read after every step, so a call that wrote x before finding the lengths
    // unequal would be caught.
    EXPECT_EQ(valuesOf(road.get(), "CentersX"), step.readX);
    EXPECT_EQ(valuesOf(road.get(), "CentersY"), step.readY);
  }
}

// The default quiet NaN, bit for bit, for each sample of an empty heading.
TEST_F(NetworkBehaviour, AnEmptyHeadingGivesTheDefaultQuietNaNPerSample) {
  from_veltra const segment = make(hostName("RoadSegment"));
  std::vector<from_veltra> in;
  // Four equal lists of four samples, followed by the empty heading. The sample count of 4 thus
  // comes from the other lists.
  for (int i = 0; i < 4; ++i) {
    in.push_back(doublesOf({1, 2, 3, 4}));
  }
  in.push_back(doublesOf({}));
  ASSERT_EQ(call("setGeometry", segment.get(), in).errorId(), "ok");
  Doubles const headings = valuesOf(segment.get(), "Headings");
  ASSERT_EQ(headings.size(), 4u);
  for (double h : headings) {
    std::uint64_t bits = 0;
    // Copied into an integer because a NaN equals nothing, itself included. The pattern has a
    // clear sign bit, an exponent of all ones and only the top bit of the fraction set.
    std::memcpy(&bits, &h, sizeof bits);
    EXPECT_EQ(bits, 0x7FF8000000000000u);
  }
  // The third list is the height of the centres; it is stored unchanged next to the filled-in
  // headings.
  EXPECT_EQ(valuesOf(segment.get(), "CentersZ"), (Doubles{1, 2, 3, 4}));
}

// Looks up a duplicate ID, a unique one and one that is missing. The handles of the markings stay
// held, so each answer can be compared with the element it should be.
TEST_F(NetworkBehaviour, GetLaneMarkingByIDAnswersTheEarlierOrTheNullMarking) {
  from_veltra const segment = make(hostName("RoadSegment"));
  std::vector<from_veltra> markings;
  // The ID 4 is given twice on purpose: the answer has to be markings[1], the first of the two.
  for (std::uint64_t id : {3, 4, 4}) {
    host::Outcome made = call("createIntoLaneMarkings", segment.get());
    ASSERT_EQ(made.errorId(), "ok");
    set(made.out(), "ID", host::u64({id}));
    markings.push_back(std::move(made.outs.front()));
  }
  struct Row {
    std::uint64_t id;
    vxArray_tag const* expected;  // null: the null answer
  } const rows[] = {{4, markings[1].get()}, {3, markings[0].get()}, {9, nullptr}};
  // A miss is no error: it answers a 1-by-1 handle of the base class MarkingBase with no element,
  // while a hit has the class of the marking found.
  for (Row const& row : rows) {
    SCOPED_TRACE(row.id);
    std::vector<from_veltra> in = args(host::u64({row.id}));
    host::Outcome const got = call("getLaneMarkingByID", segment.get(), in);
    ASSERT_EQ(got.errorId(), "ok");
    EXPECT_EQ(got.out()->dims, (Dims{1, 1}));
    if (row.expected == nullptr) {
      EXPECT_EQ(host::className(got.out()), hostName("MarkingBase"));
      EXPECT_EQ(host::elementOf(got.out()), nullptr);
    } else {
      EXPECT_EQ(host::className(got.out()), host::className(row.expected));
      EXPECT_EQ(host::elementOf(got.out()), host::elementOf(row.expected));
    }
  }
}

// A lane maps through its own list, else inversely through the other one (bounded by that
// list's length), else to itself.
TEST_F(NetworkBehaviour, LaneIndexesMapAcrossTheNode) {
  // With the forward list 3, 1, 2, lane 1 maps forward to 3, the first entry, and lane 2 maps
  // backward to 3, the place where 2 stands. With 2, 2, 1 lane 2 stands at two places and gives 1
  // and 2. With 4, 5, 1 lane 4 gives nothing, because it is above the list's length of 3. Lane 0
  // maps to itself only while both lists are empty.
  struct Row {
    Ids forward, backward;
    char const* method;
    std::uint64_t lane;
    Ids expected;
  } const rows[] = {
      {{}, {}, "getForwardIndexes", 5, {5}},
      {{}, {}, "getBackwardIndexes", 5, {5}},
      {{}, {}, "getForwardIndexes", 0, {0}},
      {{3, 1, 2}, {}, "getForwardIndexes", 1, {3}},
      {{3, 1, 2}, {}, "getForwardIndexes", 3, {2}},
      {{3, 1, 2}, {}, "getForwardIndexes", 4, {}},
      {{3, 1, 2}, {}, "getForwardIndexes", 0, {}},
      {{3, 1, 2}, {}, "getBackwardIndexes", 2, {3}},
      {{3, 1, 2}, {}, "getBackwardIndexes", 5, {}},
      {{2, 3, 1}, {}, "getBackwardIndexes", 3, {2}},
      {{2, 3, 1}, {}, "getBackwardIndexes", 2, {1}},
      {{4, 5, 1}, {}, "getBackwardIndexes", 4, {}},
      {{2, 2, 1}, {}, "getBackwardIndexes", 2, {1, 2}},
      {{}, {2, 1}, "getForwardIndexes", 1, {2}},
      {{7}, {8}, "getBackwardIndexes", 1, {8}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + std::to_string(row.lane) + " of " +
                 std::to_string(row.forward.size()) + "/" + std::to_string(row.backward.size()));
    // A new node for each row. Both lists are set even when empty, so each row states the node's
    // whole mapping.
    from_veltra const node = make(hostName("RoadSegmentNode"));
    std::vector<from_veltra> forward, backward, lane;
    forward.push_back(idsOf(row.forward));
    backward.push_back(idsOf(row.backward));
    lane.push_back(host::u64({row.lane}));
    ASSERT_EQ(call("setForwardIndexes", node.get(), forward).errorId(), "ok");
    ASSERT_EQ(call("setBackwardIndexes", node.get(), backward).errorId(), "ok");
    host::Outcome const got = call(row.method, node.get(), lane);
    ASSERT_EQ(got.errorId(), "ok");
    EXPECT_EQ(host::className(got.out()), "uint64");
    // A column with one row per lane found; no lane gives 0-by-1.
    EXPECT_EQ(got.out()->dims, (Dims{row.expected.size(), 1}));
    EXPECT_EQ(host::u64s(got.out()), row.expected);
  }
}

// Only three values are a position; a refused one leaves position and indicator.
TEST_F(NetworkBehaviour, SetPositionTakesExactlyThreeValues) {
  // Nine values are refused as well, so being a multiple of three is not enough.
  struct Row {
    Doubles given;
    std::string error;
  } const rows[] = {
      {{1, 2}, "roadnetwork:exceptions:invalidPositionVector"},
      {{1, 2, 3, 4}, "roadnetwork:exceptions:invalidPositionVector"},
      {{}, "roadnetwork:exceptions:invalidPositionVector"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "roadnetwork:exceptions:invalidPositionVector"},
      {{1, 2, 3}, "ok"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.given.size());
    from_veltra const node = make(hostName("Node"));
    // Read before anything is set: a new node answers a column of three zeros and not an empty
    // array.
    host::Outcome const position = call("getPosition", node.get());
    ASSERT_EQ(position.errorId(), "ok");
    EXPECT_EQ(host::className(position.out()), "double");
    EXPECT_EQ(position.out()->dims, (Dims{3, 1}));
    EXPECT_EQ(host::doubles(position.out()), (Doubles{0, 0, 0}));
    std::vector<from_veltra> in = args(doublesOf(row.given));
    EXPECT_EQ(call("setPosition", node.get(), in).errorId(), row.error);
    bool const taken = row.error == "ok";
    EXPECT_EQ(host::doubles(call("getPosition", node.get()).out()),
              (taken ? row.given : Doubles{0, 0, 0}));
    // The zeros of an unset position look like a real position at the origin; hasPosition is what
    // tells the two apart.
    EXPECT_EQ(host::doubles(call("hasPosition", node.get()).out()), (Doubles{taken ? 1.0 : 0.0}));
    // The accepted row is 1, 2, 3, so its third value has to arrive in PositionZ.
    EXPECT_EQ(number(node.get(), "PositionZ"), taken ? 3 : 0);
  }
}

// --- BackingStoreManager, MapMatching, Object

// Results in result order, a repeated ID's element twice, none an empty array of the class.
TEST_F(NetworkBehaviour, LookUpsAnswerTheirElementsInOrder) {
  // Held for the whole test, as is the store. The store is not given the network; it finds the
  // elements through the model both belong to.
  from_veltra const net = network();
  from_veltra const store = make(hostName("BackingStoreManager"));
  struct Row {
    char const* method;
    // Two pairs of lower and upper limits. The box from -u to u holds only node 1 at the origin,
    // since node 2 lies at 8u. Roads 10 and 11 touch node 1 and are found, road 12 runs between 2
    // and 3 and is not.
    std::vector<double> box;  // empty: the IDs are the input
    Ids ids;
    std::string cls;  // of the empty array, or of each element's object
    Ids found;        // the IDs of the results, in order
  } const rows[] = {
      {"findNodeByIDs", {}, {}, hostName("Node"), {}},
      {"findNodeByIDs", {}, {99}, hostName("Node"), {}},
      {"findNodeByIDs", {}, {2}, hostName("Node"), {2}},
      {"findNodeByIDs", {}, {2, 99, 2}, hostName("Node"), {2, 2}},
      {"findRoadByIDs", {}, {12, 10}, hostName("Road"), {12, 10}},
      {"findRoadsByNodeLocation", {1, 2, 1, 2}, {}, hostName("Road"), {}},
      {"findNodesByLocation", {1, 2, 1, 2}, {}, hostName("Node"), {}},
      {"findRoadsByNodeLocation", {-u, u, -u, u}, {}, hostName("Road"), {10, 11}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + std::to_string(row.found.size()));
    std::vector<from_veltra> in;
    // An empty box chooses the ID form with one array input; otherwise each of the four limits
    // becomes a scalar input of its own.
    if (row.box.empty()) {
      in.push_back(idsOf(row.ids));
    }
    for (double v : row.box) {
      in.push_back(host::num({v}));
    }
    host::Outcome const got = call(row.method, store.get(), in);
    ASSERT_EQ(got.errorId(), "ok");
    EXPECT_EQ(host::className(got.out()), row.cls);
    // A miss still gives an array of the element class, so a caller can read its class and count
    // without a special case.
    if (row.found.empty()) {
      EXPECT_EQ(vxGetElementCount(got.out()), 0u);
    } else {
      // Element results lie in a row, 1-by-n, unlike the ID lists, which are columns.
      EXPECT_EQ(got.out()->dims, (Dims{1, row.found.size()}));
    }
    // The IDs as the host reads them from each element's object.
    Ids found;
    for (std::size_t k = 1; k <= vxGetElementCount(got.out()); ++k) {
      // The result is an object array and not a collection object, so its elements are taken
      // through the session, counted from 1.
      host::Outcome const one = session->element(got.out(), k);
      ASSERT_EQ(one.errorId(), "ok");
      EXPECT_EQ(host::className(one.out()), row.cls);
      found.push_back(host::u64s(property(one.out(), "ID").get()).at(0));
    }
    // The order follows the request: 12, 10 comes back as 12, 10, and in 2, 99, 2 the unknown ID
    // is left out without leaving a gap.
    EXPECT_EQ(found, row.found);
  }
  // The variant that answers IDs instead of objects. Its box holds no node, which gives an empty
  // uint64 column.
  host::Outcome const ids = call("findRoadIDsByNodeLocation", store.get(), [] {
    std::vector<from_veltra> box;
    for (double v : {1.0, 2.0, 1.0, 2.0}) {
      box.push_back(host::num({v}));
    }
    return box;
  }());
  ASSERT_EQ(ids.errorId(), "ok");
  EXPECT_EQ(host::className(ids.out()), "uint64");
  EXPECT_EQ(ids.out()->dims, (Dims{0, 1}));
}

// Writing a value the property already has must not reach the model's transactions. The journal of
// events shows this, where reading the value back could not.
TEST_F(NetworkBehaviour, AnEqualDatabaseNameOpensNoTransaction) {
  from_veltra const store = make(hostName("BackingStoreManager"));
  from_veltra const name = property(store.get(), "DatabaseName");
  EXPECT_EQ(host::className(name.get()), "char");
  EXPECT_EQ(host::text(name.get()), u"");
  // The rows depend on each other: each write is compared with the name left by the row before.
  // The first empty name equals the initial one and opens nothing, while the last one replaces db
  // and opens a transaction.
  struct Row {
    char16_t const* written;
    std::size_t transactions;
  } const rows[] = {{u"", 0}, {u"db", 1}, {u"db", 0}, {u"", 1}};
  for (Row const& row : rows) {
    SCOPED_TRACE(std::u16string(row.written).size());
    // Cleared right before the write, so the count covers this one call and not the creation of
    // the store or the reads of earlier rows.
    probe::journal().clear();
    set(store.get(), "DatabaseName", host::str(row.written));
    EXPECT_EQ(probe::journal().count(probe::Ev::TxBegin), row.transactions);
    EXPECT_EQ(host::text(property(store.get(), "DatabaseName").get()), row.written);
  }
}

// The name goes to the data source as it is; its failure reaches the host unchanged.
TEST_F(NetworkBehaviour, AttachingPassesTheDataSourcesFailureOn) {
  for (char const* method : {"attachAndSyncWithDataStore", "attachAndSyncWithModelAndDatasource"}) {
    SCOPED_TRACE(method);
    // A store of its own for each method, so the attachment made at the end of one round does not
    // meet the next.
    from_veltra const store = make(hostName("BackingStoreManager"));
    std::vector<from_veltra> in = args(host::str(u"db"));
    // Counted before the failing call, so that anything it created and left behind would show
    // afterwards.
    std::size_t const elements = countOf(tq::kelv::ModelElement::metaClass());
    host::Outcome failed;
    {
      // The fault lasts until the end of this block. The second attempt below runs without it,
      // with the same store and the same name.
      probe::ScopedFault const fault(probe::Point::DataSourceCreate, 1);
      failed = call(method, store.get(), in);
    }
    EXPECT_EQ(failed.errorId(), "std:injected fault");
    EXPECT_TRUE(failed.outs.empty());
    EXPECT_EQ(countOf(tq::kelv::ModelElement::metaClass()), elements);
    // Nothing was left attached: the same call then attaches.
    EXPECT_EQ(call(method, store.get(), in).errorId(), "ok");
  }
}

// The longitudes decide how many distances there are. Latitudes beyond that number are ignored,
// while a missing one refuses the call.
TEST_F(NetworkBehaviour, GreatCircleDistancesReadALatitudeAtEveryLongitude) {
  from_veltra const matching = make(hostName("MapMatching"));
  struct Row {
    Doubles longitude, latitude;
    std::string error;
    std::size_t count;
  } const rows[] = {
      {{1, 2}, {1}, "roadnetwork:exceptions:invalidDimensionsForArguments", 0},
      {{1}, {}, "roadnetwork:exceptions:invalidDimensionsForArguments", 0},
      {{}, {}, "ok", 0},
      {{}, {1, 2}, "ok", 0},
      {{1, 2}, {1, 2, 3}, "ok", 2},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.error + " " + std::to_string(row.longitude.size()) + "/" +
                 std::to_string(row.latitude.size()));
    // The longitude comes before the latitude, for the start point as well as for the lists.
    host::Outcome const got = call("approxGreatCircleDistance", matching.get(),
                                   args(host::num({0}), host::num({0}), doublesOf(row.longitude),
                                        doublesOf(row.latitude), host::num({0}), host::num({0})));
    EXPECT_EQ(got.errorId(), row.error);
    if (row.error == "ok") {
      EXPECT_EQ(host::className(got.out()), "double");
      // One row per longitude: two longitudes with three latitudes give a 2-by-1 column.
      EXPECT_EQ(got.out()->dims, (Dims{row.count, 1}));
    } else {
      EXPECT_TRUE(got.outs.empty());
    }
  }
  // The cosine is of the latitude: one degree east at 60 degrees north is half a degree north.
  std::vector<from_veltra> in;
  // From longitude 0, latitude 60 to longitude 1, latitude 60. The cosine of 60 degrees is 0.5, so
  // the degree of longitude counts half.
  for (Doubles const& v : std::vector<Doubles>{{0}, {60}, {1}, {60}, {0}, {0}}) {
    in.push_back(doublesOf(v));
  }
  host::Outcome const east = call("approxGreatCircleDistance", matching.get(), in);
  // Reuses the inputs and replaces only the target, now half a degree north of the same start.
  in[2] = doublesOf({0});
  in[3] = doublesOf({60.5});
  host::Outcome const north = call("approxGreatCircleDistance", matching.get(), in);
  ASSERT_EQ(east.errorId(), "ok");
  ASSERT_EQ(north.errorId(), "ok");
  // The tolerance is a thousandth of the distance, since the two paths agree only nearly. A cosine
  // taken of the longitude would be close to 1 and make the eastward distance about twice as long.
  EXPECT_NEAR(host::doubles(east.out()).at(0), host::doubles(north.out()).at(0),
              1e-3 * host::doubles(north.out()).at(0));
}

// Refusals come before the results are reset: the earlier results stay.
TEST_F(NetworkBehaviour, MatchingRefusesBeforeTheReset) {
  // The first row has valid lists and fails only for want of a manager. The third has neither and
  // reports the dimensions, so the lists are tested before the manager is looked for.
  struct Row {
    bool manager;
    Doubles latitude, longitude;
    std::string error;
  } const rows[] = {
      {false, {0}, {0}, "tqk:messages:InvalidValue"},
      {true, {}, {1}, "roadnetwork:exceptions:invalidDimensionsForArguments"},
      {false, {}, {1}, "roadnetwork:exceptions:invalidDimensionsForArguments"},
      {true, {1, 2}, {1}, "roadnetwork:exceptions:invalidDimensionsForArguments"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.error + " " + std::to_string(row.manager));
    // Without this the manager made for one row would still be in the model for the next and would
    // change its outcome.
    SetUp();  // a model of its own per row
    if (row.manager) {
      (void)make(hostName("BackingStoreManager"));
    }
    from_veltra const matching = make(hostName("MapMatching"));
    from_veltra const found = property(matching.get(), "FoundRoadIDs");
    // Stands in for an earlier result: the ID 7 is put in through the collection itself, so no
    // successful match is needed first.
    ASSERT_EQ(call("add", found.get(), args(host::num({7}))).errorId(), "ok");
    host::Outcome const done = call(
        "findRoadsByNodeProximityInDeg", matching.get(),
        args(doublesOf(row.latitude), doublesOf(row.longitude), host::num({1}), host::num({1})));
    EXPECT_EQ(done.errorId(), row.error);
    // Still exactly the 7, so the refused call neither cleared the list nor added to it.
    EXPECT_EQ(valuesOf(matching.get(), "FoundRoadIDs"), Doubles{7});
  }
}

// The metre form scales the trace, the radius and the buffer by the same factor.
TEST_F(NetworkBehaviour, MetresMatchAsDegrees) {
  from_veltra const net = network();
  (void)make(hostName("BackingStoreManager"));
  // Road 10 gets its segment from 0 to 8u and road 12 from 8u to 16u, so the two meet at 8u
  // without overlapping. Road 11 joins the same nodes as road 10 but has no segment, and it is not
  // among the results.
  oneSegment(roadOf(net.get(), 10).get(), 0);
  oneSegment(roadOf(net.get(), 12).get(), 8 * u);
  // The first point lies along road 10, the other two along road 12. All are u/8 off the axis, on
  // either side, well inside the search radius of u/2.
  Doubles const lon = {2 * u, 10 * u, 12 * u}, lat = {u / 8, u / 8, -u / 8};
  // Metres per degree. The lambda multiplies every length by it for the metre form and by 1 for
  // the degree form.
  double const metres = 111319;
  auto match = [&](char const* method, double scale) {
    // A new matching object for each run, so the second result cannot be left over from the first.
    from_veltra const matching = make(hostName("MapMatching"));
    Doubles la, lo;
    for (std::size_t i = 0; i < lat.size(); ++i) {
      la.push_back(lat[i] * scale);
      lo.push_back(lon[i] * scale);
    }
    std::vector<from_veltra> in =
        args(doublesOf(la), doublesOf(lo), host::num({u / 2 * scale}), host::num({8 * u * scale}));
    EXPECT_EQ(call(method, matching.get(), in).errorId(), "ok") << method;
    return valuesOf(matching.get(), "FoundRoadIDs");
  };
  Doubles const degrees = match("findRoadsByNodeProximityInDeg", 1);
  // One road per trace point in trace order, so road 12 appears twice.
  EXPECT_EQ(degrees, (Doubles{10, 12, 12}));
  EXPECT_EQ(match("findRoadsByNodeProximityInM", metres), degrees);
}

// Element collections of a proxy are refused; primitive ones are read as they are.
TEST_F(NetworkBehaviour, AProxysCandidateCentersAreRefusedItsFoundRoadIDsAreNot) {
  from_veltra const matching = make(hostName("MapMatching"));
  // The conversion is done on the native element behind the host's handle, so the handle the host
  // holds now refers to a proxy.
  static_cast<tq::kelv::ModelElement::Impl*>(boundTo(matching.get()))
      ->convertToProxy(tq::kelv::ProxyId{tq::kelv::ElementId{u"", u"nowhere"}, {}});
  host::Outcome const centres = session->getProperty(matching.get(), "CandidateCenters");
  EXPECT_EQ(centres.errorId(), "tqk:messages:CannotModifyProxy");
  // The refusal leaves no output, not even an empty collection.
  EXPECT_TRUE(centres.outs.empty());
  host::Outcome const found = session->getProperty(matching.get(), "FoundRoadIDs");
  ASSERT_EQ(found.errorId(), "ok");
  EXPECT_EQ(host::className(found.out()), "tq.kelv.PrimitiveSequence");
}

// A network, a node and a road made proxies refuse every method that would create or file an
// element in them, before anything exists, also inside a caller's transaction that goes on
// and commits: nothing is left where no getter reaches it.
TEST_F(NetworkBehaviour, AProxyOwnerCreatesAndFilesNothing) {
  struct Row {
    char const* owner;
    char const* method;
    // A function and not a ready list, because the inputs must be made in the model that SetUp
    // creates for the row, after that call.
    std::function<std::vector<from_veltra>(NetworkBehaviour&)> inputs;
  };
  auto const node = [](NetworkBehaviour& t, std::uint64_t id) {
    from_veltra n = t.make(hostName("Node"));
    t.set(n.get(), "ID", host::u64({id}));
    return n;
  };
  // The segment has both ends set, so the refusal can come from the proxy owner and not from
  // missing nodes.
  auto const segment = [](NetworkBehaviour& t) {
    from_veltra s = t.make(hostName("RoadSegment"));
    t.set(s.get(), "StartNode", t.make(hostName("RoadSegmentNode")));
    t.set(s.get(), "EndNode", t.make(hostName("RoadSegmentNode")));
    return args(std::move(s));
  };
  Row const rows[] = {
      {"RoadNetwork", "createAllNodes",
       [](NetworkBehaviour&) {
         // The arguments are complete, with two names and 2 * 3 position values for two IDs, so
         // the dimension checks have nothing to refuse.
         return args(idsOf({8, 9}), namesOf(2), doublesOf({1, 1, 0, 2, 2, 0}));
       }},
      {"RoadNetwork", "createAllRoads",
       [](NetworkBehaviour&) {
         // The nodes 31 and 32 do not exist in the row's model, yet the expected error is the one
         // for the proxy.
         return args(idsOf({11}), namesOf(1), doublesOf({1}), doublesOf({3}), idsOf({31}),
                     idsOf({32}));
       }},
      {"RoadNetwork", "addRoad",
       [&](NetworkBehaviour& t) {
         from_veltra road = t.make(hostName("Road"));
         t.set(road.get(), "ID", host::u64({30}));
         t.set(road.get(), "StartNode", node(t, 31));
         t.set(road.get(), "EndNode", node(t, 32));
         return args(std::move(road));
       }},
      {"RoadNetwork", "addNode", [&](NetworkBehaviour& t) { return args(node(t, 35)); }},
      {"RoadNetwork", "addObject",
       [](NetworkBehaviour& t) { return args(t.make(hostName("Object"))); }},
      {"Node", "addRoadSegment", segment},
      {"Road", "addRoadSegment", segment},
      {"Road", "createAllRoadSegmentNodes",
       [](NetworkBehaviour&) {
         // The segment nodes are plain IDs, so the method would have to create them itself; the
         // model's size shows whether it did.
         return args(idsOf({3, 4}));
       }},
      {"Road", "createAllRoadSegments",
       [](NetworkBehaviour&) { return args(idsOf({6}), idsOf({1}), idsOf({2})); }},
  };
  for (Row const& row : rows) {
    // Each row runs alone and then inside an open transaction. In the second case an element made
    // before the refusal would not be undone by the call and would be committed with the rest.
    for (bool const inCaller : {false, true}) {
      SCOPED_TRACE(std::string(row.owner) + " " + row.method +
                   (inCaller ? " in a transaction" : ""));
      SetUp();  // a model of its own per row
      from_veltra const owner = make(hostName(row.owner));
      // Kept as a plain pointer for the container check at the end; the owner's handle stays held
      // until then.
      auto* const proxy = static_cast<tq::kelv::ModelElement::Impl*>(boundTo(owner.get()));
      proxy->convertToProxy(tq::kelv::ProxyId{tq::kelv::ElementId{u"", u"nowhere"}, {}});
      std::vector<from_veltra> const in = row.inputs(*this);
      // Counted after the inputs were made, so nodes, roads or segments offered to the method are
      // not taken for its own.
      std::size_t const before = modelImpl()->size();
      host::Outcome done;
      {
        // Optional, so that the transaction exists only in the second case. The block ends it
        // before the checks, which then look at committed state.
        std::optional<tq::kelv::Transaction> outer;
        if (inCaller) {
          outer.emplace(modelImpl()->beginTransaction(false));
        }
        done = call(row.method, owner.get(), in);
        if (outer) {
          // Commits in spite of the failed call, as a caller does who handles the error and goes
          // on.
          outer->commit(tq::kelv::optional<tq::kelv::Value>());
        }
      }
      EXPECT_EQ(done.errorId(), "tqk:messages:CannotModifyProxy");
      EXPECT_TRUE(done.outs.empty());
      EXPECT_EQ(modelImpl()->size(), before);
      // Goes through the model's elements directly instead of the owner's getters, so an element
      // filed in the proxy is found even where no property would list it.
      for (tq::kelv::ModelElement const& e : modelImpl()->getElements()) {
        EXPECT_NE(e.impl()->basicContainer(), proxy);
      }
    }
  }
}

// What a new element reads without initial values.
TEST_F(NetworkBehaviour, NewElementsReadTheModelsDefaults) {
  // The expected value is a double for every kind of property: enumerations and the logical are
  // compared by their number. The direction 3 is Both.
  struct Row {
    char const* cls;
    char const* property;
    std::string outClass;
    double value;
  } const rows[] = {
      {"Object", "Type", hostName("ObjectType"), 1},
      {"Object", "Length", "double", 4.7},
      {"Object", "Width", "double", 1.8},
      {"Object", "Height", "double", 1.4},
      {"Object", "Roll", "double", 0},
      {"Object", "Pitch", "double", 0},
      {"Object", "Yaw", "double", 0},
      {"Road", "Direction", hostName("DirectionOfTravel"), 3},
      {"Road", "Weight", "double", 1},
      {"MapMatching", "DoTrimming", "logical", 1},
      {"GeoReference", "HeightOrigin", "double", 0},
  };
  for (Row const& row : rows) {
    std::string const where = std::string(row.cls) + "." + row.property;
    from_veltra const object = make(hostName(row.cls));
    from_veltra const read = property(object.get(), row.property);
    EXPECT_EQ(host::className(read.get()), row.outClass) << where;
    EXPECT_EQ(read->dims, (Dims{1, 1})) << where;
    // rfind from position 0 tests for a prefix. The enumeration classes start with driving and are
    // read as int32; double and logical values are read as doubles, so true becomes 1.
    double const got = row.outClass.rfind("driving", 0) == 0 ? host::int32s(read.get()).at(0)
                                                             : host::doubles(read.get()).at(0);
    // Exact equality is right for 4.7 too, since the stored default and the literal here are the
    // same double.
    EXPECT_EQ(got, row.value) << where;
  }
}

// The number of values is checked but not their range: -1, 7, 7 is taken as a colour.
TEST_F(NetworkBehaviour, SetColorTakesExactlyThreeValues) {
  from_veltra const object = make(hostName("Object"));
  // The steps share one object, so each refused list of 2, 4 or 0 values has to leave the 0.5,
  // 0.5, 0.5 of the first step.
  struct Row {
    Doubles given;
    std::string error;
    Doubles color;  // read back afterwards
  } const steps[] = {
      {{0.5, 0.5, 0.5}, "ok", {0.5, 0.5, 0.5}},
      {{1, 2}, "roadnetwork:exceptions:invalidColor", {0.5, 0.5, 0.5}},
      {{1, 2, 3, 4}, "roadnetwork:exceptions:invalidColor", {0.5, 0.5, 0.5}},
      {{}, "roadnetwork:exceptions:invalidColor", {0.5, 0.5, 0.5}},
      {{-1, 7, 7}, "ok", {-1, 7, 7}},
  };
  for (Row const& step : steps) {
    SCOPED_TRACE(step.given.size());
    std::vector<from_veltra> in = args(doublesOf(step.given));
    EXPECT_EQ(call("setColor", object.get(), in).errorId(), step.error);
    EXPECT_EQ(valuesOf(object.get(), "Color"), step.color);
  }
}

// An ObjectType object's value is stored; a plain number the host does not convert.
TEST_F(NetworkBehaviour, TypeStoresTheValueOfItsEnumerationObject) {
  from_veltra const object = make(hostName("Object"));
  // Keeps the number 3 alive while the session builds the enumeration object from it.
  std::vector<from_veltra> three = args(host::num({3}));
  host::Outcome const truck = session->construct(hostName("ObjectType"), {three[0].get()});
  ASSERT_EQ(truck.errorId(), "ok");
  // Confirms through the object's own method that 3 stands for Truck before it is stored.
  EXPECT_EQ(host::text(call("getLiteral", truck.out()).out()), u"Truck");
  ASSERT_EQ(session->setProperty(object.get(), "Type", truck.out()).errorId(), "ok");
  from_veltra const read = property(object.get(), "Type");
  EXPECT_EQ(host::className(read.get()), hostName("ObjectType"));
  EXPECT_EQ(host::int32s(read.get()), std::vector<std::int32_t>{3});
  // The number 5 is passed without building an ObjectType from it, and the setter refuses to cast
  // it.
  from_veltra const number = host::num({5});
  EXPECT_EQ(session->setProperty(object.get(), "Type", number.get()).errorId(),
            "tqk:messages:CannotCastIncompatibleTypes");
  // The refused write leaves the Truck stored before it.
  EXPECT_EQ(host::int32s(property(object.get(), "Type").get()), std::vector<std::int32_t>{3});
}

// A result of one element is a 1-by-1 array of its class.
TEST_F(NetworkBehaviour, OneHitIsAnArrayOfItsClass) {
  from_veltra const net = network();
  from_veltra const store = make(hostName("BackingStoreManager"));
  // Node 2 exists once in the network, so the result has exactly one element.
  std::vector<from_veltra> in = args(idsOf({2}));
  host::Outcome const got = call("findNodeByIDs", store.get(), in);
  ASSERT_EQ(got.errorId(), "ok");
  EXPECT_EQ(host::className(got.out()), hostName("Node"));
  // A single hit has the same class as a longer result, and its row of length 1 is 1-by-1, so
  // callers can treat all lengths alike.
  EXPECT_EQ(got.out()->dims, (Dims{1, 1}));
}

}  // namespace
