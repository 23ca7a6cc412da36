// Keyed element maps at 10^3 to 10^6 entries, over the classes of the map tests: inserting
// (with the container link), finding by key and erasing (with the detaching), each beside a
// std::map of shared pointers doing the same in the same run. Keys come in one fixed shuffled
// order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <platform/probe/journal.hpp>
#include <random>
#include <vector>

#include "map_doubles.hpp"
#include "per_size.hpp"

namespace {

using namespace map_doubles;
using RoadMap = ElementMap<unsigned long, Road>;

// The journal would grow by an event at every hook.
struct QuietJournal {
  QuietJournal() { platform::probe::journal().setEnabled(false); }
} const quietJournal;

struct Payload {
  unsigned long id;
};

// n roads of one model with identifiers 0 to n-1 in a shuffled order, and as many payloads
// for the yardstick, made once per size.
struct Roads {
  explicit Roads(std::size_t n) {
    std::vector<unsigned long> ids(n);
    for (std::size_t i = 0; i < n; ++i) {
      ids[i] = i;
    }
    std::shuffle(ids.begin(), ids.end(), std::mt19937_64(42));
    roads.reserve(n);
    payloads.reserve(n);
    for (unsigned long const id : ids) {
      roads.emplace_back(new KeyedImpl(model, M().road, id));
      payloads.push_back(std::make_shared<Payload>(Payload{id}));
    }
  }
  static Roads& of(benchmark::State const& state) { return bench::perSize<Roads>(state); }

  Model model = Model::create();
  ModelElement network{new NetworkImpl(model)};
  std::vector<Road> roads;
  std::vector<std::shared_ptr<Payload>> payloads;
};

RoadMap& filled(Roads& w) {
  RoadMap& map = *impl(w.network).roads;
  if (map.size() != w.roads.size()) {
    for (Road const& road : w.roads) {
      map.insert(road, Reject);
    }
  }
  return map;
}

std::map<unsigned long, std::shared_ptr<Payload>> filledYardstick(Roads const& w) {
  std::map<unsigned long, std::shared_ptr<Payload>> map;
  for (auto const& payload : w.payloads) {
    map.emplace(payload->id, payload);
  }
  return map;
}

void BM_MapInsert(benchmark::State& state) {
  Roads& w = Roads::of(state);
  RoadMap& map = *impl(w.network).roads;
  for (auto _ : state) {
    state.PauseTiming();
    map.basicClear();
    state.ResumeTiming();
    for (Road const& road : w.roads) {
      map.insert(road, Reject);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMapInsert(benchmark::State& state) {
  Roads& w = Roads::of(state);
  std::map<unsigned long, std::shared_ptr<Payload>> map;
  for (auto _ : state) {
    state.PauseTiming();
    map.clear();
    state.ResumeTiming();
    for (auto const& payload : w.payloads) {
      map.emplace(payload->id, payload);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapFind(benchmark::State& state) {
  Roads& w = Roads::of(state);
  RoadMap const& map = filled(w);
  for (auto _ : state) {
    for (auto const& payload : w.payloads) {
      benchmark::DoNotOptimize(map[payload->id]);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMapFind(benchmark::State& state) {
  Roads& w = Roads::of(state);
  auto const map = filledYardstick(w);
  for (auto _ : state) {
    for (auto const& payload : w.payloads) {
      auto const found = map.find(payload->id);
      // A copy of the handle, as the keyed map hands out.
      benchmark::DoNotOptimize(found == map.end() ? nullptr : found->second);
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
    auto map = filledYardstick(w);
    state.ResumeTiming();
    for (auto const& payload : w.payloads) {
      map.erase(payload->id);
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
