/*
 * Turns the two CSV files into rows and the rows into parallel arrays for bulk creation. Tiling
 * supplies the identifier and longitude steps; bulkArrays and tileLongitudes apply the same
 * longitude shift, so nodes and centre lines of a tile stay aligned. Apart from the cache in
 * files(), the functions keep no state.
 */
#include "monaco_reader.hpp"

#include <algorithm>
#include <bx/i18n.hpp>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace monaco {

namespace {

// The first line is dropped unread. Fields are split at every comma with no quoting, so a field
// cannot contain one, and an empty field at the end of a line is not added.
std::vector<std::vector<std::string>> readCsv(std::string const& path) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty()) {
      continue;
    }
    std::vector<std::string> fields;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) {
      fields.push_back(cell);
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

}  // namespace

std::vector<NodeRow> readNodes(std::string const& directory) {
  std::vector<NodeRow> nodes;
  for (auto const& f : readCsv(directory + "/nodes.csv")) {
    // A missing column or a field that is not a number throws instead of giving a partial row.
    nodes.push_back({std::stoul(f.at(0)), std::stod(f.at(2)), std::stod(f.at(3))});
  }
  return nodes;
}

std::vector<RoadRow> readRoads(std::string const& directory) {
  std::vector<RoadRow> roads;
  for (auto const& f : readCsv(directory + "/roads.csv")) {
    RoadRow r;
    r.id = std::stoul(f.at(0));
    r.way = std::stoul(f.at(1));
    r.name = f.at(2);
    r.direction = std::stoi(f.at(4));
    r.start = std::stoul(f.at(5));
    r.end = std::stoul(f.at(6));
    // Points are separated by semicolons, longitude before latitude: "7.41 43.73;7.42 43.74" gives
    // longitudes 7.41, 7.42 and latitudes 43.73, 43.74.
    std::stringstream points(f.at(7));
    for (std::string point; std::getline(points, point, ';');) {
      std::stringstream xy(point);
      double x = 0, y = 0;
      xy >> x >> y;
      r.longitudes.push_back(x);
      r.latitudes.push_back(y);
    }
    roads.push_back(std::move(r));
  }
  return roads;
}

Files const& files(std::string const& directory) {
  static std::mutex lock;
  static std::map<std::string, Files> read;
  // Held while reading, so a second thread waits instead of reading again. Map entries do not move
  // on later insertions, so returned references stay valid. If reading throws, nothing is stored
  // and the next call tries again.
  std::lock_guard const guard(lock);
  auto const found = read.find(directory);
  if (found != read.end()) {
    return found->second;
  }
  return read.emplace(directory, Files{readNodes(directory), readRoads(directory)}).first->second;
}

Tiling tiling(std::vector<NodeRow> const& nodes, std::vector<RoadRow> const& roads) {
  Tiling t;
  double west = 180, east = -180;
  for (NodeRow const& n : nodes) {
    // Nodes and roads share one step, the largest identifier of either. With 500, tile 0 covers 1
    // to 500 and tile 1 covers 501 to 1000, so tiles stay distinct as long as no identifier is 0.
    t.idStep = std::max(t.idStep, n.id);
    west = std::min(west, n.longitude);
    east = std::max(east, n.longitude);
  }
  for (RoadRow const& r : roads) {
    t.idStep = std::max(t.idStep, r.id);
  }
  t.width = east - west;
  return t;
}

BulkArrays bulkArrays(std::vector<NodeRow> const& nodes, std::vector<RoadRow> const& roads,
                      std::size_t tiles) {
  Tiling const t = tiling(nodes, roads);
  BulkArrays a;
  for (std::size_t tile = 0; tile < tiles; ++tile) {
    unsigned long const offset = tile * t.idStep;
    double const shift = static_cast<double>(tile) * t.width;
    for (NodeRow const& n : nodes) {
      a.nodeIds.push_back(n.id + offset);
      a.nodeNames.emplace_back();
      a.positions.insert(a.positions.end(), {n.longitude + shift, n.latitude, 0.0});
    }
    for (RoadRow const& r : roads) {
      a.roadIds.push_back(r.id + offset);
      a.roadNames.push_back(bx::i18n::to_utf16(r.name));
      a.weights.push_back(1.0);
      a.directions.push_back(static_cast<double>(r.direction));
      a.starts.push_back(r.start + offset);
      a.ends.push_back(r.end + offset);
    }
  }
  return a;
}

BulkArrays bulkArraysOfRoads(Files const& f, std::size_t roads) {
  // Rounds up to whole tiles: 250 roads from a file of 100 need (250 + 99) / 100 = 3 tiles, cut
  // from 300 roads to 250. The nodes of all 3 tiles remain. The file must have at least one road.
  BulkArrays a = bulkArrays(f.nodes, f.roads, (roads + f.roads.size() - 1) / f.roads.size());
  for (auto* v : {&a.roadIds, &a.starts, &a.ends}) {
    v->resize(roads);
  }
  for (auto* v : {&a.weights, &a.directions}) {
    v->resize(roads);
  }
  a.roadNames.resize(roads);
  return a;
}

std::vector<double> tileLongitudes(RoadRow const& road, Tiling const& t, std::size_t tile) {
  double const shift = static_cast<double>(tile) * t.width;
  std::vector<double> x = road.longitudes;
  for (double& v : x) {
    v += shift;
  }
  return x;
}

StreetTrace longestStreet(std::vector<RoadRow> const& roads) {
  std::vector<RoadRow const*> street;
  for (RoadRow const& row : roads) {
    std::vector<RoadRow const*> same;
    for (RoadRow const& r : roads) {
      if (r.way == row.way) {
        same.push_back(&r);
      }
    }
    // Strictly greater, so the first way in the file wins a tie.
    if (same.size() > street.size()) {
      street = same;
    }
  }
  StreetTrace trace;
  for (RoadRow const* road : street) {
    trace.roadIds.push_back(road->id);
    // Skips both end points: 4 points give indices 1 and 2, while 2 points give none though the
    // road is still listed. Writing k + 1 avoids the unsigned wrap of size() - 1 on an empty line.
    for (std::size_t k = 1; k + 1 < road->latitudes.size(); ++k) {
      trace.latitudes.push_back(road->latitudes[k]);
      trace.longitudes.push_back(road->longitudes[k]);
    }
  }
  return trace;
}

}  // namespace monaco
