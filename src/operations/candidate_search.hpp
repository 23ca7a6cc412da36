// Map matching's candidate search: which segment centres of the given roads lie closer than
// the radius to which GPS points. Kept apart from the operation so that its table can be held
// against a plain scan of every centre against every point.
#pragma once

#include <cstddef>
#include <roadnetwork/model.hpp>
#include <unordered_map>
#include <vector>

namespace driving::roadnetwork::operations {

// One entry per pair of a segment centre and a GPS point closer than the radius, in the order
// found: by road in the given order, segment in sequence order, centre index, then point
// index. Each entry keeps its own road (position in the given roads) and segment (position in
// `segments`), so that nothing has to be looked up again by identifier.
struct CandidateTable {
  std::vector<double> distance;
  std::vector<unsigned long> roadId;
  std::vector<std::size_t> point;
  std::vector<std::size_t> centre;
  std::vector<unsigned long> segmentId;
  std::vector<std::size_t> road;
  std::vector<std::size_t> segment;
  std::vector<RoadSegment> segments;
  // The number of entries per road identifier.
  std::unordered_map<unsigned long, unsigned long> hits;

  std::size_t size() const { return distance.size(); }
};

// Measures every centre k < min(|CentersX|, |CentersY|) of every segment of the roads against
// the GPS points (longitude[j], latitude[j]) whose two coordinates are finite, with the
// distance of approxGreatCircleDistance, and keeps the pairs closer than `radius`. The lists
// have equal lengths. When `centresX` and `centresY` are given, every centre examined is
// appended to them, whether it yields a candidate or not.
CandidateTable findCandidates(std::vector<Road> const& roads, std::vector<double> const& longitude,
                              std::vector<double> const& latitude, double radius,
                              tq::kelv::PrimitiveSequence<double>* centresX = nullptr,
                              tq::kelv::PrimitiveSequence<double>* centresY = nullptr);

}  // namespace driving::roadnetwork::operations
