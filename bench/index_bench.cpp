// Look-ups that should not grow with the network, and the bulk building they follow, on Monaco
// tiled side by side: (1) findNodesByLocation over a box of about 500 nodes in models of 10^3 to
// 10^6 nodes, indexed and, at 10^5, by the engine's scan; (2) the first look-up of a fresh
// model, which builds its index, against the bulk creation of that model; (3) bulk creation
// against a floor of bare structs filed by identifier in a std::map; (4) resident memory of the
// tiled network per node, road and centre point; (5) findNodeByIDs and findRoadByIDs of one
// identifier at 10^3 and 10^5 nodes, indexed and, at 10^5, by the scan; the build of their
// index against createAllNodes, and its bytes and allocations per element.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <map>
#include <memory>
#include <monaco.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/model.hpp>
#include <string>
#include <tq/kelv/model_impl.hpp>
#include <vector>

#include "counting_new.hpp"
#include "per_size.hpp"

namespace {

using namespace driving::roadnetwork;
namespace kelv = tq::kelv;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

struct Data {
  std::vector<monaco::NodeRow> nodes = monaco::readNodes(ROADNETWORK_MONACO_DIR);
  std::vector<monaco::RoadRow> roads = monaco::readRoads(ROADNETWORK_MONACO_DIR);
};

Data const& data() {
  static Data const d;
  return d;
}

// The bulk arrays of exactly `nodes` nodes (and the roads between them) of enough tiles.
monaco::BulkArrays arrays(std::size_t nodes) {
  std::size_t const perTile = data().nodes.size();
  monaco::BulkArrays a =
      monaco::bulkArrays(data().nodes, data().roads, (nodes + perTile - 1) / perTile);
  a.nodeIds.resize(nodes);
  a.nodeNames.resize(nodes);
  a.positions.resize(3 * nodes);
  // Only the roads between kept nodes.
  std::map<unsigned long, bool> kept;
  for (unsigned long id : a.nodeIds) {
    kept[id] = true;
  }
  monaco::BulkArrays b = a;
  for (auto* v : {&b.roadIds, &b.starts, &b.ends}) {
    v->clear();
  }
  b.roadNames.clear();
  b.weights.clear();
  b.directions.clear();
  for (std::size_t r = 0; r < a.roadIds.size(); ++r) {
    if (kept.count(a.starts[r]) != 0 && kept.count(a.ends[r]) != 0) {
      b.roadIds.push_back(a.roadIds[r]);
      b.starts.push_back(a.starts[r]);
      b.ends.push_back(a.ends[r]);
      b.roadNames.push_back(a.roadNames[r]);
      b.weights.push_back(a.weights[r]);
      b.directions.push_back(a.directions[r]);
    }
  }
  return b;
}

// A box of `count` nodes: a strip between two node longitudes, every latitude.
struct Box {
  double xMin, xMax, yMin = -90, yMax = 90;
};
Box boxOf(monaco::BulkArrays const& a, std::size_t count) {
  std::vector<double> xs;
  for (std::size_t i = 0; i < a.nodeIds.size(); ++i) {
    xs.push_back(a.positions[3 * i]);
  }
  std::sort(xs.begin(), xs.end());
  count = std::min(count, xs.size());
  std::size_t const first = (xs.size() - count) / 2;
  return {xs[first], xs[first + count - 1]};
}

struct World {
  explicit World(std::size_t nodes) : a(arrays(nodes)), box(boxOf(a, 500)) {
    (void)MetaPackageZorvani::getInstance();
    network->createAllNodes(a.nodeIds, a.nodeNames, a.positions);
    network->createAllRoads(a.roadIds, a.roadNames, a.weights, a.directions, a.starts, a.ends);
  }
  ~World() { network->destroy(); }
  monaco::BulkArrays a;
  Box box;
  kelv::Model model = kelv::Model::create(u"world");
  RoadNetwork network = RoadNetwork::create(model, {});
  BackingStoreManager manager = BackingStoreManager::create(model, {});
};

// Arguments: nodes, and 1 to answer by the engine's scan.
void BM_NodeBoxOf500(benchmark::State& state) {
  World& w = bench::oneSizeAtATime<World>(state);
  std::unique_ptr<platform::probe::ScanOnlyQueries> scan;
  if (state.range(1) != 0) {
    scan = std::make_unique<platform::probe::ScanOnlyQueries>();
  }
  // Untimed: the first look-up of the model builds its index.
  (void)w.manager->findNodesByLocation(w.box.xMin, w.box.xMax, w.box.yMin, w.box.yMax);
  std::size_t found = 0;
  for (auto _ : state) {
    auto const nodes =
        w.manager->findNodesByLocation(w.box.xMin, w.box.xMax, w.box.yMin, w.box.yMax);
    found = nodes.size();
    benchmark::DoNotOptimize(nodes.data());
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_NodeBoxOf500)
    ->Args({1'000, 0})
    ->Args({10'000, 0})
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->Args({1'000'000, 0})
    ->Unit(benchmark::kMicrosecond);

// A fresh model per run: its bulk creation, then its first look-up, which builds the index.
// The benchmark's time is the first look-up's; "creation_ms" and "first_over_creation" set it
// against the creation.
void BM_FirstLookUpAgainstCreation(benchmark::State& state) {
  (void)MetaPackageZorvani::getInstance();
  monaco::BulkArrays const a = arrays(static_cast<std::size_t>(state.range(0)));
  Box const box = boxOf(a, 500);
  double creation = 0, first = 0;
  for (auto _ : state) {
    kelv::Model const model = kelv::Model::create(u"fresh");
    RoadNetwork const network = RoadNetwork::create(model, {});
    BackingStoreManager const manager = BackingStoreManager::create(model, {});
    auto const t0 = Clock::now();
    network->createAllNodes(a.nodeIds, a.nodeNames, a.positions);
    network->createAllRoads(a.roadIds, a.roadNames, a.weights, a.directions, a.starts, a.ends);
    auto const t1 = Clock::now();
    benchmark::DoNotOptimize(manager->findNodesByLocation(box.xMin, box.xMax, box.yMin, box.yMax));
    auto const t2 = Clock::now();
    state.SetIterationTime(seconds(t1, t2));
    creation += seconds(t0, t1);
    first += seconds(t1, t2);
    network->destroy();
  }
  auto const n = static_cast<double>(state.iterations());
  state.counters["creation_ms"] = creation / n * 1e3;
  state.counters["first_over_creation"] = first / creation;
}
BENCHMARK(BM_FirstLookUpAgainstCreation)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// The floor: the same number of bare structs of the same fields, allocated one by one and
// their identifiers filed in a std::map, nodes then roads.
struct BareNode {
  unsigned long id;
  std::u16string name;
  double x, y, z;
};
struct BareRoad {
  unsigned long id;
  std::u16string name;
  double weight, direction;
  BareNode* start;
  BareNode* end;
};
double floorSeconds(monaco::BulkArrays const& a) {
  auto const t0 = Clock::now();
  {
    std::map<unsigned long, std::unique_ptr<BareNode>> nodes;
    std::map<unsigned long, std::unique_ptr<BareRoad>> roads;
    for (std::size_t i = 0; i < a.nodeIds.size(); ++i) {
      nodes.emplace(a.nodeIds[i], std::make_unique<BareNode>(
                                      BareNode{a.nodeIds[i], a.nodeNames[i], a.positions[3 * i],
                                               a.positions[3 * i + 1], a.positions[3 * i + 2]}));
    }
    for (std::size_t r = 0; r < a.roadIds.size(); ++r) {
      roads.emplace(a.roadIds[r], std::make_unique<BareRoad>(BareRoad{
                                      a.roadIds[r], a.roadNames[r], a.weights[r], a.directions[r],
                                      nodes.at(a.starts[r]).get(), nodes.at(a.ends[r]).get()}));
    }
    benchmark::DoNotOptimize(roads.size());
  }
  return seconds(t0, Clock::now());
}

// Argument: roads (nodes as many as the tiles hold). Time: the bulk creation; "floor_ratio" is
// the floor's elements per second over the creation's.
void BM_BulkCreationAgainstFloor(benchmark::State& state) {
  (void)MetaPackageZorvani::getInstance();
  auto const roads = static_cast<std::size_t>(state.range(0));
  std::size_t const perTile = data().roads.size();
  monaco::BulkArrays a =
      monaco::bulkArrays(data().nodes, data().roads, (roads + perTile - 1) / perTile);
  for (auto* v : {&a.roadIds, &a.starts, &a.ends}) {
    v->resize(roads);
  }
  a.weights.resize(roads);
  a.directions.resize(roads);
  a.roadNames.resize(roads);
  double creation = 0, floor = 0;
  for (auto _ : state) {
    kelv::Model const model = kelv::Model::create(u"bulk");
    RoadNetwork const network = RoadNetwork::create(model, {});
    auto const t0 = Clock::now();
    network->createAllNodes(a.nodeIds, a.nodeNames, a.positions);
    network->createAllRoads(a.roadIds, a.roadNames, a.weights, a.directions, a.starts, a.ends);
    double const s = seconds(t0, Clock::now());
    state.SetIterationTime(s);
    creation += s;
    network->destroy();
    floor += floorSeconds(a);
  }
  double const elements =
      static_cast<double>(a.nodeIds.size() + roads) * static_cast<double>(state.iterations());
  state.counters["elements/s"] = elements / creation;
  state.counters["floor_elements/s"] = elements / floor;
  state.counters["floor_ratio"] = creation / floor;
}
BENCHMARK(BM_BulkCreationAgainstFloor)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

std::size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The loaded network (one segment per road, centre lines), tiled `tiles` times, then indexed by
// a first look-up: resident bytes per node, road and centre point, and those of the index.
void BM_ResidentPerElement(benchmark::State& state) {
  (void)MetaPackageZorvani::getInstance();
  auto const tiles = static_cast<std::size_t>(state.range(0));
  (void)data();
  std::size_t points = 0;
  for (auto const& r : data().roads) {
    points += r.longitudes.size();
  }
  double network = 0, index = 0;
  for (auto _ : state) {
    kelv::Model const model = kelv::Model::create(u"resident");
    std::size_t const before = residentBytes();
    RoadNetwork const n = monaco::load(model, ROADNETWORK_MONACO_DIR, tiles);
    std::size_t const loaded = residentBytes();
    BackingStoreManager const manager = BackingStoreManager::create(model, {});
    benchmark::DoNotOptimize(manager->findNodesByLocation(0, 1, 0, 1));
    std::size_t const indexed = residentBytes();
    network = static_cast<double>(loaded - before);
    index = static_cast<double>(indexed - loaded);
    n->destroy();
  }
  auto const t = static_cast<double>(tiles);
  state.counters["MB"] = network / 1e6;
  state.counters["per_node_B"] = network / (t * static_cast<double>(data().nodes.size()));
  state.counters["per_road_B"] = network / (t * static_cast<double>(data().roads.size()));
  state.counters["per_point_B"] = network / (t * static_cast<double>(points));
  state.counters["index_per_node_B"] = index / (t * static_cast<double>(data().nodes.size()));
}
BENCHMARK(BM_ResidentPerElement)->Arg(91)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- Look-ups by identifier

// Arguments: nodes, and 1 to answer by the engine's scan. The identifier is the middle node's
// or road's.
template <bool Roads>
void oneIdentifier(benchmark::State& state) {
  World& w = bench::oneSizeAtATime<World>(state);
  std::unique_ptr<platform::probe::ScanOnlyQueries> scan;
  if (state.range(1) != 0) {
    scan = std::make_unique<platform::probe::ScanOnlyQueries>();
  }
  std::vector<unsigned long> const& all = Roads ? w.a.roadIds : w.a.nodeIds;
  std::vector<unsigned long> const id{all[all.size() / 2]};
  auto const lookUp = [&] {
    return Roads ? w.manager->findRoadByIDs(id).size() : w.manager->findNodeByIDs(id).size();
  };
  (void)lookUp();  // untimed: the first look-up of the model builds its index
  std::size_t found = 0;
  for (auto _ : state) {
    found = lookUp();
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found);
  state.counters["elements"] = static_cast<double>(all.size());
}
void BM_NodeByIdOf1(benchmark::State& state) {
  oneIdentifier<false>(state);
}
void BM_RoadByIdOf1(benchmark::State& state) {
  oneIdentifier<true>(state);
}
BENCHMARK(BM_NodeByIdOf1)
    ->Args({1'000, 0})
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoadByIdOf1)
    ->Args({1'000, 0})
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->Unit(benchmark::kMicrosecond);

std::size_t heapBytes() {
  struct mallinfo2 const m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// A fresh model per run: createAllNodes, one scanned look-up that files the new nodes, then
// the first indexed findNodeByIDs, which builds the index. The benchmark's time is that build;
// "build_over_creation" sets it against createAllNodes; "index_B_per_node" is the heap the
// index holds once built, "build_allocs_per_node" the allocations the build made.
void BM_IdIndexBuildAgainstCreation(benchmark::State& state) {
  (void)MetaPackageZorvani::getInstance();
  monaco::BulkArrays const a = arrays(static_cast<std::size_t>(state.range(0)));
  std::vector<unsigned long> const id{a.nodeIds[a.nodeIds.size() / 2]};
  double creation = 0, build = 0, bytes = 0, allocations = 0;
  for (auto _ : state) {
    kelv::Model const model = kelv::Model::create(u"fresh");
    RoadNetwork const network = RoadNetwork::create(model, {});
    BackingStoreManager const manager = BackingStoreManager::create(model, {});
    auto const t0 = Clock::now();
    network->createAllNodes(a.nodeIds, a.nodeNames, a.positions);
    auto const t1 = Clock::now();
    {
      platform::probe::ScanOnlyQueries const scan;
      benchmark::DoNotOptimize(manager->findNodeByIDs(id));
    }
    std::size_t const heapBefore = heapBytes();
    std::uint64_t const allocationsBefore = bench::allocations();
    auto const t2 = Clock::now();
    benchmark::DoNotOptimize(manager->findNodeByIDs(id));
    auto const t3 = Clock::now();
    bytes += static_cast<double>(heapBytes() - heapBefore);
    allocations += static_cast<double>(bench::allocations() - allocationsBefore);
    state.SetIterationTime(seconds(t2, t3));
    creation += seconds(t0, t1);
    build += seconds(t2, t3);
    network->destroy();
  }
  auto const perNode = static_cast<double>(state.iterations() * a.nodeIds.size());
  state.counters["creation_ms"] = creation / static_cast<double>(state.iterations()) * 1e3;
  state.counters["build_over_creation"] = build / creation;
  state.counters["index_B_per_node"] = bytes / perNode;
  state.counters["build_allocs_per_node"] = allocations / perNode;
}
BENCHMARK(BM_IdIndexBuildAgainstCreation)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
