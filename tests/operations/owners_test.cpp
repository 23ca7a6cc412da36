// The written operations that create elements in their owner or file given ones there, called
// on an owner that was destroyed: nothing would ever reach what they made.
#include <gtest/gtest.h>

#include <functional>
#include <roadnetwork/model.hpp>
#include <string>
#include <tq/kelv/model_impl.hpp>
#include <vector>

#include "support.hpp"

namespace {

using namespace model_test;

using Ids = std::vector<unsigned long>;
using Doubles = std::vector<double>;

// A network with nodes 1 and 2 and road 10 between them, whose segment 5 runs from segment
// node 1 to 2 through one centre; a store and a matching element that finds the road; and
// elements of every kind that belong to nobody yet.
struct Owners {
  Owners() {
    (void)M();
    net->createAllNodes({1, 2}, {u"a", u"b"}, {0, 0, 0, 0.01, 0, 0});
    net->createAllRoads({10}, {u"r"}, {1}, {3}, {1}, {2});
    road = net->getRoads()[10];
    node = net->getNodes()[1];
    road->createAllRoadSegmentNodes({1, 2});
    road->createAllRoadSegments({5}, {1}, {2});
    RoadSegment const segment = as<RoadSegment>(entries(road->getRoadSegments()).at(0));
    segment->setGeometry({0.005}, {0}, {0}, {0}, {});
    matching->setOutputCorrectedGPSPoints(true);
    looseRoad->setID(30);
    looseRoad->setStartNode(looseNode(31));
    looseRoad->setEndNode(looseNode(32));
    looseObject->setID(34);
    looseSegment->setStartNode(looseSegmentNode);
    looseSegment->setEndNode(RoadSegmentNode::create(model, {}));
  }
  ~Owners() { model->destroyAllContents(); }
  Node looseNode(unsigned long id) {
    Node const n = Node::create(model, {});
    n->setID(id);
    return n;
  }

  kelv::Model model = kelv::Model::create(u"owners");
  RoadNetwork net = RoadNetwork::create(model, {});
  BackingStoreManager store = BackingStoreManager::create(model, {});
  MapMatching matching = MapMatching::create(model, {});
  Road road;
  Node node;
  Road looseRoad = Road::create(model, {});
  Object looseObject = Object::create(model, {});
  RoadSegment looseSegment = RoadSegment::create(model, {});
  RoadSegmentNode looseSegmentNode = RoadSegmentNode::create(model, {});
};

TEST(DestroyedOwner, CreatesAndFilesNothing) {
  struct Case {
    char const* what;
    std::function<void(Owners&)> destroy, call;
  };
  auto const network = [](Owners& x) { x.net->destroy(); };
  auto const road = [](Owners& x) { x.road->destroy(); };
  Case const cases[] = {
      {"createAllNodes", network,
       [](Owners& x) {
         x.net->createAllNodes({8, 9}, {u"c", u"d"}, {1, 1, 0, 2, 2, 0});
       }},
      {"createAllRoads", network,
       [](Owners& x) { x.net->createAllRoads({11}, {u"s"}, {1}, {3}, {1}, {2}); }},
      {"addRoad", network, [](Owners& x) { x.net->addRoad(x.looseRoad); }},
      {"addNode", network, [](Owners& x) { x.net->addNode(x.looseRoad->getStartNode()); }},
      {"addObject", network, [](Owners& x) { x.net->addObject(x.looseObject); }},
      {"createAllRoadSegmentNodes", road,
       [](Owners& x) {
         x.road->createAllRoadSegmentNodes({3, 4});
       }},
      {"createAllRoadSegments", road,
       [](Owners& x) {
         x.road->createAllRoadSegments({6, 7}, {1, 1}, {2, 2});
       }},
      {"createAllRoadSegments on a road that went with its network", network,
       [](Owners& x) { x.road->createAllRoadSegments({6}, {1}, {2}); }},
      {"a road's addRoadSegment", road, [](Owners& x) { x.road->addRoadSegment(x.looseSegment); }},
      {"addRoadSegmentNode", road,
       [](Owners& x) { x.road->addRoadSegmentNode(x.looseSegmentNode); }},
      {"a node's addRoadSegment", [](Owners& x) { x.node->destroy(); },
       [](Owners& x) { x.node->addRoadSegment(x.looseSegment); }},
      {"matching with candidate centres", [](Owners& x) { x.matching->destroy(); },
       [](Owners& x) { x.matching->findRoadsByNodeProximityInDeg({0}, {0.005}, 0.001, 0.01); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Owners x;
    c.destroy(x);
    std::size_t const before = x.model->size();
    JournalScope const scope;
    expectRaises<tqk::messages::InvalidValue>([&] { c.call(x); });
    EXPECT_EQ(x.model->size(), before);
    EXPECT_EQ(journal().count(Ev::TxBegin), 0u);
    EXPECT_EQ(journal().count(Ev::BracketOpen), 0u);
  }
}

// What the rows above refuse, done by the same owners alive: each call creates or files.
TEST(DestroyedOwner, TheSameOwnersAliveTakeTheirElements) {
  Owners x;
  x.net->addRoad(x.looseRoad);
  x.net->addObject(x.looseObject);
  EXPECT_EQ(x.looseRoad->container(), x.net);
  EXPECT_EQ(x.looseObject->container(), x.net);
  x.road->addRoadSegment(x.looseSegment);
  EXPECT_EQ(x.looseSegment->container(), x.road);
  std::size_t const before = x.model->size();
  x.matching->findRoadsByNodeProximityInDeg({0}, {0.005}, 0.001, 0.01);
  EXPECT_EQ(x.matching->getFoundRoadIDs().values(), (Ids{10}));
  EXPECT_EQ(x.matching->getCandidateCenters().size(), 1u);
  EXPECT_EQ(x.model->size(), before + 1);
}

}  // namespace
