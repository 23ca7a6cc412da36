// Map matching: the roads at the nodes in the trace's box are found through the model's first
// top-level backing-store manager; every centre of their segments is measured against the GPS
// points that can lie within the radius, found through a grid over the trace; each point takes
// its closest candidate, and bridging and trimming refine the roads so matched. All of it after
// the reset runs in one transaction, so a failure leaves only the reset behind.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <roadnetwork/model.hpp>
#include <roadnetwork/operations/distances.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <tq/kelv/model_impl.hpp>
#include <unordered_map>
#include <utility>
#include <vector>

#include "candidate_search.hpp"
#include "distance_kernel.hpp"
#include "road_sequences.hpp"

namespace driving::roadnetwork {

namespace {

namespace k = operations::distance;
using operations::forEachRoad;
using Doubles = std::vector<double>;
using Ids = std::vector<unsigned long>;

// The first top-level element whose class is exactly BackingStoreManager, or a null handle.
BackingStoreManager findTopLevelBackingStoreManager(tq::kelv::Model const& model) {
  auto const* const wanted = BackingStoreManager::metaClass().impl();
  for (tq::kelv::ModelElement const& element : model->getTopLevelElements()) {
    if (element.impl()->getMetaClass().impl() == wanted) {
      return BackingStoreManager(static_cast<BackingStoreManager::Impl*>(element.impl()));
    }
  }
  return BackingStoreManager();
}

// The roads entering the node, then those leaving it; none for a missing node.
template <class Visit>
void forEachRoadAt(Node const& node, Visit&& visit) {
  if (!node) {
    return;
  }
  if (node->hasIncomingRoads()) {
    forEachRoad(node->getIncomingRoads(), visit);
  }
  if (node->hasOutgoingRoads()) {
    forEachRoad(node->getOutgoingRoads(), visit);
  }
}

// Membership in the matched list, by identifier: a sorted copy answers as a linear search of
// the list would.
class IdSet {
 public:
  explicit IdSet(Ids ids) : ids_(std::move(ids)) {
    std::sort(ids_.begin(), ids_.end());
    ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
  }
  bool contains(unsigned long id) const { return std::binary_search(ids_.begin(), ids_.end(), id); }

 private:
  Ids ids_;
};

// The roads at the node whose identifier is matched and differs from `id`; a road that both
// enters and leaves the node counts twice.
unsigned long countMatchedNeighbourRoads(unsigned long id, Node const& node, IdSet const& matched) {
  unsigned long count = 0;
  forEachRoadAt(node, [&](Road const& road) {
    unsigned long const other = road->getID();
    count += other != id && matched.contains(other) ? 1 : 0;
  });
  return count;
}

// The roads entering the start node whose identifier is not matched, with their handles.
void collectBridgingCandidates(Node const& startNode, IdSet const& matched, Ids& candidates,
                               std::vector<Road>& candidateRoads) {
  if (!startNode || !startNode->hasIncomingRoads()) {
    return;
  }
  forEachRoad(startNode->getIncomingRoads(), [&](Road const& road) {
    unsigned long const id = road->getID();
    if (!matched.contains(id)) {
      candidates.push_back(id);
      candidateRoads.push_back(road);
    }
  });
}

// The GPS points whose two coordinates are finite, and their bounds; the others take no part
// in matching: no candidates, not in the search box.
struct FinitePoints {
  std::vector<std::size_t> index;
  double lonMin = 0, lonMax = 0, latMin = 0, latMax = 0;
};

FinitePoints finitePoints(Doubles const& longitude, Doubles const& latitude) {
  FinitePoints points;
  std::size_t const n = std::min(longitude.size(), latitude.size());
  points.index.reserve(n);
  double lonMin = std::numeric_limits<double>::infinity(), lonMax = -lonMin;
  double latMin = lonMin, latMax = -lonMin;
  for (std::size_t j = 0; j < n; ++j) {
    double const lon = longitude[j], lat = latitude[j];
    if (std::isfinite(lon) && std::isfinite(lat)) {
      points.index.push_back(j);
      lonMin = std::min(lonMin, lon);
      lonMax = std::max(lonMax, lon);
      latMin = std::min(latMin, lat);
      latMax = std::max(latMax, lat);
    }
  }
  if (!points.index.empty()) {
    points.lonMin = lonMin;
    points.lonMax = lonMax;
    points.latMin = latMin;
    points.latMax = latMax;
  }
  return points;
}

// The finite GPS points in cells over their bounding box, so that a centre is compared only
// with the points that can lie within the radius. approxNorm is never below 0.99 times the
// larger of its components, so a point within `radius` of a centre whose longitude factor is c
// lies within radius / 0.99 of it in latitude and radius / (0.99 |c|) in longitude.
class TraceGrid {
 public:
  TraceGrid(Doubles const& longitude, Doubles const& latitude, std::vector<std::size_t> finite,
            double lonMin, double lonMax, double latMin, double latMax, double radius)
      : longitude_(longitude), latitude_(latitude), lonMin_(lonMin), latMin_(latMin) {
    // No distance is below a radius that is not positive, or NaN.
    reaches_ = radius > 0;
    if (!reaches_) {
      finite.clear();
      start_.assign(2, 0);
      return;
    }
    // Cells of the reach at the box's least longitude factor; more cells than about four per
    // point are not worth their memory, so the cells grow to stay below that.
    double const leastFactor = std::max(
        std::min(std::fabs(k::longitudeFactor(latMin)), std::fabs(k::longitudeFactor(latMax))),
        1e-6);
    double const height = radius / k::straightMajor;
    height_ = height;
    width_ = height / leastFactor;
    double const limit = 4.0 * static_cast<double>(finite.size()) + 64.0;
    for (;;) {
      double const columns = std::floor((lonMax - lonMin) / width_) + 1;
      double const rows = std::floor((latMax - latMin) / height_) + 1;
      if (std::isfinite(columns) && std::isfinite(rows) && columns * rows <= limit) {
        columns_ = static_cast<std::size_t>(columns);
        rows_ = static_cast<std::size_t>(rows);
        break;
      }
      if (!std::isfinite(width_) || !std::isfinite(height_)) {
        columns_ = rows_ = 1;
        break;
      }
      width_ *= 2;
      height_ *= 2;
    }
    // The points of each cell in ascending index: a stable counting sort.
    start_.assign(columns_ * rows_ + 1, 0);
    std::vector<std::size_t> cellOf(finite.size());
    for (std::size_t i = 0; i < finite.size(); ++i) {
      std::size_t const j = finite[i];
      cellOf[i] = cell(column(longitude[j]), row(latitude[j]));
      ++start_[cellOf[i] + 1];
    }
    for (std::size_t c = 1; c < start_.size(); ++c) {
      start_[c] += start_[c - 1];
    }
    points_.resize(finite.size());
    std::vector<std::size_t> next(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < finite.size(); ++i) {
      points_[next[cellOf[i]]++] = finite[i];
    }
  }

  // Appends to `hits` the indexes, ascending, of the points closer than `radius` to the centre
  // (x, y), with their distances, exactly as approxGreatCircleDistance gives them.
  void near(double x, double y, double radius, std::vector<std::pair<std::size_t, double>>& hits) {
    hits.clear();
    if (!reaches_) {
      return;
    }
    double const c = k::longitudeFactor(y);
    if (!std::isfinite(x) || !std::isfinite(c)) {
      return;  // every distance is NaN or infinite
    }
    // A hair wider than the reach, for the rounding of the distance's own steps.
    double const slack = 1 + 1e-9;
    double const reachY = radius / k::straightMajor * slack;
    double const reachX =
        std::fabs(c) > 0 ? reachY / std::fabs(c) : std::numeric_limits<double>::infinity();
    auto const [c0, c1] = span(x - reachX, x + reachX, lonMin_, width_, columns_);
    auto const [r0, r1] = span(y - reachY, y + reachY, latMin_, height_, rows_);
    for (std::size_t r = r0; r < r1; ++r) {
      for (std::size_t cl = c0; cl < c1; ++cl) {
        std::size_t const at = cell(cl, r);
        for (std::size_t p = start_[at]; p < start_[at + 1]; ++p) {
          std::size_t const j = points_[p];
          double const d = k::approximate(x, y, c, longitude_[j], latitude_[j]);
          if (d < radius) {
            hits.emplace_back(j, d);
          }
        }
      }
    }
    if (c1 - c0 > 1 || r1 - r0 > 1) {
      std::sort(hits.begin(), hits.end());
    }
  }

 private:
  std::size_t cell(std::size_t c, std::size_t r) const { return r * columns_ + c; }
  static std::size_t clampedCell(double v, double origin, double size, std::size_t count) {
    double const at = std::floor((v - origin) / size);
    if (!(at > 0)) {
      return 0;
    }
    return at >= static_cast<double>(count - 1) ? count - 1 : static_cast<std::size_t>(at);
  }
  std::size_t column(double lon) const { return clampedCell(lon, lonMin_, width_, columns_); }
  std::size_t row(double lat) const { return clampedCell(lat, latMin_, height_, rows_); }
  // The cells [first, last) that the range [lo, hi] meets; none when it lies beyond the grid.
  static std::pair<std::size_t, std::size_t> span(double lo, double hi, double origin, double size,
                                                  std::size_t count) {
    double const a = std::floor((lo - origin) / size);
    double const b = std::floor((hi - origin) / size);
    if (std::isnan(a) || std::isnan(b)) {
      return {0, count};
    }
    double const last = static_cast<double>(count - 1);
    if (b < 0 || a > last) {
      return {0, 0};
    }
    std::size_t const first = a > 0 ? static_cast<std::size_t>(a) : 0;
    std::size_t const end = b < last ? static_cast<std::size_t>(b) + 1 : count;
    return {first, end};
  }

  Doubles const& longitude_;
  Doubles const& latitude_;
  double lonMin_, latMin_;
  bool reaches_ = true;
  double width_ = 0, height_ = 0;
  std::size_t columns_ = 1, rows_ = 1;
  std::vector<std::size_t> start_;
  std::vector<std::size_t> points_;
};

}  // namespace

operations::CandidateTable operations::findCandidates(
    std::vector<Road> const& roads, Doubles const& longitude, Doubles const& latitude,
    double radius, tq::kelv::PrimitiveSequence<double>* centresX,
    tq::kelv::PrimitiveSequence<double>* centresY) {
  CandidateTable table;
  FinitePoints points = finitePoints(longitude, latitude);
  table.distance.reserve(longitude.size());
  TraceGrid grid(longitude, latitude, std::move(points.index), points.lonMin, points.lonMax,
                 points.latMin, points.latMax, radius);
  std::vector<std::pair<std::size_t, double>> near;
  for (std::size_t r = 0; r < roads.size(); ++r) {
    Road const& road = roads[r];
    unsigned long const roadId = road->getID();
    unsigned long roadHits = 0;
    auto& segments = road->getRoadSegmentsMutable();
    for (std::size_t s = 0; s < segments.size(); ++s) {
      RoadSegment const segment = segments.resolvingGet(segments.at(s));
      if (segment.impl() == nullptr || segment.impl()->isProxy()) {
        continue;
      }
      Doubles const& x = segment->getCentersX().values();
      Doubles const& y = segment->getCentersY().values();
      std::size_t const centres = std::min(x.size(), y.size());
      bool segmentHit = false;
      for (std::size_t c = 0; c < centres; ++c) {
        if (centresX != nullptr && centresY != nullptr) {
          centresX->push_back(x[c]);
          centresY->push_back(y[c]);
        }
        grid.near(x[c], y[c], radius, near);
        if (near.empty()) {
          continue;
        }
        if (!segmentHit) {
          segmentHit = true;
          table.segments.push_back(segment);
        }
        unsigned long const segmentId = segment->getID();
        for (auto const& [j, d] : near) {
          table.distance.push_back(d);
          table.roadId.push_back(roadId);
          table.point.push_back(j);
          table.centre.push_back(c);
          table.segmentId.push_back(segmentId);
          table.road.push_back(r);
          table.segment.push_back(table.segments.size() - 1);
        }
        roadHits += near.size();
      }
    }
    if (roadHits > 0) {
      table.hits[roadId] += roadHits;
    }
  }
  return table;
}

void MapMatching::Impl::findRoadsByNodeProximityInM(std::vector<double> const& Latitude,
                                                    std::vector<double> const& Longitude,
                                                    double Radius, double buffer) {
  Doubles latitude(Latitude), longitude(Longitude);
  for (double& v : latitude) {
    v *= k::degreesPerMetre;
  }
  for (double& v : longitude) {
    v *= k::degreesPerMetre;
  }
  findRoadsByNodeProximityInDeg(latitude, longitude, Radius * k::degreesPerMetre,
                                buffer * k::degreesPerMetre);
}

void MapMatching::Impl::findRoadsByNodeProximityInDeg(std::vector<double> const& Latitude,
                                                      std::vector<double> const& Longitude,
                                                      double Radius, double buffer) {
  // A trace may be this element's own output, the corrected points of an earlier call above
  // all, which the reset below empties: such a trace is matched from a copy.
  auto const changedHere = [&](Doubles const& trace) {
    for (auto const* output : {&getFoundDistancesMutable(), &getGpsCorrectedLatitudeMutable(),
                               &getGpsCorrectedLongitudeMutable(), &getRoadSegmentCentersXMutable(),
                               &getRoadSegmentCentersYMutable()}) {
      if (&trace == &output->values()) {
        return true;
      }
    }
    return false;
  };
  if (changedHere(Latitude) || changedHere(Longitude)) {
    Doubles const latitude(Latitude), longitude(Longitude);
    MapMatching::Impl::findRoadsByNodeProximityInDeg(latitude, longitude, Radius, buffer);
    return;
  }
  // Refusals come before the reset, so that a refused call changes nothing. A proxy cannot
  // take the candidate centres that corrected points file, so it is refused here rather than
  // at the first centre, after the reset.
  if (m_OutputCorrectedGPSPoints) {
    detail::requireModifiableOwner(*this);
  } else {
    detail::requireLiveOwner(*this);
  }
  if (Latitude.size() != Longitude.size()) {
    tq::kelv::reportException(::roadnetwork::exceptions::invalidDimensionsForArguments());
  }
  // The roads come through the manager. The network's geographic origin would only be passed
  // to the distance, which does not use it, so neither is looked for.
  tq::kelv::Model const model = getModel();
  BackingStoreManager const store =
      Longitude.empty() ? BackingStoreManager() : findTopLevelBackingStoreManager(model);
  if (!Longitude.empty() && !store) {
    tq::kelv::reportException(tqk::messages::InvalidValue());
  }

  getFoundDistancesMutable().clear();
  getFoundRoadIDsMutable().clear();
  getGpsCorrectedLatitudeMutable().clear();
  getGpsCorrectedLongitudeMutable().clear();

  // Points with a coordinate that is not finite take no part: no candidates, not in the box.
  std::size_t const n = Longitude.size();
  FinitePoints const points = finitePoints(Longitude, Latitude);
  if (points.index.empty()) {
    return;
  }
  double const margin = buffer + buffer;
  std::vector<Road> const roads =
      store->findRoadsByNodeLocation(points.lonMin - margin, points.lonMax + margin,
                                     points.latMin - margin, points.latMax + margin);

  tq::kelv::Transaction transaction = model->beginTransaction(false);

  // Candidate search: every centre of every segment of every road, in order.
  bool const outputCentres = m_OutputRoadCenters;
  operations::CandidateTable const table =
      operations::findCandidates(roads, Longitude, Latitude, Radius,
                                 outputCentres ? &getRoadSegmentCentersXMutable() : nullptr,
                                 outputCentres ? &getRoadSegmentCentersYMutable() : nullptr);
  if (table.size() == 0) {
    return;  // released without commit: what was appended meanwhile is rolled back
  }

  // Point index: the table positions under each GPS point, in table order.
  std::vector<std::size_t> first(n + 1, 0);
  for (std::size_t const j : table.point) {
    ++first[j + 1];
  }
  for (std::size_t j = 1; j <= n; ++j) {
    first[j] += first[j - 1];
  }
  std::vector<std::size_t> positions(table.size());
  {
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (std::size_t e = 0; e < table.size(); ++e) {
      positions[next[table.point[e]]++] = e;
    }
  }

  // Best match per GPS point; of equal distances the earliest in table order.
  Ids matched;
  std::vector<std::size_t> matchedEntry;
  matched.reserve(n);
  matchedEntry.reserve(n);
  bool const outputDistances = m_OutputDistances;
  bool const outputCorrected = m_OutputCorrectedGPSPoints;
  for (std::size_t p = 0; p < n; ++p) {
    if (first[p] == first[p + 1]) {
      continue;
    }
    std::size_t best = positions[first[p]];
    for (std::size_t q = first[p] + 1; q < first[p + 1]; ++q) {
      if (table.distance[best] > table.distance[positions[q]]) {
        best = positions[q];
      }
    }
    matched.push_back(table.roadId[best]);
    matchedEntry.push_back(best);
    if (outputDistances) {
      getFoundDistancesMutable().push_back(table.distance[best]);
    }
    if (outputCorrected) {
      auto pointOf = [&](std::size_t e) {
        RoadSegment const& s = table.segments[table.segment[e]];
        return std::pair{s->getCentersX().values()[table.centre[e]],
                         s->getCentersY().values()[table.centre[e]]};
      };
      auto const [bestX, bestY] = pointOf(best);
      getGpsCorrectedLatitudeMutable().push_back(bestY);
      getGpsCorrectedLongitudeMutable().push_back(bestX);
      for (std::size_t q = first[p]; q < first[p + 1]; ++q) {
        auto const [cx, cy] = pointOf(positions[q]);
        Center const centre = Center::create(model, uuids::uuid{});
        centre->getLatitudeMutable().push_back(cy);
        centre->getLongitudeMutable().push_back(cx);
        getCandidateCentersMutable().add(centre);
      }
    }
  }

  IdSet const matchedSet(m_DoBridging || m_DoTrimming ? matched : Ids{});
  auto roadOf = [&](std::size_t i) -> Road const& { return roads[table.road[matchedEntry[i]]]; };

  // Bridging: an unmatched road entering a matched road's start node whose two ends each meet
  // exactly one matched road. A road matched t times offers its candidates t times; the
  // answers for one road are the same each time, so a run of one road reuses them.
  Ids bridges;
  if (m_DoBridging) {
    Ids candidates;
    std::vector<Road> candidateRoads;
    Road::Impl const* last = nullptr;
    std::size_t lastFrom = 0, lastTo = 0;
    for (std::size_t i = 0; i < matched.size(); ++i) {
      Road const& road = roadOf(i);
      if (road.impl() == last) {
        for (std::size_t b = lastFrom; b < lastTo; ++b) {
          candidates.push_back(candidates[b]);
          candidateRoads.push_back(candidateRoads[b]);
        }
        continue;
      }
      last = road.impl();
      lastFrom = candidates.size();
      collectBridgingCandidates(road->getStartNode(), matchedSet, candidates, candidateRoads);
      lastTo = candidates.size();
    }
    std::unordered_map<Road::Impl const*, bool> bridgesGap;
    for (std::size_t b = 0; b < candidates.size(); ++b) {
      Road const& road = candidateRoads[b];
      auto [at, fresh] = bridgesGap.try_emplace(road.impl(), false);
      if (fresh) {
        at->second =
            countMatchedNeighbourRoads(candidates[b], road->getStartNode(), matchedSet) == 1 &&
            countMatchedNeighbourRoads(candidates[b], road->getEndNode(), matchedSet) == 1;
      }
      if (at->second) {
        bridges.push_back(candidates[b]);
      }
    }
  }

  // Road output: with trimming, a road stays when it meets matched roads at two or more places,
  // or at one with more hits than the threshold; else only at the ends of the match. The ends
  // rule takes the position i as a GPS point index.
  auto& found = getFoundRoadIDsMutable();
  if (!m_DoTrimming) {
    for (unsigned long const id : matched) {
      found.push_back(id);
    }
  } else {
    // The least GPS point index at or after p that has a candidate, or n for none.
    std::vector<std::size_t> nextWithCandidate(n + 1, n);
    for (std::size_t p = n; p-- > 0;) {
      nextWithCandidate[p] = first[p] != first[p + 1] ? p : nextWithCandidate[p + 1];
    }
    unsigned long const threshold = m_TrimThreshold;
    Road::Impl const* last = nullptr;
    unsigned long neighbours = 0;
    for (std::size_t i = 0; i < matched.size(); ++i) {
      unsigned long const id = matched[i];
      Road const& road = roadOf(i);
      if (road.impl() != last) {
        last = road.impl();
        neighbours = countMatchedNeighbourRoads(id, road->getStartNode(), matchedSet) +
                     countMatchedNeighbourRoads(id, road->getEndNode(), matchedSet);
      }
      auto const counted = table.hits.find(id);
      unsigned long const h = counted == table.hits.end() ? 0 : counted->second;
      bool keep = (h > threshold || neighbours != 1) && neighbours != 0;
      if (!keep) {
        std::size_t const l = i < n ? nextWithCandidate[i] : n;
        keep = l < n && (l == 0 || l == matched.size() - 1);
      }
      if (keep) {
        found.push_back(id);
      }
    }
  }
  for (unsigned long const id : bridges) {
    found.push_back(id);
  }
  transaction.commit({});
}

std::vector<double> MapMatching::Impl::approxGreatCircleDistance(
    double x, double y, std::vector<double> const& longitude, std::vector<double> const& latititue,
    double longOffset, double latOffest) {
  return driving::roadnetwork::approxGreatCircleDistance(x, y, longitude, latititue, longOffset,
                                                         latOffest);
}

double MapMatching::Impl::approxNorm(double x, double y) const {
  return driving::roadnetwork::approxNorm(x, y);
}

}  // namespace driving::roadnetwork
