// The written operations of road segment nodes: the lane index lists and the
// mapping of a lane (counted from 1) across the node in either sense.
//
// A list is replaced through its sequence: one clear, then one append per value,
// repeats and zeros as given; a step that fails puts the old list back before the
// error passes on.
#include <roadnetwork/model.hpp>
#include <vector>

#include "kept_values.hpp"

namespace driving::roadnetwork {

namespace {

using Indexes = tq::kelv::PrimitiveSequence<unsigned long>;

// Appends to `result` the lanes that `lane` maps to: the primary list's entry
// for it when that list is given; else every position of the other list that
// holds `lane`, for a lane within the other list's length (the bound is its
// length, not its largest value); the lane itself when neither list is given.
// An empty list counts as absent.
void lookupLaneIndexes(std::vector<unsigned long>& result, Indexes const& primary,
                       Indexes const& other, unsigned long lane) {
  auto const& given = primary.values();
  auto const& inverse = other.values();
  if (!given.empty()) {
    if (lane >= 1 && lane <= given.size()) {
      result.push_back(given[lane - 1]);
    }
  } else if (inverse.empty()) {
    result.push_back(lane);
  } else if (lane >= 1 && lane <= inverse.size()) {
    for (std::size_t position = 0; position < inverse.size(); ++position) {
      if (inverse[position] == lane) {
        result.push_back(position + 1);
      }
    }
  }
}

}  // namespace

void RoadSegmentNode::Impl::setForwardIndexes(std::vector<unsigned long> const& values) {
  operations::replaceValues(*m_ForwardIndexes, values);
}

void RoadSegmentNode::Impl::setBackwardIndexes(std::vector<unsigned long> const& values) {
  operations::replaceValues(*m_BackwardIndexes, values);
}

std::vector<unsigned long> RoadSegmentNode::Impl::getForwardIndexes(unsigned long value) const {
  std::vector<unsigned long> result;
  lookupLaneIndexes(result, *m_ForwardIndexes, *m_BackwardIndexes, value);
  return result;
}

std::vector<unsigned long> RoadSegmentNode::Impl::getBackwardIndexes(unsigned long value) const {
  std::vector<unsigned long> result;
  lookupLaneIndexes(result, *m_BackwardIndexes, *m_ForwardIndexes, value);
  return result;
}

}  // namespace driving::roadnetwork
