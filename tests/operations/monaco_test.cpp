// The Monaco network built through the bulk operations: its size, the two ends of every road,
// the neighbours of every node and the junctions of consecutive roads, against what the files
// say.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <monaco.hpp>
#include <set>
#include <vector>

#include "support.hpp"

namespace {

using namespace model_test;

// The rows are read once for all tests, as they are only compared against. The network is built
// anew for each test, because some tests change it.
struct Monaco : ::testing::Test {
  static void SetUpTestSuite() {
    (void)M();
    nodes = monaco::readNodes(ROADNETWORK_MONACO_DIR);
    roads = monaco::readRoads(ROADNETWORK_MONACO_DIR);
  }
  // Destroying the network breaks the counts that roads and nodes hold on each other.
  ~Monaco() override { network->destroy(); }

  static inline std::vector<monaco::NodeRow> nodes;
  static inline std::vector<monaco::RoadRow> roads;
  // Declared before the network, whose initialiser loads into it. Members are initialised in the
  // order of their declaration.
  kelv::Model model = kelv::Model::create(u"monaco");
  RoadNetwork network = monaco::load(model, ROADNETWORK_MONACO_DIR);
};

TEST_F(Monaco, EveryNodeAndRoadIsFiledUnderItsIdentifier) {
  EXPECT_EQ(nodes.size(), 889u);
  EXPECT_EQ(roads.size(), 1102u);
  EXPECT_EQ(network->getNodes().size(), 889u);
  EXPECT_EQ(network->getRoads().size(), 1102u);
  for (auto const& r : roads) {
    Road const road = network->getRoads()[r.id];
    // Stops the test on a missing road, which the next lines would otherwise dereference.
    ASSERT_TRUE(road) << r.id;
    EXPECT_EQ(road->getCentersX().size(), r.longitudes.size());
    EXPECT_EQ(road->getRoadSegments().size(), 1u);
  }
}

TEST_F(Monaco, EveryRoadIsListedByItsTwoEnds) {
  std::size_t outgoing = 0, incoming = 0, loops = 0;
  for (auto const& r : roads) {
    Road const road = network->getRoads()[r.id];
    Node const start = network->getNodes()[r.start];
    Node const end = network->getNodes()[r.end];
    EXPECT_EQ(road->getStartNode(), start);
    EXPECT_EQ(road->getEndNode(), end);
    EXPECT_TRUE(start->getOutgoingRoads().contains(road)) << r.id;
    EXPECT_TRUE(end->getIncomingRoads().contains(road)) << r.id;
    // Adds one when both ends are the same node. Such a road is expected in the outgoing and the
    // incoming list of that node.
    loops += r.start == r.end;
  }
  for (auto const& [id, node] : network->getNodes()) {
    outgoing += node->getOutgoingRoads().size();
    incoming += node->getIncomingRoads().size();
  }
  // Each road was found in its two lists above, so totals equal to the number of roads mean that
  // nothing is listed beyond that.
  EXPECT_EQ(outgoing, 1102u);
  EXPECT_EQ(incoming, 1102u);
  EXPECT_EQ(loops, 4u);
}

// A road one way (1) leads from its start to its end; both ways (3), also back.
TEST_F(Monaco, TheNeighboursOfEveryNodeAreThoseOfTheFile) {
  // The sets drop parallel roads and sort the ids, so the network has to return each neighbour
  // once and in ascending order. A road from 1 to 2 with direction 3 puts 2 in after[1] and
  // before[1], and 1 in after[2] and before[2].
  std::map<unsigned long, std::set<unsigned long>> before, after;
  for (auto const& r : roads) {
    after[r.start].insert(r.end);
    before[r.end].insert(r.start);
    if (r.direction == 3) {
      after[r.end].insert(r.start);
      before[r.start].insert(r.end);
    }
  }
  auto asVector = [](std::set<unsigned long> const& s) {
    return std::vector<unsigned long>(s.begin(), s.end());
  };
  for (auto const& n : nodes) {
    EXPECT_EQ(network->successors(n.id), asVector(after[n.id])) << n.id;
    EXPECT_EQ(network->predecessors(n.id), asVector(before[n.id])) << n.id;
  }
}

TEST_F(Monaco, ConsecutiveRoadsOfOneWayMeetAtTheirSharedNode) {
  int checked = 0;
  for (std::size_t i = 0; i + 1 < roads.size(); ++i) {
    auto const& a = roads[i];
    auto const& b = roads[i + 1];
    // True when both ends of the first road are also ends of the second, as with 5 to 8 followed
    // by 8 to 5. Either node could then be the answer, so the pair is skipped.
    bool const bothEnds =
        (a.start == b.start || a.start == b.end) && (a.end == b.start || a.end == b.end);
    if (a.way != b.way || a.end != b.start || bothEnds) {
      continue;
    }
    unsigned long node = 0;
    ASSERT_TRUE(network->findIntersectionNode(a.id, b.id, &node)) << a.id << " " << b.id;
    EXPECT_EQ(node, a.end);
    ++checked;
  }
  // Guards against a condition so strict that hardly any pair is compared.
  EXPECT_GT(checked, 100);
}

// Each road's segment added to the road's start node: the node contains it, the road keeps it.
TEST_F(Monaco, EveryRoadKeepsTheSegmentItsStartNodeTakes) {
  std::map<unsigned long, std::size_t> taken;
  for (auto const& r : roads) {
    Road const road = network->getRoads()[r.id];
    ASSERT_EQ(road->getRoadSegments().size(), 1u) << r.id;
    RoadSegment const segment = as<RoadSegment>(road->getRoadSegments().getAllValues().front());
    network->getNodes()[r.start]->addRoadSegment(segment);
    ++taken[r.start];
    EXPECT_EQ(segment->container(), network->getNodes()[r.start]) << r.id;
  }
  for (auto const& r : roads) {
    // Checked after all additions: the node became the segment's container, yet the road still
    // lists it.
    EXPECT_EQ(network->getRoads()[r.id]->getRoadSegments().size(), 1u) << r.id;
  }
  for (auto const& [id, node] : network->getNodes()) {
    // A node where no road starts gets a zero from the map, so it must hold no segment.
    EXPECT_EQ(node->getRoadSegments().size(), taken[id]) << id;
  }
}

}  // namespace

// --- Look-ups over the whole network

struct Box {
  // Starts inside out, so the first node sets all four bounds.
  double xMin = 1e9, xMax = -1e9, yMin = 1e9, yMax = -1e9;
};

Box boxOf(std::vector<monaco::NodeRow> const& nodes) {
  Box box;
  for (auto const& n : nodes) {
    box.xMin = std::min(box.xMin, n.longitude);
    box.xMax = std::max(box.xMax, n.longitude);
    box.yMin = std::min(box.yMin, n.latitude);
    box.yMax = std::max(box.yMax, n.latitude);
  }
  return box;
}

TEST_F(Monaco, TheDataBoxHoldsEveryNode) {
  Box const box = boxOf(nodes);
  BackingStoreManager const manager = BackingStoreManager::create(model, {});
  // The outermost nodes lie exactly on the edges of the box, so the full count requires the bounds
  // to be inclusive.
  EXPECT_EQ(manager->findNodesByLocation(box.xMin, box.xMax, box.yMin, box.yMax).size(), 889u);
  EXPECT_EQ(manager->findRoadIDsByNodeLocation(box.xMin, box.xMax, box.yMin, box.yMax).size(),
            1102u);
}

// Over the western half, each road with an end node there comes once, in an order that a
// second build of the same files repeats.
TEST_F(Monaco, TheWesternHalfGivesItsRoadsOnceInAStableOrder) {
  Box const box = boxOf(nodes);
  double const middle = (box.xMin + box.xMax) / 2;
  std::set<unsigned long> west;
  for (auto const& n : nodes) {
    if (n.longitude <= middle) {
      west.insert(n.id);
    }
  }
  std::set<unsigned long> expected;
  for (auto const& r : roads) {
    // One end in the west is enough. A road with both ends there qualifies twice, which is why
    // duplicates are checked separately below.
    if (west.count(r.start) != 0 || west.count(r.end) != 0) {
      expected.insert(r.id);
    }
  }
  auto westernRoads = [&](kelv::Model const& m) {
    BackingStoreManager const manager = BackingStoreManager::create(m, {});
    return manager->findRoadIDsByNodeLocation(box.xMin, middle, box.yMin, box.yMax);
  };
  std::vector<unsigned long> const found = westernRoads(model);
  EXPECT_EQ(std::set<unsigned long>(found.begin(), found.end()), expected);
  EXPECT_EQ(found.size(), expected.size()) << "each road once";

  kelv::Model const again = kelv::Model::create(u"monaco again");
  RoadNetwork const rebuilt = monaco::load(again, ROADNETWORK_MONACO_DIR);
  // Compares vectors and not sets, so the order has to agree as well.
  EXPECT_EQ(westernRoads(again), found);
  // The fixture destroys only its own network, so this second one is destroyed here.
  rebuilt->destroy();
}
