// Keyed element maps at 10^3 to 10^6 entries, over the classes of the map tests: inserting
// (with the container link), finding by key and erasing (with the detaching), each beside a
// std::map of the same counted road handles doing the same in the same run. Keys come in one
// fixed shuffled order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "map_doubles.hpp"
#include "per_size.hpp"

namespace {

using namespace map_doubles;
using RoadMap = ElementMap<unsigned long, Road>;
using Yardstick = std::map<unsigned long, Road>;

// n roads of one model with identifiers 0 to n-1 in a shuffled order, made once per size.
struct Roads {
  explicit Roads(std::size_t n) {
    ids.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      ids[i] = i;
    }
    std::shuffle(ids.begin(), ids.end(), std::mt19937_64(42));
    roads.reserve(n);
    for (unsigned long const id : ids) {
      roads.emplace_back(new KeyedImpl(model, M().road, id));
    }
  }
  static Roads& of(benchmark::State const& state) { return bench::perSize<Roads>(state); }

  Model model = Model::create();
  ModelElement network{new NetworkImpl(model)};
  std::vector<unsigned long> ids;  // the roads' identifiers, in the roads' order
  std::vector<Road> roads;
};

// The network's roads, holding every road (each contained by the network).
RoadMap& filled(Roads& w) {
  RoadMap& map = *impl(w.network).roads;
  if (map.size() != w.roads.size()) {
    for (Road const& road : w.roads) {
      map.insert(road, Reject);
    }
  }
  return map;
}

Yardstick filledYardstick(Roads const& w) {
  Yardstick map;
  for (std::size_t i = 0; i < w.roads.size(); ++i) {
    map.emplace(w.ids[i], w.roads[i]);
  }
  return map;
}

// Each batch starts from an empty map and roads without container: the clear between batches
// detaches them, as a batch of new roads would come.
void BM_MapInsert(benchmark::State& state) {
  Roads& w = Roads::of(state);
  RoadMap& map = *impl(w.network).roads;
  for (auto _ : state) {
    state.PauseTiming();
    map.erase(map.begin(), map.end());
    state.ResumeTiming();
    for (Road const& road : w.roads) {
      map.insert(road, Reject);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMapInsert(benchmark::State& state) {
  Roads& w = Roads::of(state);
  Yardstick map;
  for (auto _ : state) {
    state.PauseTiming();
    map.clear();
    state.ResumeTiming();
    for (std::size_t i = 0; i < w.roads.size(); ++i) {
      map.emplace(w.ids[i], w.roads[i]);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Both look up every key and hand out a counted copy of the handle found.
void BM_MapFind(benchmark::State& state) {
  Roads& w = Roads::of(state);
  RoadMap const& map = filled(w);
  for (auto _ : state) {
    for (unsigned long const id : w.ids) {
      benchmark::DoNotOptimize(map[id]);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMapFind(benchmark::State& state) {
  Roads& w = Roads::of(state);
  Yardstick const map = filledYardstick(w);
  for (auto _ : state) {
    for (unsigned long const id : w.ids) {
      auto const found = map.find(id);
      benchmark::DoNotOptimize(found == map.end() ? Road() : found->second);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapErase(benchmark::State& state) {
  Roads& w = Roads::of(state);
  for (auto _ : state) {
    state.PauseTiming();
    RoadMap& map = filled(w);
    state.ResumeTiming();
    for (Road const& road : w.roads) {
      map.erase(map.find(road));
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMapErase(benchmark::State& state) {
  Roads& w = Roads::of(state);
  for (auto _ : state) {
    state.PauseTiming();
    Yardstick map = filledYardstick(w);
    state.ResumeTiming();
    for (unsigned long const id : w.ids) {
      map.erase(id);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void sizes(benchmark::internal::Benchmark* b) {
  b->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_MapInsert)->Apply(sizes);
BENCHMARK(BM_StdMapInsert)->Apply(sizes);
BENCHMARK(BM_MapFind)->Apply(sizes);
BENCHMARK(BM_StdMapFind)->Apply(sizes);
BENCHMARK(BM_MapErase)->Apply(sizes);
BENCHMARK(BM_StdMapErase)->Apply(sizes);
