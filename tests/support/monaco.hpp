// Builds a road network from the Monaco data (data/monaco) through the network's bulk
// operations, for the tests and benchmarks. Tiles lay copies side by side: tile k offsets every
// identifier by k times the file's largest and every longitude by k times its width.
#pragma once

#include <cstddef>
#include <roadnetwork/model.hpp>
#include <string>
#include <vector>

namespace monaco {

// One row of roads.csv.
struct RoadRow {
  unsigned long id = 0;
  unsigned long way = 0;
  std::string name;
  int direction = 0;  // 1 one way along the centre line, 3 both ways
  unsigned long start = 0;
  unsigned long end = 0;
  std::vector<double> longitudes, latitudes;
};

struct NodeRow {
  unsigned long id = 0;
  double longitude = 0, latitude = 0;
};

// The rows of the files in `directory`; lines may end in CRLF or LF.
std::vector<NodeRow> readNodes(std::string const& directory);
std::vector<RoadRow> readRoads(std::string const& directory);

// How tiles are laid side by side: identifiers step by the largest identifier of the files,
// longitudes by the width of their nodes.
struct Tiling {
  unsigned long idStep = 0;
  double width = 0;
};
Tiling tiling(std::vector<NodeRow> const& nodes, std::vector<RoadRow> const& roads);

// The arguments of the network's bulk creations for `tiles` tiles: nodes unnamed at
// (longitude, latitude, 0), roads with their names, weight 1 and direction.
struct BulkArrays {
  std::vector<unsigned long> nodeIds, roadIds, starts, ends;
  std::vector<std::u16string> nodeNames, roadNames;
  std::vector<double> positions, weights, directions;
};
BulkArrays bulkArrays(std::vector<NodeRow> const& nodes, std::vector<RoadRow> const& roads,
                      std::size_t tiles);

// A network in `model` filled from the files: nodes at (longitude, latitude, 0), roads with
// weight 1, their direction and centre line, and one segment each between two segment nodes
// that carry the road's end node identifiers (one for a loop).
driving::roadnetwork::RoadNetwork load(tq::kelv::Model const& model, std::string const& directory,
                                       std::size_t tiles = 1);

}  // namespace monaco
