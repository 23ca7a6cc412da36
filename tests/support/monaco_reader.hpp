// Reads the Monaco data (data/monaco) and lays it out as the arguments of the network's bulk
// creations, for the native and the host loaders, the tests, the benchmarks and the example.
// Tiles lay copies side by side: tile k offsets every identifier by k times the file's largest
// and every longitude by k times its width. Needs no model header.
#pragma once

#include <cstddef>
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

// Both files of `directory`, read once per process.
struct Files {
  std::vector<NodeRow> nodes;
  std::vector<RoadRow> roads;
};
Files const& files(std::string const& directory);

// How tiles are laid side by side: identifiers step by the largest identifier of the files,
// longitudes by the width of their nodes.
struct Tiling {
  unsigned long idStep = 0;
  double width = 0;
};
Tiling tiling(std::vector<NodeRow> const& nodes, std::vector<RoadRow> const& roads);

// The arguments of the network's bulk creations for `tiles` tiles: nodes unnamed at
// (longitude, latitude, 0), roads with their names, weight 1 and direction. Parallel arrays:
// one position triple (x, y, z) per node identifier; one name, weight, direction code, start
// and end node per road identifier.
struct BulkArrays {
  std::vector<unsigned long> nodeIds, roadIds, starts, ends;
  std::vector<std::u16string> nodeNames, roadNames;
  std::vector<double> positions, weights, directions;
};
BulkArrays bulkArrays(std::vector<NodeRow> const& nodes, std::vector<RoadRow> const& roads,
                      std::size_t tiles);

// The bulk arrays of as many tiles as `roads` roads need, the roads cut to that number.
BulkArrays bulkArraysOfRoads(Files const& f, std::size_t roads);

// The centre line of a road of tile `tile`: its longitudes shifted by the tile's offset, and
// its latitudes.
std::vector<double> tileLongitudes(RoadRow const& road, Tiling const& t, std::size_t tile);

// A GPS trace along the longest street (the way with the most roads, the first in the file
// among equals): the inner centre points of each of its roads in file order, in degrees.
struct StreetTrace {
  std::vector<unsigned long> roadIds;  // the street's roads, in file order
  std::vector<double> latitudes, longitudes;
};
StreetTrace longestStreet(std::vector<RoadRow> const& roads);

}  // namespace monaco
