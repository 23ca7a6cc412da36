// Unordered element sets at 10^3, 10^4 and 10^5 elements, over the classes of the set tests:
// n additions through the view into a plain and into a containment set, n membership tests,
// n removals and one clear of n, each beside a std::unordered_set of the same counted road
// handles with the same uuid hash doing the same in the same run. Each figure is one batch of
// n operations (one clear) and also counts the allocations per operation ("allocs").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <platform/probe/journal.hpp>
#include <unordered_set>
#include <vector>

#include "counting_new.hpp"
#include "per_size.hpp"
#include "set_doubles.hpp"

namespace {

using namespace set_doubles;
using Yardstick = std::unordered_set<Road>;
using bench::Allocations;

// The journal would grow by an event at every hook.
struct QuietJournal {
  QuietJournal() { platform::probe::journal().setEnabled(false); }
} const quietJournal;

// n free roads in one model, made once per size.
struct Roads {
  explicit Roads(std::size_t n) {
    roads.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      roads.emplace_back(new RoadImpl(model, M().road));
    }
  }
  static Roads& of(benchmark::State const& state) { return bench::perSize<Roads>(state); }
  ModelElement network() const { return ModelElement(new NetworkImpl(model)); }

  Model model = Model::create();
  std::vector<Road> roads;
};

// A network whose plain links hold every road.
ModelElement linkingAll(Roads const& w) {
  ModelElement const network = w.network();
  GenericCollectionInterface& view = *impl(network).links.getGenericInterface();
  for (Road const& road : w.roads) {
    view.genericAdd(road);
  }
  return network;
}

Yardstick filledYardstick(Roads const& w) {
  Yardstick set;
  for (Road const& road : w.roads) {
    set.insert(road);
  }
  return set;
}

// Each batch fills a new network's set; a contained road also gets the network as container.
template <bool contained>
void BM_SetAdd(benchmark::State& state) {
  Roads& w = Roads::of(state);
  Allocations counted;
  for (auto _ : state) {
    state.PauseTiming();
    ModelElement network = w.network();
    GenericCollectionInterface& view =
        *(contained ? impl(network).roads : impl(network).links).getGenericInterface();
    state.ResumeTiming();
    counted.start();
    for (Road const& road : w.roads) {
      view.genericAdd(road);
    }
    counted.stop();
    state.PauseTiming();
    network = ModelElement();
    state.ResumeTiming();
  }
  counted.report(state, state.range(0));
}
void BM_SetAddPlain(benchmark::State& state) {
  BM_SetAdd<false>(state);
}
void BM_SetAddContained(benchmark::State& state) {
  BM_SetAdd<true>(state);
}

void BM_StdSetInsert(benchmark::State& state) {
  Roads& w = Roads::of(state);
  Allocations counted;
  for (auto _ : state) {
    Yardstick set;
    counted.start();
    for (Road const& road : w.roads) {
      set.insert(road);
    }
    counted.stop();
    state.PauseTiming();
    set = Yardstick();
    state.ResumeTiming();
  }
  counted.report(state, state.range(0));
}

void BM_SetContains(benchmark::State& state) {
  Roads& w = Roads::of(state);
  ModelElement const network = linkingAll(w);
  GenericCollectionInterface const& view = *impl(network).links.getGenericInterface();
  Allocations counted;
  for (auto _ : state) {
    counted.start();
    for (Road const& road : w.roads) {
      benchmark::DoNotOptimize(view.genericContains(road));
    }
    counted.stop();
  }
  counted.report(state, state.range(0));
}

void BM_StdSetFind(benchmark::State& state) {
  Roads& w = Roads::of(state);
  Yardstick const set = filledYardstick(w);
  Allocations counted;
  for (auto _ : state) {
    counted.start();
    for (Road const& road : w.roads) {
      benchmark::DoNotOptimize(set.find(road) != set.end());
    }
    counted.stop();
  }
  counted.report(state, state.range(0));
}

void BM_SetRemove(benchmark::State& state) {
  Roads& w = Roads::of(state);
  Allocations counted;
  for (auto _ : state) {
    state.PauseTiming();
    ModelElement network = linkingAll(w);
    GenericCollectionInterface& view = *impl(network).links.getGenericInterface();
    state.ResumeTiming();
    counted.start();
    for (Road const& road : w.roads) {
      view.genericRemove(road);
    }
    counted.stop();
    state.PauseTiming();
    network = ModelElement();
    state.ResumeTiming();
  }
  counted.report(state, state.range(0));
}

void BM_StdSetErase(benchmark::State& state) {
  Roads& w = Roads::of(state);
  Allocations counted;
  for (auto _ : state) {
    state.PauseTiming();
    Yardstick set = filledYardstick(w);
    state.ResumeTiming();
    counted.start();
    for (Road const& road : w.roads) {
      set.erase(road);
    }
    counted.stop();
  }
  counted.report(state, state.range(0));
}

// One clear of n, per batch.
void BM_SetClear(benchmark::State& state) {
  Roads& w = Roads::of(state);
  Allocations counted;
  for (auto _ : state) {
    state.PauseTiming();
    ModelElement network = linkingAll(w);
    GenericCollectionInterface& view = *impl(network).links.getGenericInterface();
    state.ResumeTiming();
    counted.start();
    view.genericClear();
    counted.stop();
    state.PauseTiming();
    network = ModelElement();
    state.ResumeTiming();
  }
  counted.report(state, 1);
}

void BM_StdSetClear(benchmark::State& state) {
  Roads& w = Roads::of(state);
  Allocations counted;
  for (auto _ : state) {
    state.PauseTiming();
    Yardstick set = filledYardstick(w);
    state.ResumeTiming();
    counted.start();
    set.clear();
    counted.stop();
  }
  counted.report(state, 1);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_SetAddPlain)->Apply(sizes);
BENCHMARK(BM_SetAddContained)->Apply(sizes);
BENCHMARK(BM_StdSetInsert)->Apply(sizes);
BENCHMARK(BM_SetContains)->Apply(sizes);
BENCHMARK(BM_StdSetFind)->Apply(sizes);
BENCHMARK(BM_SetRemove)->Apply(sizes);
BENCHMARK(BM_StdSetErase)->Apply(sizes);
BENCHMARK(BM_SetClear)->Apply(sizes);
BENCHMARK(BM_StdSetClear)->Apply(sizes);

}  // namespace
