#include "monaco.hpp"

#include <algorithm>
#include <bx/i18n.hpp>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace monaco {

namespace {

using namespace driving::roadnetwork;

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

Tiling tiling(std::vector<NodeRow> const& nodes, std::vector<RoadRow> const& roads) {
  Tiling t;
  double west = 180, east = -180;
  for (NodeRow const& n : nodes) {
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

RoadNetwork load(tq::kelv::Model const& model, std::string const& directory, std::size_t tiles) {
  std::vector<NodeRow> const nodes = readNodes(directory);
  std::vector<RoadRow> const roads = readRoads(directory);
  Tiling const t = tiling(nodes, roads);
  unsigned long const idStep = t.idStep;
  double const width = t.width;

  RoadNetwork const network = RoadNetwork::create(model, {});
  {
    BulkArrays const a = bulkArrays(nodes, roads, tiles);
    network->createAllNodes(a.nodeIds, a.nodeNames, a.positions);
    network->createAllRoads(a.roadIds, a.roadNames, a.weights, a.directions, a.starts, a.ends);
  }

  auto const& filed = network->getRoads();
  std::vector<double> const noHeading;  // NaN per sample
  for (std::size_t tile = 0; tile < tiles; ++tile) {
    unsigned long const offset = tile * idStep;
    double const shift = static_cast<double>(tile) * width;
    for (RoadRow const& r : roads) {
      Road const road = filed[r.id + offset];
      std::vector<double> x = r.longitudes;
      for (double& v : x) {
        v += shift;
      }
      road->setGeometry(x, r.latitudes);
      std::vector<unsigned long> segmentNodes{r.start + offset};
      if (r.end != r.start) {
        segmentNodes.push_back(r.end + offset);
      }
      road->createAllRoadSegmentNodes(segmentNodes);
      road->createAllRoadSegments({r.id + offset}, {r.start + offset}, {r.end + offset});
      tq::kelv::ModelElement const made = road->getRoadSegments().getAllValues().back();
      RoadSegment const segment(static_cast<RoadSegment::Impl*>(made.impl()));
      std::vector<double> const flat(x.size(), 0.0);
      segment->setGeometry(x, r.latitudes, flat, flat, noHeading);
    }
  }
  return network;
}

}  // namespace monaco
