// A road's own operations: centre line, segments and segment nodes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <foundation/core/except/except.hpp>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <roadnetwork/model.hpp>
#include <stdexcept>
#include <string>
#include <tq/kelv/model_impl.hpp>
#include <vector>

#include "support.hpp"

namespace {

using namespace model_test;

using Ids = std::vector<unsigned long>;
using Values = std::vector<double>;

// One road in its own model; the road and whatever it contains are destroyed at the end, which
// ends the two-way links between segments and their nodes. Elements a test makes outside the
// road are destroyed at the end too.
class RoadOps : public ::testing::Test {
 protected:
  // An element that a test destroyed itself is still in `loose`, so this loop meets it again.
  // Elements that the road contains by now may be in the list too. The road goes last and takes
  // with it what it made itself, such as nodes from `createAllRoadSegmentNodes`.
  void TearDown() override {
    for (auto const& e : loose) {
      if (e) {
        e.impl()->destroy();
      }
    }
    if (road) {
      road->destroy();
    }
  }
  // The node belongs to the model but not to the road until a test adds it. Identifiers are not
  // kept unique here: two calls with the same id give two separate elements.
  RoadSegmentNode node(unsigned long id) {
    RoadSegmentNode const n = RoadSegmentNode::create(model, {});
    n->setID(id);
    loose.push_back(n);
    return n;
  }
  // Either end may be a null handle, which is how the tests build segments that `addRoadSegment`
  // must refuse.
  RoadSegment segment(RoadSegmentNode const& start, RoadSegmentNode const& end) {
    RoadSegment const s = RoadSegment::create(model, {});
    s->setStartNode(start);
    s->setEndNode(end);
    loose.push_back(s);
    return s;
  }
  // Keeps the road's order and any repeats, so one comparison with an `Ids` list checks count,
  // order and duplicates together.
  Ids nodeIds() const {
    Ids ids;
    for (auto const& e : entries(road->getRoadSegmentNodes())) {
      ids.push_back(as<RoadSegmentNode>(e)->getID());
    }
    return ids;
  }
  Ids segmentIds() const {
    Ids ids;
    for (auto const& e : entries(road->getRoadSegments())) {
      ids.push_back(as<RoadSegment>(e)->getID());
    }
    return ids;
  }

  kelv::Model model = kelv::Model::create(u"road");
  Road road = Road::create(model, {});
  Elements loose;
};

// The largest transaction depth the journal shows.
long deepestTransaction() {
  // Stays 0 when the journal holds no transaction begin, so a test expecting 1 also proves that at
  // least one transaction was opened.
  long deepest = 0;
  for (auto const& event : journal().events()) {
    if (event.kind == Ev::TxBegin) {
      deepest = std::max(deepest, event.number);
    }
  }
  return deepest;
}

TEST_F(RoadOps, SetGeometryStoresEqualLengthsAndRefusesOthers) {
  struct Case {
    Values x, y;
    bool raises;
  } const cases[] = {
      {{1, 2, 3}, {1, 2}, true},
      {{}, {4}, true},
      {{1, 1, 2}, {5, 5, 6}, false},
      {{}, {}, false},
  };
  for (auto const& c : cases) {
    // The two lengths form the trace number: three x and two y values show as 32.
    SCOPED_TRACE(c.x.size() * 10 + c.y.size());
    // Every case starts from this known centre line. A refused call must leave both sequences at
    // these values, and the accepted empty case must clear them.
    road->setGeometry({9, 8}, {7, 6});
    if (c.raises) {
      expectRaises<roadnetwork::exceptions::invalidRoadGeometry>(
          [&] { road->setGeometry(c.x, c.y); });
      EXPECT_EQ(road->getCentersX().values(), (Values{9, 8}));
      EXPECT_EQ(road->getCentersY().values(), (Values{7, 6}));
    } else {
      road->setGeometry(c.x, c.y);
      EXPECT_EQ(road->getCentersX().values(), c.x);
      EXPECT_EQ(road->getCentersY().values(), c.y);
    }
  }
}

TEST_F(RoadOps, AddRoadSegmentRefusesASegmentWithoutBothNodes) {
  RoadSegmentNode const a = node(1);
  RoadSegmentNode const b = node(2);
  // One valid segment goes in first, so the checks below compare against lists that hold a segment
  // and two nodes rather than against empty ones.
  road->addRoadSegment(segment(a, b));
  // The handle is kept after its element is destroyed, which gives a case distinct from the null
  // handle.
  RoadSegment const destroyed = segment(a, b);
  destroyed->destroy();
  struct Case {
    char const* name;
    RoadSegment segment;
  } const cases[] = {
      {"null", RoadSegment()},
      {"destroyed", destroyed},
      {"no start", segment(RoadSegmentNode(), node(3))},
      {"no end", segment(node(4), RoadSegmentNode())},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Both lists are taken before each call and compared element by element. In the "no start"
    // case this also shows that the one valid end, node 3, was not added before the refusal.
    Elements const segments = entries(road->getRoadSegments());
    Elements const nodes = entries(road->getRoadSegmentNodes());
    expectRaises<roadnetwork::exceptions::invalidRoadSegmentNodes>(
        [&] { road->addRoadSegment(c.segment); });
    EXPECT_EQ(entries(road->getRoadSegments()), segments);
    EXPECT_EQ(entries(road->getRoadSegmentNodes()), nodes);
  }
}

TEST_F(RoadOps, AddRoadSegmentAddsTheSegmentOnceAndAlwaysOffersItsNodes) {
  RoadSegmentNode const a = node(1);
  RoadSegmentNode const b = node(2);
  RoadSegment const s = segment(a, b);
  // Already in the road, its nodes not yet.
  road->getRoadSegmentsMutable().add(s);
  // Finding the segment already present must not end the call early: its nodes are still added,
  // the start node before the end node.
  road->addRoadSegment(s);
  EXPECT_EQ(entries(road->getRoadSegments()), (Elements{s}));
  EXPECT_EQ(entries(road->getRoadSegmentNodes()), (Elements{a, b}));
  road->addRoadSegment(s);
  EXPECT_EQ(entries(road->getRoadSegments()), (Elements{s}));
  EXPECT_EQ(entries(road->getRoadSegmentNodes()), (Elements{a, b}));
}

TEST_F(RoadOps, AddRoadSegmentNodeKeepsElementsOnceButEqualIdentifiersTwice) {
  RoadSegmentNode const a = node(5);
  RoadSegmentNode const twin = node(5);
  road->addRoadSegmentNode(a);
  road->addRoadSegmentNode(a);
  // A null node is passed over without an error and leaves no entry.
  road->addRoadSegmentNode(RoadSegmentNode());
  road->addRoadSegmentNode(twin);
  EXPECT_EQ(entries(road->getRoadSegmentNodes()), (Elements{a, twin}));
  // Both nodes carry 5, and the look-up gives the one that was added first.
  EXPECT_EQ(road->getRoadSegmentNodeByID(5), a);
}

TEST_F(RoadOps, CreateAllRoadSegmentNodesMakesOneNodePerIdentifier) {
  EXPECT_FALSE(road->getRoadSegmentNodeByID(5)) << "no nodes yet";
  road->createAllRoadSegmentNodes({5, 5, 7});
  EXPECT_EQ(nodeIds(), (Ids{5, 5, 7}));
  Elements const nodes = entries(road->getRoadSegmentNodes());
  // Entries 0 and 1 both carry 5, so the first is found. The repeated identifier shifts 7 to entry
  // 2.
  EXPECT_EQ(road->getRoadSegmentNodeByID(5), nodes[0]);
  EXPECT_EQ(road->getRoadSegmentNodeByID(7), nodes[2]);
  EXPECT_FALSE(road->getRoadSegmentNodeByID(6));
  for (auto const& n : nodes) {
    EXPECT_EQ(n.impl()->getModel(), model);
    EXPECT_FALSE(n.impl()->getUuid().is_nil());
  }
  // Nodes with the same identifier are still separate elements, each with its own UUID.
  EXPECT_NE(nodes[0].impl()->getUuid(), nodes[1].impl()->getUuid());
  // An empty list adds nothing and removes nothing: new nodes are appended to the existing ones.
  road->createAllRoadSegmentNodes({});
  EXPECT_EQ(nodeIds(), (Ids{5, 5, 7}));
}

TEST_F(RoadOps, CreateAllRoadSegmentsLinksTheRoadsOwnNodesByIdentifier) {
  road->createAllRoadSegmentNodes({5, 6, 7});
  Road const other = Road::create(model, {});
  other->createAllRoadSegmentNodes({8});
  // 99 is no node's, 8 is the other road's: those ends stay empty.
  road->createAllRoadSegments({1, 2, 3, 4}, {5, 6, 99, 8}, {6, 7, 7, 5});
  EXPECT_EQ(segmentIds(), (Ids{1, 2, 3, 4}));
  EXPECT_EQ(nodeIds(), (Ids{5, 6, 7})) << "no node made or added";
  // The three lists are read in parallel, which gives segment 1 from 5 to 6, segment 2 from 6 to
  // 7, segment 3 from nothing to 7 and segment 4 from nothing to 5.
  Elements const s = entries(road->getRoadSegments());
  auto const n = [&](unsigned long id) { return road->getRoadSegmentNodeByID(id); };
  EXPECT_EQ(as<RoadSegment>(s[0])->getStartNode(), n(5));
  EXPECT_EQ(as<RoadSegment>(s[0])->getEndNode(), n(6));
  EXPECT_FALSE(as<RoadSegment>(s[2])->getStartNode());
  EXPECT_FALSE(as<RoadSegment>(s[3])->getStartNode());
  // Setting an end also fills the node's inverse list. Node 6 ends segment 1 and starts segment 2,
  // and node 7 ends both segment 2 and segment 3.
  EXPECT_EQ(entries(n(6)->getIncomingRoadSegments()), (Elements{s[0]}));
  EXPECT_EQ(entries(n(6)->getOutgoingRoadSegments()), (Elements{s[1]}));
  EXPECT_EQ(entries(n(7)->getIncomingRoadSegments()), (Elements{s[1], s[2]}));
  EXPECT_EQ(entries(n(5)->getIncomingRoadSegments()), (Elements{s[3]}));
  // Segment 4 names 8 as its start, but the look-up stays within its own road, so the other road's
  // node gains no link.
  EXPECT_TRUE(entries(other->getRoadSegmentNodeByID(8)->getOutgoingRoadSegments()).empty());
  // This road is neither the fixture's `road` nor in `loose`, so `TearDown` would not reach it.
  other->destroy();
}

// Before the road has segment nodes no identifier is found: each segment is made with both
// ends empty, and no node is made for them.
TEST_F(RoadOps, CreateAllRoadSegmentsBeforeTheNodesLeavesBothEndsEmpty) {
  road->createAllRoadSegments({1, 2}, {5, 6}, {6, 5});
  EXPECT_EQ(segmentIds(), (Ids{1, 2}));
  for (kelv::ModelElement const& e : entries(road->getRoadSegments())) {
    EXPECT_FALSE(as<RoadSegment>(e)->getStartNode());
    EXPECT_FALSE(as<RoadSegment>(e)->getEndNode());
  }
  EXPECT_TRUE(nodeIds().empty());
}

TEST_F(RoadOps, CreateAllRoadSegmentsNeedsNodeListsAsLongAsTheIdentifiers) {
  road->createAllRoadSegmentNodes({5, 6, 7});
  // Each node list needs at least as many entries as there are identifiers. Longer lists are
  // accepted and their surplus makes no segments: one identifier with two starts and three ends
  // gives one segment.
  struct Case {
    Ids ids, starts, ends;
    bool raises;
  } const cases[] = {
      {{1, 2}, {5}, {6, 7}, true},
      {{1, 2}, {5, 6}, {6}, true},
      {{1}, {}, {}, true},
      {{1}, {5, 6}, {6, 7, 5}, false},
  };
  for (auto const& c : cases) {
    // Two identifiers, one start and two ends show as 212.
    SCOPED_TRACE(c.ids.size() * 100 + c.starts.size() * 10 + c.ends.size());
    std::size_t const size = model->size();
    if (c.raises) {
      expectRaises<roadnetwork::exceptions::invalidDimensionsForArguments>(
          [&] { road->createAllRoadSegments(c.ids, c.starts, c.ends); });
      // The lengths are checked before anything is made, so even the first segment, whose entries
      // were all present, does not exist.
      EXPECT_EQ(model->size(), size);
      EXPECT_TRUE(segmentIds().empty());
    } else {
      road->createAllRoadSegments(c.ids, c.starts, c.ends);
      // This holds only because the accepted case comes last; the refused cases expect a road
      // without segments.
      EXPECT_EQ(segmentIds(), (Ids{1}));
      EXPECT_EQ(model->size(), size + 1);
    }
  }
}

TEST_F(RoadOps, BulkCreationOpensNoTransactionOfItsOwn) {
  JournalScope const scope;
  road->createAllRoadSegmentNodes({5, 6});
  road->createAllRoadSegments({1, 2}, {5, 6}, {6, 5});
  road->setGeometry({1, 2}, {3, 4});
  // Depth 1 means that transactions were opened but none was nested. A transaction around a whole
  // bulk call would push those of its elements to depth 2.
  EXPECT_EQ(deepestTransaction(), 1);
}

// A fault at any step of any element: the elements finished before stay, the one being made
// leaves no trace (not in the model, not in the road, not among its nodes' segments).
TEST_F(RoadOps, AFailureWhileBuildingAnElementKeepsTheEarlierOnesOnly) {
  for (Point const point : {Point::EnterModel, Point::NotifyCreated, Point::NotifyModifying,
                            Point::TxCommit, Point::CheckCompatibleModel, Point::InverseAddThis,
                            Point::SetContainedByThis, Point::BasicSetContainer}) {
    // The fault moves one occurrence further in each round, on a fresh road, until neither call
    // throws. That round ends the loop for this point.
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(platform::probe::name(point)) + " " + std::to_string(nth));
      Road const r = Road::create(model, {});
      r->createAllRoadSegmentNodes({5, 6});
      std::size_t const size = model->size();
      bool threw = false;
      {
        // The inner block disarms the fault before the checks and before the next calls.
        ScopedFault const fault(point, nth);
        try {
          r->createAllRoadSegments({1, 2}, {5, 5}, {6, 6});
        } catch (std::runtime_error const&) {
          threw = true;
        }
      }
      std::size_t const made = r->getRoadSegments().size();
      // `made` is the number of segments that were finished, from 0 to 2. The model must have
      // grown by exactly that many, so a half-built segment would show here.
      EXPECT_EQ(model->size(), size + made);
      // Both segments run from node 5 to node 6, so each inverse list must be as long as the
      // number of finished segments.
      EXPECT_EQ(r->getRoadSegmentNodeByID(5)->getOutgoingRoadSegments().size(), made);
      EXPECT_EQ(r->getRoadSegmentNodeByID(6)->getIncomingRoadSegments().size(), made);
      // The model's size without this round's segments, taken as the baseline for the node calls.
      std::size_t const nodes = model->size() - made;
      {
        ScopedFault const fault(point, nth);
        try {
          r->createAllRoadSegmentNodes({7, 8});
        } catch (std::runtime_error const&) {
          threw = true;
        }
      }
      // Nodes 5 and 6 are already in the baseline, hence the 2 taken off. If only node 7 was
      // finished, the road has three nodes and the model must have grown by one.
      EXPECT_EQ(model->size(), nodes + made + r->getRoadSegmentNodes().size() - 2);
      r->destroy();
      if (!threw) {
        break;
      }
    }
  }
}

}  // namespace
