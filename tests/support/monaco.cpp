/*
 * Fills a new network in two passes: one bulk call each for nodes and roads, then a loop that
 * gives every road its centre line and one segment. The loop finds roads by the same tile offset
 * that bulkArrays added to their identifiers, so both must use the same Tiling. Zero tiles leave
 * the network empty.
 */
#include "monaco.hpp"

namespace monaco {

using namespace driving::roadnetwork;

RoadNetwork load(tq::kelv::Model const& model, std::string const& directory, std::size_t tiles) {
  std::vector<NodeRow> const nodes = readNodes(directory);
  std::vector<RoadRow> const roads = readRoads(directory);
  Tiling const t = tiling(nodes, roads);

  RoadNetwork const network = RoadNetwork::create(model, {});
  {
    BulkArrays const a = bulkArrays(nodes, roads, tiles);
    network->createAllNodes(a.nodeIds, a.nodeNames, a.positions);
    network->createAllRoads(a.roadIds, a.roadNames, a.weights, a.directions, a.starts, a.ends);
  }

  auto const& filed = network->getRoads();
  std::vector<double> const noHeading;  // NaN per sample
  for (std::size_t tile = 0; tile < tiles; ++tile) {
    unsigned long const offset = tile * t.idStep;
    for (RoadRow const& r : roads) {
      Road const road = filed[r.id + offset];
      std::vector<double> const x = tileLongitudes(r, t, tile);
      road->setGeometry(x, r.latitudes);
      std::vector<unsigned long> segmentNodes{r.start + offset};
      if (r.end != r.start) {
        segmentNodes.push_back(r.end + offset);
      }
      // Segment nodes come first because the segment's start and end name them by identifier.
      road->createAllRoadSegmentNodes(segmentNodes);
      road->createAllRoadSegments({r.id + offset}, {r.start + offset}, {r.end + offset});
      // The road has just received its one segment, so the last value is that segment.
      tq::kelv::ModelElement const made = road->getRoadSegments().getAllValues().back();
      RoadSegment const segment(static_cast<RoadSegment::Impl*>(made.impl()));
      std::vector<double> const flat(x.size(), 0.0);
      segment->setGeometry(x, r.latitudes, flat, flat, noHeading);
    }
  }
  return network;
}

}  // namespace monaco
