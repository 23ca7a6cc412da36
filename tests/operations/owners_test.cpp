// The written operations that create elements in their owner or file given ones there, called
// on an owner that was destroyed or is a proxy: nothing would ever reach what they made.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <platform/probe/proxies.hpp>
#include <roadnetwork/model.hpp>
#include <string>
#include <tq/kelv/model_impl.hpp>
#include <utility>
#include <vector>

#include "support.hpp"

namespace {

using namespace model_test;

using Ids = std::vector<unsigned long>;
using Doubles = std::vector<double>;

// A model with elements of every kind that belong to nobody yet, to be filed: a road with its
// two nodes, a lone node, an object and a segment with its two segment nodes.
struct Loose {
  explicit Loose(char16_t const* name) : model((M(), kelv::Model::create(name))) {
    looseRoad->setID(30);
    looseRoad->setStartNode(looseNode(31));
    looseRoad->setEndNode(looseNode(32));
    looseObject->setID(34);
    looseSegment->setStartNode(looseSegmentNode);
    looseSegment->setEndNode(RoadSegmentNode::create(model, {}));
  }
  ~Loose() { model->destroyAllContents(); }
  Loose(Loose const&) = delete;
  Node looseNode(unsigned long id) {
    Node const n = Node::create(model, {});
    n->setID(id);
    return n;
  }

  kelv::Model model;
  Road looseRoad = Road::create(model, {});
  Node looseLoneNode = looseNode(35);
  Object looseObject = Object::create(model, {});
  RoadSegment looseSegment = RoadSegment::create(model, {});
  RoadSegmentNode looseSegmentNode = RoadSegmentNode::create(model, {});
};

// A network with nodes 1 and 2 and road 10 between them, whose segment 5 runs from segment
// node 1 to 2 through one centre; a store and a matching element that finds the road.
struct Owners : Loose {
  Owners() : Loose(u"owners") {
    net->createAllNodes({1, 2}, {u"a", u"b"}, {0, 0, 0, 0.01, 0, 0});
    net->createAllRoads({10}, {u"r"}, {1}, {3}, {1}, {2});
    road = net->getRoads()[10];
    node = net->getNodes()[1];
    road->createAllRoadSegmentNodes({1, 2});
    road->createAllRoadSegments({5}, {1}, {2});
    RoadSegment const segment = as<RoadSegment>(entries(road->getRoadSegments()).at(0));
    segment->setGeometry({0.005}, {0}, {0}, {0}, {});
    matching->setOutputCorrectedGPSPoints(true);
  }

  RoadNetwork net = RoadNetwork::create(model, {});
  BackingStoreManager store = BackingStoreManager::create(model, {});
  MapMatching matching = MapMatching::create(model, {});
  Road road;
  Node node;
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

// A null or destroyed element handed to the network's membership: the keyed maps ignore it,
// and addRoad refuses it as a road without its two nodes; the network is left as it was.
TEST(DestroyedValue, TheNetworkIgnoresANodeOrObjectAndRefusesARoad) {
  Owners x;
  Node const gone = x.looseNode(40);
  gone->destroy();
  x.looseObject->destroy();
  x.looseRoad->destroy();
  auto const sizes = [&] {
    return Ids{x.net->getNodes().size(), x.net->getObjects().size(), x.net->getRoads().size()};
  };
  Ids const before = sizes();
  for (Node const& n : {gone, Node()}) {
    x.net->addNode(n);
  }
  for (Object const& o : {x.looseObject, Object()}) {
    x.net->addObject(o);
  }
  for (Road const& r : {x.looseRoad, Road()}) {
    expectRaises<::roadnetwork::exceptions::invalidRoadNodes>([&] { x.net->addRoad(r); });
  }
  EXPECT_EQ(sizes(), before);
}

// A network, a node and a road made proxies before any call, each standing for nothing or
// for a live element of its class, which it resolves to.
struct ProxyOwners : Loose {
  explicit ProxyOwners(bool resolves) : Loose(u"proxy owners") {
    std::pair<kelv::ModelElement, kelv::ModelElement> const owners[] = {
        {net, RoadNetwork::create(model, {})},
        {node, Node::create(model, {})},
        {road, Road::create(model, {})}};
    for (auto const& [owner, live] : owners) {
      owner.impl()->convertToProxy(resolves ? platform::probe::localProxyIdFor(live)
                                            : kelv::ProxyId{kelv::ElementId{u"", u"nowhere"}, {}});
      kept.push_back(live);
    }
  }
  // The elements of the model that one of the proxies contains.
  std::size_t heldByProxies() const {
    std::size_t n = 0;
    for (kelv::ModelElement const& e : model->getElements()) {
      kelv::ModelElement::Impl const* const owner = e.impl()->basicContainer();
      n += owner == net.impl() || owner == node.impl() || owner == road.impl();
    }
    return n;
  }

  RoadNetwork net = RoadNetwork::create(model, {});
  Node node = Node::create(model, {});
  Road road = Road::create(model, {});
  Elements kept;  // what the proxies stand for
};

// Each call on a proxy owner is refused before anything is created or filed, alone and inside
// a caller's transaction that goes on and commits; the road's operations refuse as they did.
TEST(ProxyOwner, CreatesAndFilesNothing) {
  struct Case {
    char const* what;
    std::function<void(ProxyOwners&)> call;
  };
  Case const cases[] = {
      {"createAllNodes",
       [](ProxyOwners& x) {
         x.net->createAllNodes({8, 9}, {u"c", u"d"}, {1, 1, 0, 2, 2, 0});
       }},
      {"createAllRoads",
       [](ProxyOwners& x) { x.net->createAllRoads({11}, {u"s"}, {1}, {3}, {31}, {32}); }},
      {"addRoad", [](ProxyOwners& x) { x.net->addRoad(x.looseRoad); }},
      {"addNode", [](ProxyOwners& x) { x.net->addNode(x.looseLoneNode); }},
      {"addObject", [](ProxyOwners& x) { x.net->addObject(x.looseObject); }},
      {"a node's addRoadSegment", [](ProxyOwners& x) { x.node->addRoadSegment(x.looseSegment); }},
      {"a road's addRoadSegment", [](ProxyOwners& x) { x.road->addRoadSegment(x.looseSegment); }},
      {"addRoadSegmentNode",
       [](ProxyOwners& x) { x.road->addRoadSegmentNode(x.looseSegmentNode); }},
      {"createAllRoadSegmentNodes",
       [](ProxyOwners& x) {
         x.road->createAllRoadSegmentNodes({3, 4});
       }},
      {"createAllRoadSegments",
       [](ProxyOwners& x) { x.road->createAllRoadSegments({6}, {1}, {2}); }},
  };
  for (Case const& c : cases) {
    for (bool const resolves : {false, true}) {
      for (bool const inCaller : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (resolves ? ", a proxy that resolves" : "") +
                     (inCaller ? ", in the caller's transaction" : ""));
        ProxyOwners x(resolves);
        std::size_t const before = x.model->size();
        JournalScope const scope;
        {
          std::optional<kelv::Transaction> outer;
          if (inCaller) {
            outer.emplace(x.model->beginTransaction(false));
          }
          expectRaises<tqk::messages::CannotModifyProxy>([&] { c.call(x); });
          if (outer) {
            outer->commit(kelv::optional<kelv::Value>());
          }
        }
        EXPECT_EQ(x.model->size(), before);
        EXPECT_EQ(x.heldByProxies(), 0u);
        EXPECT_EQ(journal().count(Ev::Created), 0u);
        EXPECT_EQ(journal().count(Ev::BracketOpen), 0u);
      }
    }
  }
}

// The proxy that the model leaves at the end of a road in another model when the node's
// references are converted, as a loader's cross-model road has it: it takes no segment.
TEST(ProxyOwner, TheProxyNodeAtAForeignRoadsEndTakesNoSegment) {
  (void)M();
  kelv::Model const model = kelv::Model::create(u"node");
  kelv::Model const other = kelv::Model::create(u"roads");
  Node const n = Node::create(model, {});
  Road const far = Road::create(other, {});
  rawAdd(n, n->getOutgoingRoads(), far);
  far->basicSetStartNode(n);
  kelv::optional<kelv::ProxyId> id;
  n->convertReferencesToProxies(true, id);
  Node const proxy = far->getStartNode();
  ASSERT_TRUE(proxy && proxy->isProxy());
  RoadSegment const segment = RoadSegment::create(other, {});
  segment->setStartNode(RoadSegmentNode::create(other, {}));
  segment->setEndNode(RoadSegmentNode::create(other, {}));
  std::size_t const before = other->size();
  expectRaises<tqk::messages::CannotModifyProxy>([&] { proxy->addRoadSegment(segment); });
  EXPECT_FALSE(segment->container());
  EXPECT_EQ(other->size(), before);
  other->destroyAllContents();
  model->destroyAllContents();
}

}  // namespace
