// The written operations of road segments and road segment nodes: the segment's
// centre line, its marking look-up and the lane index mapping across a segment
// node.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <foundation/core/except/except.hpp>
#include <limits>
#include <optional>
#include <platform/probe/journal.hpp>
#include <roadnetwork/model.hpp>
#include <string>
#include <vector>

#include "support.hpp"

namespace {

using namespace model_test;

using Doubles = std::vector<double>;
using Lanes = std::vector<unsigned long>;

// Copies the sequence into a plain vector that can be kept and compared later. Begin and end come
// from two separate calls, so `values()` must give the same container both times.
template <class C>
Doubles values(C const& sequence) {
  return Doubles(sequence.values().begin(), sequence.values().end());
}

// A NaN never equals itself, so tests that expect one compare the bit pattern instead. `memcpy`
// reads the bytes without breaking the aliasing rules.
std::uint64_t bits(double value) {
  std::uint64_t pattern = 0;
  std::memcpy(&pattern, &value, sizeof pattern);
  return pattern;
}

class Segments : public ::testing::Test {
 protected:
  // Only the call matters, not its result. It runs after the `model` member is constructed and
  // before the test body makes any element.
  void SetUp() override { (void)MetaPackageZorvani::getInstance(); }
  kelv::Model model = kelv::Model::create(u"model");
};

// An independent copy of a segment's five sequences, so it keeps the old values when the segment
// changes.
struct Geometry {
  Doubles x, y, z, banking, heading;
};

// The values are matched to the fields by position. All five have the same type, so a swapped pair
// would still compile.
Geometry geometryOf(RoadSegment const& segment) {
  return {values(segment->getCentersX()), values(segment->getCentersY()),
          values(segment->getCentersZ()), values(segment->getBankingAngles()),
          values(segment->getHeadings())};
}

// A fault at any change of any sequence, inside a caller's transaction or outside any: the
// centre lines are as they were.
TEST_F(Segments, AGeometryThatFailsPartWayLeavesTheOldOne) {
  RoadSegment const segment = RoadSegment::create(model, {});
  segment->setGeometry({9}, {8}, {7}, {6}, {5});
  Road const road = Road::create(model, {});
  road->setGeometry({9}, {8});
  Geometry const before = geometryOf(segment);
  for (bool const enclosed : {false, true}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::to_string(nth) + (enclosed ? " in a transaction" : ""));
      bool threw = false;
      {
        // Declared before the fault, so it ends after it. It is never committed, so its changes
        // are abandoned when the block closes.
        std::optional<kelv::Transaction> tx;
        if (enclosed) {
          tx.emplace(model->beginTransaction(false));
        }
        // One fault covers both calls below. Low counts strike in the segment's sequences, and
        // later ones can reach the road's.
        ScopedFault const fault(Point::Modifying, nth);
        try {
          segment->setGeometry({1, 2}, {3, 4}, {5, 6}, {7, 8}, {});
        } catch (std::runtime_error const&) {
          threw = true;
        }
        try {
          road->setGeometry({1, 2}, {3, 4});
        } catch (std::runtime_error const&) {
          threw = true;
        }
        // The checks run while the enclosing transaction is still open. What they see is therefore
        // the work of the failed call itself, not of the outer transaction being abandoned.
        if (threw) {
          Geometry const now = geometryOf(segment);
          bool const segmentKept = now.x == before.x && now.y == before.y && now.z == before.z &&
                                   now.banking == before.banking && now.heading == before.heading;
          // The new headings are NaN because none were given, so only their number can be
          // compared. The old geometry holds no NaN, which lets `segmentKept` use plain equality.
          bool const segmentChanged = now.x == Doubles{1, 2} && now.heading.size() == 2;
          // Either call may be the one that failed, so both outcomes are accepted. A mixture of
          // old and new sequences matches neither and fails.
          EXPECT_TRUE(segmentKept || segmentChanged);
          Doubles const x = values(road->getCentersX()), y = values(road->getCentersY());
          EXPECT_TRUE((x == Doubles{9} && y == Doubles{8}) ||
                      (x == Doubles{1, 2} && y == Doubles{3, 4}));
        }
      }
      // Restores the starting values with the fault gone, because a round may have left one of the
      // two changed.
      segment->setGeometry({9}, {8}, {7}, {6}, {5});
      road->setGeometry({9}, {8});
      if (!threw) {
        break;
      }
    }
  }
}

TEST_F(Segments, GeometryStoresEverySampleInOrder) {
  RoadSegment const segment = RoadSegment::create(model, {});
  // Neighbouring equal samples and a repeated heading are given on purpose: a sequence that
  // dropped duplicates would come back shorter.
  segment->setGeometry({1, 2, 2}, {3, 4, 4}, {5, 6, 6}, {7, 8, 8}, {0.5, -0.5, 0.5});
  Geometry const g = geometryOf(segment);
  EXPECT_EQ(g.x, (Doubles{1, 2, 2}));
  EXPECT_EQ(g.y, (Doubles{3, 4, 4}));
  EXPECT_EQ(g.z, (Doubles{5, 6, 6}));
  EXPECT_EQ(g.banking, (Doubles{7, 8, 8}));
  EXPECT_EQ(g.heading, (Doubles{0.5, -0.5, 0.5}));
}

TEST_F(Segments, GeometryWithoutHeadingStoresOneQuietNaNPerSample) {
  RoadSegment const segment = RoadSegment::create(model, {});
  segment->setGeometry({1, 2, 3}, {4, 5, 6}, {0, 0, 0}, {0, 0, 0}, {});
  Doubles const headings = values(segment->getHeadings());
  ASSERT_EQ(headings.size(), 3u);
  for (double const heading : headings) {
    // The filler is exactly the standard quiet NaN, so another NaN with different bits would fail.
    EXPECT_EQ(bits(heading), bits(std::numeric_limits<double>::quiet_NaN()));
  }
  EXPECT_EQ(values(segment->getCentersX()), (Doubles{1, 2, 3}));
}

TEST_F(Segments, GeometryReplacesTheEarlierOneAndEmptyVectorsClearIt) {
  RoadSegment const segment = RoadSegment::create(model, {});
  segment->setGeometry({1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3});
  // Going from three samples to one shows that the old values are removed rather than overwritten
  // from the front.
  segment->setGeometry({9}, {8}, {7}, {6}, {});
  EXPECT_EQ(values(segment->getCentersX()), (Doubles{9}));
  EXPECT_EQ(values(segment->getBankingAngles()), (Doubles{6}));
  EXPECT_EQ(values(segment->getHeadings()).size(), 1u);
  // Empty vectors all have the same length, zero, so this is a valid geometry and raises nothing.
  segment->setGeometry({}, {}, {}, {}, {});
  Geometry const g = geometryOf(segment);
  EXPECT_TRUE(g.x.empty() && g.y.empty() && g.z.empty() && g.banking.empty() && g.heading.empty());
}

TEST_F(Segments, GeometryOfUnequalLengthsRaisesAndKeepsTheEarlierOne) {
  struct Case {
    char const* what;
    Geometry given;
  };
  // Y, z and banking must each be as long as x. The headings must be too, unless they are empty,
  // which is why the first five cases fail on another sequence and not on their missing headings.
  Case const cases[] = {
      {"short y", {{1, 2, 3}, {1, 2}, {1, 2, 3}, {1, 2, 3}, {}}},
      {"long y", {{1, 2, 3}, {1, 2, 3, 4}, {1, 2, 3}, {1, 2, 3}, {}}},
      {"short z", {{1, 2, 3}, {1, 2, 3}, {1, 2}, {1, 2, 3}, {}}},
      {"short banking", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2}, {}}},
      {"long banking", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3, 4}, {}}},
      {"two headings", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2}}},
      {"four headings", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3, 4}}},
      {"empty x", {{}, {1}, {1}, {1}, {}}},
  };
  RoadSegment const segment = RoadSegment::create(model, {});
  segment->setGeometry({10, 20}, {30, 40}, {50, 60}, {70, 80}, {1, 2});
  Geometry const before = geometryOf(segment);
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    JournalScope const scope;
    auto const& g = c.given;
    expectRaises<::roadnetwork::exceptions::invalidRoadSegmentGeometry>(
        [&] { segment->setGeometry(g.x, g.y, g.z, g.banking, g.heading); });
    // No sequence was even announced as changing, so the lengths are checked before the first
    // write and nothing has to be rolled back.
    EXPECT_TRUE(modified().empty());
    Geometry const after = geometryOf(segment);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.z, before.z);
    EXPECT_EQ(after.banking, before.banking);
    EXPECT_EQ(after.heading, before.heading);
  }
}

TEST_F(Segments, LaneMarkingByIDIsTheFirstWithThatIdentifier) {
  RoadSegment const segment = RoadSegment::create(model, {});
  EXPECT_FALSE(segment->getLaneMarkingByID(0)) << "no markings";
  std::vector<MarkingBase> markings;
  // Identifier 7 appears twice to show that the first match wins. Identifier 0 is an ordinary one
  // that can be found, here at the last entry.
  for (unsigned long const id : {4ul, 7ul, 7ul, 0ul}) {
    MarkingBase const marking = MarkingBase::create(model, {});
    marking->setID(id);
    segment->getLaneMarkingsMutable().add(marking);
    markings.push_back(marking);
  }
  EXPECT_EQ(segment->getLaneMarkingByID(7), markings[1]);
  EXPECT_EQ(segment->getLaneMarkingByID(4), markings[0]);
  EXPECT_EQ(segment->getLaneMarkingByID(0), markings[3]);
  EXPECT_FALSE(segment->getLaneMarkingByID(5));
}

// --- Lane index mapping

struct Mapping {
  Lanes forward, backward;
  unsigned long lane;
  Lanes forwardResult, backwardResult;
};

TEST_F(Segments, LaneIndexesMapThroughEitherListOrTheIdentity) {
  // Positions count from 1. With the forward list {2, 3}, lane 2 maps forward to the second entry,
  // 3, and backward to position 1, which holds 2. With only a backward list the roles are swapped:
  // {1, 1, 2} sends lane 1 forward to positions 1 and 2, and backward to the first entry, 1.
  Mapping const cases[] = {
      // Forward list only: the forward sense reads the lane's entry, the backward sense the
      // positions that hold the lane.
      {{2, 3}, {}, 1, {2}, {}},
      {{2, 3}, {}, 2, {3}, {1}},
      {{2, 3}, {}, 3, {}, {}},  // the backward look-up: 3 is held but exceeds the length
      // Neither list: the identity, lane 0 included.
      {{}, {}, 5, {5}, {5}},
      {{}, {}, 0, {0}, {0}},
      // Only the other list: every position that holds the lane, within its
      // length.
      {{}, {1, 1, 2}, 1, {1, 2}, {1}},
      {{}, {1, 1, 2}, 2, {3}, {1}},
      {{}, {1, 1, 2}, 3, {}, {2}},
      {{}, {4, 1}, 4, {}, {}},
      {{}, {4, 1}, 1, {2}, {4}},
      // Lane 0 has no position in a list.
      {{2, 3}, {}, 0, {}, {}},
      {{}, {0, 1}, 0, {}, {}},
      // Both lists: each sense reads its own.
      {{3, 1}, {2, 2}, 2, {1}, {2}},
      // Repeats and zeros are stored as given.
      {{0, 0}, {}, 2, {0}, {}},
  };
  // One node serves every case. This works because each setter replaces its whole list, and an
  // empty list clears what the previous case stored.
  RoadSegmentNode const node = RoadSegmentNode::create(model, {});
  for (auto const& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "lane " << c.lane << ", forward " << ::testing::PrintToString(c.forward)
                 << ", backward " << ::testing::PrintToString(c.backward));
    node->setForwardIndexes(c.forward);
    node->setBackwardIndexes(c.backward);
    EXPECT_EQ(node->getForwardIndexes(c.lane), c.forwardResult);
    EXPECT_EQ(node->getBackwardIndexes(c.lane), c.backwardResult);
  }
}

TEST_F(Segments, IndexListsAreReplacedWhole) {
  RoadSegmentNode const node = RoadSegmentNode::create(model, {});
  node->setForwardIndexes({3, 3, 0, 1});
  node->setBackwardIndexes({2});
  EXPECT_EQ(Lanes(node->getForwardIndexes().values()), (Lanes{3, 3, 0, 1}));
  node->setForwardIndexes({5});
  EXPECT_EQ(Lanes(node->getForwardIndexes().values()), (Lanes{5}));
  // Replacing the forward list leaves the backward list alone.
  EXPECT_EQ(Lanes(node->getBackwardIndexes().values()), (Lanes{2}));
  node->setBackwardIndexes({});
  // Setting an empty list counts as having none, which is the state in which the other list or the
  // identity decides the mapping.
  EXPECT_FALSE(node->hasBackwardIndexes());
}

}  // namespace

namespace {

// An entry that stays a proxy (its element is not found) has no identifier of its own: the
// look-up passes over it.
TEST_F(Segments, LaneMarkingByIDPassesOverAnUnresolvedProxy) {
  RoadSegment const segment = RoadSegment::create(model, {});
  MarkingBase const first = MarkingBase::create(model, {});
  MarkingBase const second = MarkingBase::create(model, {});
  first->setID(7);
  second->setID(7);
  segment->getLaneMarkingsMutable().add(first);
  segment->getLaneMarkingsMutable().add(second);
  // The entry stays first in the segment's list but no longer answers to 7. Without this step the
  // look-up would return `first`.
  first.impl()->convertToProxy(kelv::ProxyId{kelv::ElementId{u"", u"nowhere"}, {}});
  EXPECT_EQ(segment->getLaneMarkingByID(7), second);
}

}  // namespace
