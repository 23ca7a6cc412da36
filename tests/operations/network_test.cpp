// The node's position and segment operations, and the network's membership, bulk creation
// and topology operations, on small networks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <roadnetwork/model.hpp>
#include <sstream>
#include <string>
#include <tq/kelv/model_impl.hpp>
#include <vector>

#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>

#include "support.hpp"

namespace {

using namespace model_test;

namespace rx = roadnetwork::exceptions;
using Ids = std::vector<unsigned long>;
using Names = std::vector<std::u16string>;
using Doubles = std::vector<double>;

// Both constants serve the test of directions that have no 32-bit value, where a conversion to an
// integer has nothing to yield.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A model with one network. Road ends are cleared at the end, as they hold their nodes and
// the nodes hold them.
struct World {
  World() { (void)M(); }
  // Roads are collected from the network before it is destroyed, since afterwards its map no
  // longer leads to them. A road that came from road() and was then added stands in the list
  // twice, and its ends are simply set to null twice.
  ~World() {
    for (auto const& entry : net->getRoads()) {
      loose.push_back(entry.second);
    }
    for (Road const& road : loose) {
      // A test may have destroyed a road itself; such a handle reads as false and is skipped
      // instead of being written to.
      if (road) {
        road->basicSetStartNode(Node());
        road->basicSetEndNode(Node());
      }
    }
    net->destroy();
  }
  Node node(unsigned long id) {
    // The node belongs to the model but not to the network; addNode or addRoad has to put it
    // there.
    Node n = Node::create(model, {});
    n->setID(id);
    return n;
  }
  // A road that is not yet in the network, from `from` to `to` (null: no end).
  Road road(unsigned long id, Node const& from, Node const& to,
            DirectionOfTravel direction = DirectionOfTravel::Both) {
    Road r = Road::create(model, {});
    // Noted before the setters run, so the destructor can clear the ends even if the test never
    // adds the road or adding it is refused.
    loose.push_back(r);
    r->setID(id);
    r->setDirection(direction);
    r->setStartNode(from);
    r->setEndNode(to);
    return r;
  }
  Ids nodeIds() const { return keys(net->getNodes()); }
  Ids roadIds() const { return keys(net->getRoads()); }
  // Works on nodes, roads and objects alike, as it needs just the key of each entry. Tests compare
  // the result as a list, so the order of iteration counts too.
  template <class C>
  static Ids keys(C const& map) {
    Ids ids;
    for (auto const& entry : map) {
      ids.push_back(entry.first);
    }
    return ids;
  }
  // Nodes 1 … n, each at (id, 2 id, 0).
  void nodes(unsigned long n) {
    Ids ids;
    Names names;
    Doubles positions;
    for (unsigned long id = 1; id <= n; ++id) {
      ids.push_back(id);
      names.push_back(u"n");
      // Positions form one flat array with three values per node: nodes(2) passes {1, 2, 0, 2, 4,
      // 0}.
      positions.insert(positions.end(), {double(id), 2.0 * double(id), 0.0});
    }
    net->createAllNodes(ids, names, positions);
  }
  // Names and weights are sized from the ids, so these two always match; the lengths of dot, from
  // and to are up to the caller. Directions travel as numbers, where 1 is Forward, 2 Backward and
  // 3 Both.
  void roads(Ids const& ids, Doubles const& dot, Ids const& from, Ids const& to) {
    net->createAllRoads(ids, Names(ids.size(), u"r"), Doubles(ids.size(), 1.0), dot, from, to);
  }
  // The id must be that of a node in the network, because the looked-up handle is dereferenced at
  // once.
  std::size_t outgoing(unsigned long id) const {
    return net->getNodes()[id]->getOutgoingRoads().size();
  }
  std::size_t incoming(unsigned long id) const {
    return net->getNodes()[id]->getIncomingRoads().size();
  }

  // The model has to be declared before the network: members are initialised in order of
  // declaration, and the network is created in this model.
  kelv::Model model = kelv::Model::create(u"network");
  RoadNetwork net = RoadNetwork::create(model, {});
  std::vector<Road> loose;
};

// --- Node

TEST(NodePosition, FreshNodeHasNoPositionAndReadsZeros) {
  World w;
  Node const n = w.node(1);
  EXPECT_FALSE(n->hasPosition());
  EXPECT_EQ(n->getPosition(), (Doubles{0, 0, 0}));
  n->setPosition({1.5, -2, 3});
  EXPECT_TRUE(n->hasPosition());
  EXPECT_EQ(n->getPosition(), (Doubles{1.5, -2, 3}));
  // A node placed at the origin reads the same zeros as one never placed, so hasPosition is what
  // tells the two apart.
  Node const origin = w.node(2);
  origin->setPosition({0, 0, 0});
  EXPECT_TRUE(origin->hasPosition());
}

TEST(NodePosition, OtherThanThreeValuesAreRefusedAndChangeNothing) {
  // Both starting states matter: a refused vector must neither give a fresh node a position nor
  // disturb {7, 8, 9}.
  for (bool const placed : {false, true}) {
    for (Doubles const& given : {Doubles{}, Doubles{1, 2}, Doubles{1, 2, 3, 4}}) {
      SCOPED_TRACE(given.size());
      World w;
      Node const n = w.node(1);
      if (placed) {
        n->setPosition({7, 8, 9});
      }
      Doubles const before = n->getPosition();
      expectRaises<rx::invalidPositionVector>([&] { n->setPosition(given); });
      EXPECT_EQ(n->getPosition(), before);
      EXPECT_EQ(n->hasPosition(), placed);
    }
  }
}

TEST(NodePosition, IsWrittenOutsideAnyTransaction) {
  World w;
  Node const n = w.node(1);
  // Opened after the node is made, so the counts below cover the position write and not the
  // creation.
  JournalScope const scope;
  n->setPosition({1, 2, 3});
  EXPECT_EQ(journal().count(Ev::TxBegin), 0u);
  EXPECT_TRUE(modified().empty());
  {
    // An abandoned transaction around it does not restore the old position.
    kelv::Transaction tx = w.model->beginTransaction(false);
    // The transaction is not committed, so it is abandoned when the block ends, and the new
    // position still stands afterwards.
    n->setPosition({4, 5, 6});
  }
  EXPECT_EQ(n->getPosition(), (Doubles{4, 5, 6}));
}

TEST(NodeSegments, SegmentWithoutBothNodesIsRefused) {
  World w;
  Node const n = w.node(1);
  RoadSegmentNode const a = RoadSegmentNode::create(w.model, {});
  RoadSegmentNode const b = RoadSegmentNode::create(w.model, {});
  RoadSegment const onlyStart = RoadSegment::create(w.model, {});
  onlyStart->setStartNode(a);
  RoadSegment const onlyEnd = RoadSegment::create(w.model, {});
  onlyEnd->setEndNode(b);
  // The four rows are a null segment, one with no ends, one with a start only and one with an end
  // only.
  for (RoadSegment const& s :
       {RoadSegment(), RoadSegment::create(w.model, {}), onlyStart, onlyEnd}) {
    expectRaises<rx::invalidRoadSegmentNodes>([&] { n->addRoadSegment(s); });
    EXPECT_EQ(n->getRoadSegments().size(), 0u);
  }
  // The World destructor clears the ends of roads, not of segments, so a test that gives a segment
  // its nodes has to clear them itself.
  onlyStart->basicSetStartNode(RoadSegmentNode());
  onlyEnd->basicSetEndNode(RoadSegmentNode());
}

TEST(NodeSegments, SameSegmentIsAppendedOnce) {
  World w;
  Node const n = w.node(1);
  RoadSegment const s = RoadSegment::create(w.model, {});
  s->setStartNode(RoadSegmentNode::create(w.model, {}));
  s->setEndNode(RoadSegmentNode::create(w.model, {}));
  n->addRoadSegment(s);
  // Adding the same segment again is neither an error nor a second entry.
  n->addRoadSegment(s);
  EXPECT_EQ(entries(n->getRoadSegments()), Elements{s});
  s->basicSetStartNode(RoadSegmentNode());
  s->basicSetEndNode(RoadSegmentNode());
}

// The node becomes the segment's container; the road that held it keeps it.
TEST(NodeSegments, TheRoadKeepsASegmentItsNodeTakes) {
  World w;
  Node const n = w.node(1);
  Road const r = w.road(10, n, n);
  RoadSegment const s = RoadSegment::create(w.model, {});
  s->setStartNode(RoadSegmentNode::create(w.model, {}));
  s->setEndNode(RoadSegmentNode::create(w.model, {}));
  // The segment is filed in the road's own list first, so that the node then takes one that
  // already has a place.
  r->getRoadSegmentsMutable().add(s);
  n->addRoadSegment(s);
  EXPECT_EQ(entries(r->getRoadSegments()), Elements{s});
  EXPECT_EQ(entries(n->getRoadSegments()), Elements{s});
  EXPECT_EQ(s->container(), n);
  s->basicSetStartNode(RoadSegmentNode());
  s->basicSetEndNode(RoadSegmentNode());
}

// --- Bulk creation

TEST(CreateAllNodes, MismatchedArraysCreateNothing) {
  World w;
  // Two ids come with one name, so this call is refused whatever the positions are.
  expectRaises<rx::invalidDimensionsForArguments>([&] {
    w.net->createAllNodes({1, 2}, {u"a"}, {1, 2, 3, 4, 5});
  });
  // Caught by hand because the arguments of the error are examined. Names now match the ids, which
  // leaves the positions at fault: two ids need 2 * 3 = 6 values and five are given. The factor 3
  // is reported as the middle argument.
  try {
    w.net->createAllNodes({1, 2}, {u"a", u"b"}, {1, 2, 3, 4, 5});
    ADD_FAILURE() << "no error";
  } catch (ErrorOf<rx::invalidDimensionsForArgumentsFactor> const& error) {
    EXPECT_EQ(error.GetBaseMsgIDObj().arguments,
              (std::vector<resource_core::MessageArgument>{std::string("position"), 3L,
                                                           std::string("ids")}));
  }
  EXPECT_TRUE(w.nodeIds().empty());
}

TEST(CreateAllNodes, MakesNamedPositionedNodesWithTheirOwnUuids) {
  World w;
  // Each node takes the next three values: node 7 gets 1, 2, 3 and node 8 gets 4, 5, 6.
  w.net->createAllNodes({7, 8}, {u"a", u"b"}, {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(w.nodeIds(), (Ids{7, 8}));
  Node const a = w.net->getNodes()[7];
  Node const b = w.net->getNodes()[8];
  EXPECT_EQ(a->getName(), u"a");
  EXPECT_EQ(b->getName(), u"b");
  EXPECT_EQ(a->getPosition(), (Doubles{1, 2, 3}));
  EXPECT_EQ(b->getPosition(), (Doubles{4, 5, 6}));
  EXPECT_TRUE(a->hasPosition() && b->hasPosition());
  EXPECT_FALSE(a->getUuid().is_nil());
  EXPECT_NE(a->getUuid(), b->getUuid());
}

TEST(CreateAllNodes, TakenIdentifierIsRefusedBeforeTheNodeExists) {
  World w;
  JournalScope const scope;
  // The third id repeats the first, while names and positions have the right lengths, so the error
  // comes from the id alone. The call is not all or nothing: nodes 7 and 8, made before the
  // collision, stay.
  expectRaises<tqk::messages::UniquenessConstraint>([&] {
    w.net->createAllNodes({7, 8, 7}, {u"a", u"b", u"c"}, Doubles(9, 1.0));
  });
  EXPECT_EQ(journal().count(Ev::Created), 2u) << "the third node is never made";
  EXPECT_EQ(w.nodeIds(), (Ids{7, 8}));
  // The name shows that the first node 7 was kept and not replaced by the one called "c".
  EXPECT_EQ(w.net->getNodes()[7]->getName(), u"a");
}

TEST(CreateAll, EmptyArraysCreateNothing) {
  World w;
  JournalScope const scope;
  w.net->createAllNodes({}, {}, {});
  w.net->createAllRoads({}, {}, {}, {}, {}, {});
  EXPECT_EQ(journal().count(Ev::Created), 0u);
  EXPECT_TRUE(w.nodeIds().empty());
  EXPECT_TRUE(w.roadIds().empty());
}

TEST(CreateAllRoads, AnyMismatchedArrayCreatesNothing) {
  // Each row shortens one of the six arrays of a two-road call.
  for (int shortened = 0; shortened < 6; ++shortened) {
    SCOPED_TRACE(shortened);
    World w;
    w.nodes(2);
    Ids ids{1, 2};
    Names names{u"a", u"b"};
    Doubles weights{1, 1};
    Doubles dot{1, 1};
    Ids from{1, 2};
    Ids to{2, 1};
    // The functions capture this round's arrays by reference, so running one of them shortens
    // exactly one array and leaves the other five at two entries.
    std::function<void()> const cut[] = {[&] { ids.pop_back(); },     [&] { names.pop_back(); },
                                         [&] { weights.pop_back(); }, [&] { dot.pop_back(); },
                                         [&] { from.pop_back(); },    [&] { to.pop_back(); }};
    cut[shortened]();
    expectRaises<rx::invalidDimensionsForArguments>(
        [&] { w.net->createAllRoads(ids, names, weights, dot, from, to); });
    EXPECT_TRUE(w.roadIds().empty());
    // No road in the map is not enough: the nodes must not have been linked to a road either.
    EXPECT_EQ(w.outgoing(1) + w.outgoing(2), 0u);
  }
}

TEST(CreateAllRoads, DirectionIsTruncatedAndKeptWithoutARangeCheck) {
  World w;
  w.nodes(2);
  // Fractions are cut toward zero: 2.7 becomes 2 (Backward), -0.5 becomes 0 and 1.9 becomes 1
  // (Forward), while 6 is stored as it is.
  w.roads({1, 2, 3, 4}, {2.7, -0.5, 6, 1.9}, {1, 1, 1, 1}, {2, 2, 2, 2});
  Road const r1 = w.net->getRoads()[1];
  EXPECT_EQ(r1->getDirection(), DirectionOfTravel::Backward);
  EXPECT_EQ(r1->getWeight(), 1.0);
  EXPECT_EQ(r1->getName(), u"r");
  EXPECT_EQ(r1->getStartNode(), w.net->getNodes()[1]);
  EXPECT_EQ(r1->getEndNode(), w.net->getNodes()[2]);
  EXPECT_EQ(static_cast<int>(w.net->getRoads()[2]->getDirection()), 0);
  EXPECT_EQ(static_cast<int>(w.net->getRoads()[3]->getDirection()), 6);
  EXPECT_EQ(w.net->getRoads()[4]->getDirection(), DirectionOfTravel::Forward);
  // Four roads between the same two nodes count separately, since a road is told apart by its id
  // and not by its ends.
  EXPECT_EQ(w.outgoing(1), 4u);
  EXPECT_EQ(w.incoming(2), 4u);
}

TEST(CreateAllRoads, DirectionWithoutA32BitValueCreatesNothing) {
  // The first row puts a good direction before the bad one. As no road may exist afterwards, the
  // directions have to be checked before the first road is made, unlike a taken id, which leaves
  // earlier roads in place.
  for (Doubles const& dot : {Doubles{1, nan}, Doubles{1e10}, Doubles{-inf}, Doubles{inf},
                             Doubles{2147483648.0}, Doubles{-2147483649.0}}) {
    SCOPED_TRACE(dot.back());
    World w;
    w.nodes(2);
    // There are as many ids as directions, so the length check passes and the value check is what
    // refuses the call.
    Ids const ids = dot.size() == 1 ? Ids{1} : Ids{1, 2};
    expectRaises<tqk::messages::InvalidValue>(
        [&] { w.roads(ids, dot, Ids(ids.size(), 1), Ids(ids.size(), 2)); });
    EXPECT_TRUE(w.roadIds().empty());
    EXPECT_EQ(w.outgoing(1), 0u);
  }
  World w;
  w.nodes(2);
  // These lie just inside the limits because the fraction goes first: 2147483647.5 becomes
  // 2147483647 and -2147483648.5 becomes -2147483648. One whole step further, as in the rows
  // above, is refused.
  w.roads({1, 2}, {2147483647.5, -2147483648.5}, {1, 1}, {2, 2});
  EXPECT_EQ(static_cast<long>(w.net->getRoads()[1]->getDirection()), 2147483647L);
  EXPECT_EQ(static_cast<long>(w.net->getRoads()[2]->getDirection()), -2147483648L);
}

TEST(CreateAllRoads, TakenIdentifierIsRefusedBeforeTheRoadExists) {
  World w;
  w.net->createAllNodes({10, 20}, {u"a", u"b"}, Doubles(6, 0.0));
  // Opened after the two nodes are made, so the one creation counted below is the first road.
  JournalScope const scope;
  expectRaises<tqk::messages::UniquenessConstraint>([&] {
    w.roads({1, 1}, {1, 1}, {10, 10}, {20, 20});
  });
  EXPECT_EQ(journal().count(Ev::Created), 1u) << "the second road is never made";
  EXPECT_EQ(w.roadIds(), (Ids{1}));
  // One link at each end belongs to the first road; the refused second one, between the same
  // nodes, must add none.
  EXPECT_EQ(w.outgoing(10), 1u);
  EXPECT_EQ(w.incoming(20), 1u);
}

TEST(CreateAllRoads, AbsentNodeLeavesThatEndEmpty) {
  World w;
  w.nodes(2);
  // Node 99 is not in the network, and that is no error: the road is made with its end node alone.
  w.roads({1}, {3}, {99}, {2});
  Road const r = w.net->getRoads()[1];
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->hasStartNode());
  EXPECT_EQ(entries(w.net->getNodes()[2]->getIncomingRoads()), Elements{r});
  // Road 1 runs both ways, yet it has no node at its far side to report, so node 2 has no
  // neighbours.
  EXPECT_TRUE(w.net->predecessors(2).empty());
  EXPECT_TRUE(w.net->successors(2).empty());
  unsigned long id = 5;
  // The road is compared with itself and does have node 2 as its end, but the missing start rules
  // out an answer. The output keeps its old value.
  EXPECT_FALSE(w.net->findIntersectionNode(1, 1, &id));
  EXPECT_EQ(id, 5u);
}

TEST(CreateAll, OpensNoTransactionAroundItsSteps) {
  World w;
  JournalScope const scope;
  w.nodes(3);
  w.roads({1, 2}, {1, 3}, {1, 2}, {2, 3});
  long deepest = 0;
  for (auto const& event : journal().events()) {
    if (event.kind == Ev::TxBegin) {
      deepest = std::max(deepest, event.number);
    }
  }
  // The number of a TxBegin event is read as its nesting depth. Single steps do open transactions,
  // at depth 1; one around the whole call would push theirs to 2.
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(journal().count(Ev::TxAbort), 0u);
}

// A fault at any step of the second element: the first stays, the second leaves no trace.
TEST(CreateAll, FaultWhileBuildingAnElementLeavesNoTraceOfIt) {
  for (Point const point : {Point::NotifyModifying, Point::NotifyCreated, Point::Modifying,
                            Point::SetContainedByThis, Point::InverseAddThis}) {
    int failures = 0;
    // Each round moves the fault one occurrence further, until a round completes without meeting
    // it and ends the loop. So each occurrence of the point during the build gets its turn to
    // fail.
    for (int nth = 1; nth < 40; ++nth) {
      SCOPED_TRACE(std::string(platform::probe::name(point)) + " " + std::to_string(nth));
      World w;
      // The nodes are made before the fault is armed, so that it strikes the building of roads.
      w.nodes(2);
      bool failed = false;
      {
        // The inner block disarms the fault before the checks, which must not run into it
        // themselves.
        ScopedFault const fault(point, nth);
        try {
          w.roads({1, 2}, {1, 1}, {1, 1}, {2, 2});
        } catch (std::runtime_error const&) {
          failed = true;
        }
      }
      failures += failed ? 1 : 0;
      std::size_t const made = w.roadIds().size();
      // Links must agree with the map whether zero, one or two roads were made; a road left half
      // built would show as an extra link at one of the nodes.
      EXPECT_EQ(w.outgoing(1), made);
      EXPECT_EQ(w.incoming(2), made);
      if (!failed) {
        EXPECT_EQ(made, 2u);
        break;
      }
    }
    for (int nth = 1; nth < 40; ++nth) {
      SCOPED_TRACE(std::string(platform::probe::name(point)) + " nodes " + std::to_string(nth));
      World w;
      bool failed = false;
      {
        ScopedFault const fault(point, nth);
        try {
          w.nodes(2);
        } catch (std::runtime_error const&) {
          failed = true;
        }
      }
      failures += failed ? 1 : 0;
      Ids const made = w.nodeIds();
      if (!failed) {
        EXPECT_EQ(made, (Ids{1, 2}));
        break;
      }
      // Nodes are made in order, so a failure may leave nothing or node 1, but not node 2 without
      // node 1.
      EXPECT_TRUE(made == Ids{} || made == Ids{1});
    }
    // Guards against a test that passes because the point was never reached. Failures from the
    // road rounds and the node rounds are added together.
    EXPECT_GT(failures, 1) << platform::probe::name(point);
  }
}

// --- Membership

TEST(AddRoad, RoadWithoutBothNodesIsRefused) {
  World w;
  Node const a = w.node(1);
  for (Road const& r :
       {Road(), w.road(1, Node(), Node()), w.road(2, a, Node()), w.road(3, Node(), a)}) {
    expectRaises<rx::invalidRoadNodes>([&] { w.net->addRoad(r); });
    EXPECT_TRUE(w.roadIds().empty());
    // A road with one end brings node a along, and that node must not enter the network when its
    // road is refused.
    EXPECT_TRUE(w.nodeIds().empty());
  }
}

TEST(AddRoad, InsertsTheRoadAndItsNodesOnce) {
  World w;
  Node const a = w.node(1);
  Node const b = w.node(2);
  Road const r = w.road(1, a, b);
  w.net->addRoad(r);
  EXPECT_EQ(w.roadIds(), (Ids{1}));
  EXPECT_EQ(w.nodeIds(), (Ids{1, 2}));
  w.net->addRoad(r);
  EXPECT_EQ(w.roadIds(), (Ids{1}));
  // This road reuses the very nodes the network holds, which is no collision; a different node
  // with the same id would be one.
  w.net->addRoad(w.road(2, b, a));
  EXPECT_EQ(w.roadIds(), (Ids{1, 2}));
  EXPECT_EQ(w.nodeIds(), (Ids{1, 2}));
  // The same node at both ends is inserted once at most, so a loop does not collide with itself.
  Road const loop = w.road(3, a, a);
  w.net->addRoad(loop);
  EXPECT_EQ(w.roadIds(), (Ids{1, 2, 3}));
}

TEST(AddRoad, CollisionOfAnyKeyInsertsNothing) {
  struct Case {
    char const* name;
    // Takes the World because the colliding road and its nodes must be made in the model of the
    // network under test.
    std::function<Road(World&)> make;
  };
  Case const cases[] = {
      {"road id held", [](World& w) { return w.road(1, w.node(5), w.node(6)); }},
      {"start id held", [](World& w) { return w.road(9, w.node(1), w.node(6)); }},
      {"end id held", [](World& w) { return w.road(9, w.node(5), w.node(2)); }},
      {"both ends one id", [](World& w) { return w.road(9, w.node(7), w.node(7)); }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    Node const one = w.node(1);
    // The network now holds road 1 and nodes 1 and 2; each row's road clashes with one of these
    // ids, or has two distinct nodes that share id 7.
    w.net->addRoad(w.road(1, one, w.node(2)));
    Road const r = c.make(w);
    expectRaises<tqk::messages::UniquenessConstraint>([&] { w.net->addRoad(r); });
    EXPECT_EQ(w.roadIds(), (Ids{1}));
    // In the "end id held" row the start node 5 is free, and still it must not be left behind in
    // the network.
    EXPECT_EQ(w.nodeIds(), (Ids{1, 2}));
    EXPECT_EQ(w.outgoing(1), 1u);
    EXPECT_EQ(w.incoming(2), 1u);
  }
}

TEST(AddNodeAndObject, InsertUnderTheirKeyAndIgnoreNullHandles) {
  World w;
  w.net->addNode(Node());
  w.net->addObject(Object());
  EXPECT_TRUE(w.nodeIds().empty());
  EXPECT_TRUE(World::keys(w.net->getObjects()).empty());
  Node const n = w.node(4);
  w.net->addNode(n);
  w.net->addNode(n);
  EXPECT_EQ(w.nodeIds(), (Ids{4}));
  // A second node with id 4 is refused, whereas adding the same node twice above was ignored; the
  // map keeps the first one.
  expectRaises<tqk::messages::UniquenessConstraint>([&] { w.net->addNode(w.node(4)); });
  EXPECT_EQ(w.net->getNodes()[4], n);
  Object const o = Object::create(w.model, {});
  o->setID(3);
  w.net->addObject(o);
  EXPECT_EQ(World::keys(w.net->getObjects()), (Ids{3}));
}

// --- Topology

struct Link {
  unsigned long id, from, to;
  DirectionOfTravel direction;
};

TEST(Topology, PredecessorsAndSuccessorsFollowTheDirections) {
  using D = DirectionOfTravel;
  // A Backward road is travelled from its end to its start: with 1 to 2 Forward and 2 to 3
  // Backward, both 1 and 3 lead into node 2 and nothing leads out. Parallel roads yield their
  // neighbour once, a loop makes a node its own neighbour, and results are in ascending order.
  struct Case {
    char const* name;
    std::vector<Link> links;
    unsigned long node;
    Ids predecessors, successors;
  };
  Case const cases[] = {
      {"forward, forward", {{1, 1, 2, D::Forward}, {2, 2, 3, D::Forward}}, 2, {1}, {3}},
      {"forward, backward", {{1, 1, 2, D::Forward}, {2, 2, 3, D::Backward}}, 2, {1, 3}, {}},
      {"none", {{1, 1, 2, D::None}, {2, 2, 3, D::None}}, 2, {}, {}},
      {"unknown", {{1, 1, 2, D::Unknown}, {2, 2, 3, D::Unknown}}, 2, {}, {}},
      {"two both", {{1, 1, 2, D::Both}, {2, 1, 2, D::Both}}, 1, {2}, {2}},
      {"both ways", {{1, 3, 2, D::Both}, {2, 2, 1, D::Both}}, 2, {1, 3}, {1, 3}},
      {"loop", {{1, 2, 2, D::Forward}}, 2, {2}, {2}},
      {"absent node", {{1, 1, 2, D::Both}}, 42, {}, {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.nodes(3);
    for (auto const& l : c.links) {
      w.roads({l.id}, {double(static_cast<int>(l.direction))}, {l.from}, {l.to});
    }
    EXPECT_EQ(w.net->predecessors(c.node), c.predecessors);
    EXPECT_EQ(w.net->successors(c.node), c.successors);
  }
}

TEST(Topology, ComputeAppendsToTheResult) {
  World w;
  w.nodes(3);
  // The first road comes from node 3 and the second from node 1, yet the ids appended below are 1,
  // 3: they follow the node ids, not the order of the roads.
  w.roads({1, 2}, {3, 3}, {3, 1}, {2, 2});
  Ids result{9};
  w.net->computePredecessorSuccessor(&result, DirectionOfTravel::Forward,
                                     DirectionOfTravel::Backward, 2);
  EXPECT_EQ(result, (Ids{9, 1, 3}));
  // An absent node adds nothing, and what the caller has collected so far stays.
  w.net->computePredecessorSuccessor(&result, DirectionOfTravel::Forward,
                                     DirectionOfTravel::Backward, 77);
  EXPECT_EQ(result, (Ids{9, 1, 3}));
}

TEST(Topology, IntersectionNode) {
  // When two roads share both ends, the start of the first one wins: 12 with 21 gives node 1, and
  // 21 with 12 gives node 2. A road that lacks an end gives no answer, even though 34 and 40 meet
  // at node 4.
  struct Case {
    char const* name;
    unsigned long road1, road2;
    bool found;
    unsigned long node;
  };
  // Roads: 12 from 1 to 2, 23 from 2 to 3, 21 from 2 to 1, 34 from 3 to 4, 40 from 4 to
  // nowhere.
  Case const cases[] = {
      {"end meets start", 12, 23, true, 2}, {"shared both ends", 12, 21, true, 1},
      {"reversed pair", 21, 12, true, 2},   {"itself", 23, 23, true, 2},
      {"apart", 12, 34, false, 0},          {"absent road", 12, 99, false, 0},
      {"no end node", 34, 40, false, 0},
  };
  World w;
  w.nodes(4);
  w.roads({12, 23, 21, 34, 40}, {3, 3, 3, 3, 3}, {1, 2, 2, 3, 4}, {2, 3, 1, 4, 99});
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // A value that no row expects, to show that the output is left alone when there is no answer.
    unsigned long node = 1234;
    EXPECT_EQ(w.net->findIntersectionNode(c.road1, c.road2, &node), c.found);
    EXPECT_EQ(node, c.found ? c.node : 1234u);
  }
}

TEST(Topology, ANullOutputIsRefusedWhetherOrNotThereIsAnAnswer) {
  World w;
  w.nodes(3);
  w.roads({12, 23}, {3, 3}, {1, 2}, {2, 3});
  // Identifiers that give an answer to write, and ones that give none.
  for (unsigned long const road : {23ul, 99ul}) {
    SCOPED_TRACE(road);
    expectRaises<tqk::messages::InvalidValue>(
        [&] { (void)w.net->findIntersectionNode(12, road, nullptr); });
  }
  for (unsigned long const node : {2ul, 99ul}) {
    SCOPED_TRACE(node);
    expectRaises<tqk::messages::InvalidValue>([&] {
      w.net->computePredecessorSuccessor(nullptr, DirectionOfTravel::Forward,
                                         DirectionOfTravel::Backward, node);
    });
  }
}

// --- Destruction inside a caller's transaction

// The network as its users read it: each node with its road lists and successors, each road
// with its ends; '!' marks an invalid element.
std::string picture(World& w) {
  std::ostringstream out;
  auto mark = [&](kelv::ModelElement const& e) { out << (e ? "" : "!"); };
  auto roads = [&](auto const& sequence) {
    out << '[';
    for (kelv::ModelElement const& e : sequence.getAllValuesAndProxies()) {
      out << ' ' << as<Road>(e)->getID();
      mark(e);
    }
    out << " ]";
  };
  auto end = [&](Node const& n) {
    // Asks for the implementation rather than the handle's truth value, since a handle to a
    // destroyed node reads as false too. That one must show its id with '!', and '-' is kept for
    // an end that was never set or was cleared.
    if (n.impl() == nullptr) {
      out << '-';
      return;
    }
    out << n->getID();
    mark(n);
  };
  for (auto const& [id, n] : w.net->getNodes()) {
    out << 'n' << id;
    mark(n);
    out << " out";
    roads(n->getOutgoingRoads());
    out << " in";
    roads(n->getIncomingRoads());
    out << " next[";
    // The successors are asked of the network, so the picture also covers what the topology query
    // makes of the links.
    for (unsigned long const next : w.net->successors(id)) {
      out << ' ' << next;
    }
    out << " ]; ";
  }
  for (auto const& [id, r] : w.net->getRoads()) {
    out << 'r' << id;
    mark(r);
    out << ' ';
    end(r->getStartNode());
    out << '>';
    end(r->getEndNode());
    out << "; ";
  }
  return out.str();
}

// Nodes 1, 2 and 3, road 10 from 1 to 2 and road 20 from 2 to 3, both ways. A road, a node
// (whose roads lose that end) and the whole network are destroyed inside a caller's
// transaction, directly or in a committed inner one: abandoned, every element is valid again
// and the network reads as before, road 10 still holding its ID; committed, the destruction
// stays.
TEST(Destruction, AnAbandonedTransactionUndoesItAndACommitKeepsIt) {
  struct Case {
    char const* name;
    std::function<kelv::ModelElement(World&)> target;
    std::size_t destroyed;  // the target and what it contains
    std::string committed;  // the picture after a commit
  };
  Case const cases[] = {
      {"a road", [](World& w) -> kelv::ModelElement { return w.net->getRoads()[10]; }, 1,
       "n1 out[ ] in[ ] next[ ]; n2 out[ 20 ] in[ ] next[ 3 ]; n3 out[ ] in[ 20 ] next[ 2 ]; "
       "r20 2>3; "},
      {"a node", [](World& w) -> kelv::ModelElement { return w.net->getNodes()[2]; }, 1,
       "n1 out[ 10 ] in[ ] next[ ]; n3 out[ ] in[ 20 ] next[ ]; r10 1>-; r20 ->3; "},
      {"the network", [](World& w) -> kelv::ModelElement { return w.net; }, 6, ""},
  };
  for (Case const& c : cases) {
    for (bool const nested : {false, true}) {
      for (bool const commit : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (nested ? ", in an inner transaction" : "") +
                     (commit ? ", committed" : ", abandoned"));
        World w;
        w.nodes(3);
        w.roads({10, 20}, {3, 3}, {1, 2}, {2, 3});
        std::string const before = picture(w);
        // Compared with a literal text first; otherwise a picture that was wrong from the start
        // would merely be compared with itself later.
        ASSERT_EQ(before,
                  "n1 out[ 10 ] in[ ] next[ 2 ]; n2 out[ 20 ] in[ 10 ] next[ 1 3 ]; "
                  "n3 out[ ] in[ 20 ] next[ 2 ]; r10 1>2; r20 2>3; ");
        std::size_t const size = w.model->size();
        // Fetched before the destruction, because afterwards the maps may no longer lead to the
        // element.
        kelv::ModelElement const target = c.target(w);
        JournalScope const scope;
        {
          kelv::Transaction outer = w.model->beginTransaction(false);
          if (nested) {
            // The inner commit does not settle anything by itself: if the outer transaction is
            // abandoned, the destruction must be undone all the same.
            kelv::Transaction inner = w.model->beginTransaction(false);
            target.impl()->destroy();
            inner.commit({});
          } else {
            target.impl()->destroy();
          }
          // Without this commit the outer transaction is abandoned at the end of the block.
          if (commit) {
            outer.commit({});
          }
        }
        if (commit) {
          EXPECT_FALSE(target);
          // Destroying the network removes 6 elements: itself, three nodes and two roads. A node
          // counts as 1, because its roads survive and merely lose that end.
          EXPECT_EQ(w.model->size(), size - c.destroyed);
          EXPECT_EQ(journal().count(Ev::Revived), 0u);
          EXPECT_EQ(picture(w), c.committed);
          continue;
        }
        EXPECT_TRUE(target);
        EXPECT_EQ(w.model->size(), size);
        // As many elements must come back as were destroyed, so contents are revived along with
        // their container.
        EXPECT_EQ(journal().count(Ev::Revived), c.destroyed);
        EXPECT_EQ(picture(w), before);
        // The id must be held again and not just the road be visible, so a second road 10 is
        // refused.
        expectRaises<tqk::messages::UniquenessConstraint>([&] { w.roads({10}, {3}, {1}, {3}); });
        // The restored network must also take new elements: road 30 runs from 3 to 1 both ways, so
        // node 1 gains 3 as a successor beside 2.
        w.roads({30}, {3}, {3}, {1});
        EXPECT_EQ(w.net->successors(1), (Ids{2, 3}));
      }
    }
  }
}

}  // namespace
