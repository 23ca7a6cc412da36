// Lanes and markings. (1) Creation by type: n lanes by LaneFactory::createLane(Driving) beside
// n LaneDriving::create, n markings by MarkingFactory::createMarking(DashedSolid) beside n
// MarkingDashedSolid::create, and a round-robin over every code of each factory; each run in a
// fresh model. (2) The aggregated marking with n children: its creation from a builder with n
// MarkingSolid child builders; n createIntoMarkings on one aggregate, each in its own
// transaction or all in one; destroying one of its n children; adding one child in a
// transaction that is then abandoned. Worlds and builders are made and torn down untimed.
// Rates: elements created, destroyed or added per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <roadnetwork/model.hpp>
#include <tq/kelv/builder.hpp>
#include <tq/kelv/model_impl.hpp>
#include <vector>

#include "per_size.hpp"

namespace {

using namespace driving::roadnetwork;
namespace kelv = tq::kelv;
using BuilderPtr = std::unique_ptr<kelv::ModelElement::Builder>;

MetaPackageZorvani const& M() {
  return MetaPackageZorvani::getInstance();
}

// n creations by `make(model, i)` in a fresh model; the elements are held until the run ends.
template <class Make>
void creations(benchmark::State& state, Make&& make) {
  std::size_t const n = static_cast<std::size_t>(state.range(0));
  (void)M();
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<kelv::Model>(kelv::Model::create(u"bench"));
    std::vector<kelv::ModelElement> made;
    made.reserve(n);
    state.ResumeTiming();
    for (std::size_t i = 0; i < n; ++i) {
      made.push_back(make(*model, i));
    }
    state.PauseTiming();
    made.clear();
    model.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

void LaneByFactory(benchmark::State& state) {
  creations(state, [](kelv::Model const& m, std::size_t) {
    return LaneFactory::createLane(m, LaneType::Driving);
  });
}

void LaneDirect(benchmark::State& state) {
  creations(state, [](kelv::Model const& m, std::size_t) { return LaneDriving::create(m, {}); });
}

void MarkingByFactory(benchmark::State& state) {
  creations(state, [](kelv::Model const& m, std::size_t) {
    return MarkingFactory::createMarking(m, MarkingType::DashedSolid);
  });
}

void MarkingDirect(benchmark::State& state) {
  creations(state,
            [](kelv::Model const& m, std::size_t) { return MarkingDashedSolid::create(m, {}); });
}

// Codes 0 to 12 and 0 to 11: every row of each table and one code past its end.
void LaneRoundRobin(benchmark::State& state) {
  creations(state, [](kelv::Model const& m, std::size_t i) {
    return LaneFactory::createLane(m, static_cast<LaneType>(i % 13));
  });
}

void MarkingRoundRobin(benchmark::State& state) {
  creations(state, [](kelv::Model const& m, std::size_t i) {
    return MarkingFactory::createMarking(m, static_cast<MarkingType>(i % 12));
  });
}

std::unique_ptr<MarkingAggregated::Builder> aggregateBuilder(kelv::Model const& model,
                                                             std::size_t n) {
  auto builder = std::make_unique<MarkingAggregated::Builder>(model);
  for (std::size_t i = 0; i < n; ++i) {
    BuilderPtr child = std::make_unique<MarkingSolid::Builder>();
    builder->setOrAdd(M().p_MarkingAggregated_Markings, child);
  }
  return builder;
}

void AggregateFromBuilder(benchmark::State& state) {
  std::size_t const n = static_cast<std::size_t>(state.range(0));
  (void)M();
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<kelv::Model>(kelv::Model::create(u"bench"));
    auto builder = aggregateBuilder(*model, n);
    state.ResumeTiming();
    kelv::ModelElement aggregate = builder->create({});
    benchmark::DoNotOptimize(aggregate);
    state.PauseTiming();
    aggregate = kelv::ModelElement();
    builder.reset();
    model.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n + 1));
}

// n children created into one aggregate, each call in its own transaction (as a caller
// without one makes them), or all n inside one transaction of the caller. Each outermost
// transaction snapshots the sequence at its first change, which copies the handles it holds.
template <bool oneTransaction>
void CreateIntoMarkings(benchmark::State& state) {
  std::size_t const n = static_cast<std::size_t>(state.range(0));
  (void)M();
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<kelv::Model>(kelv::Model::create(u"bench"));
    MarkingAggregated aggregate = MarkingAggregated::create(*model, {});
    MarkingSolid::Builder child;
    state.ResumeTiming();
    {
      std::optional<kelv::Transaction> tx;
      if (oneTransaction) {
        tx.emplace((*model)->beginTransaction(false));
      }
      for (std::size_t i = 0; i < n; ++i) {
        benchmark::DoNotOptimize(aggregate->createIntoMarkings(child, {}));
      }
      if (tx) {
        tx->commit({});
      }
    }
    state.PauseTiming();
    aggregate = MarkingAggregated();
    model.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

// An aggregate holding n solid markings, made once per size.
struct Aggregate {
  explicit Aggregate(std::size_t n) {
    (void)M();
    aggregate = MarkingAggregated::create(model, {});
    kelv::Transaction tx = model->beginTransaction(false);
    for (std::size_t i = 0; i < n; ++i) {
      aggregate->getMarkingsMutable().add(MarkingSolid::create(model, {}));
    }
    tx.commit({});
  }
  ~Aggregate() { aggregate->destroy(); }
  kelv::Model model = kelv::Model::create(u"bench");
  MarkingAggregated aggregate;
};

// The child in the middle goes; a new one takes its place at the end, untimed.
void DestroyOneChild(benchmark::State& state) {
  Aggregate& world = bench::perSize<Aggregate>(state);
  auto& markings = world.aggregate->getMarkingsMutable();
  for (auto _ : state) {
    state.PauseTiming();
    MarkingBase const victim = markings.resolvingGet(markings.at(markings.size() / 2));
    state.ResumeTiming();
    victim->destroy();
    state.PauseTiming();
    markings.add(MarkingSolid::create(world.model, {}));
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}

void AddOneAbandoned(benchmark::State& state) {
  Aggregate& world = bench::perSize<Aggregate>(state);
  for (auto _ : state) {
    state.PauseTiming();
    MarkingSolid const extra = MarkingSolid::create(world.model, {});
    state.ResumeTiming();
    {
      kelv::Transaction tx = world.model->beginTransaction(false);
      world.aggregate->getMarkingsMutable().add(extra);
    }
  }
  state.SetItemsProcessed(state.iterations());
}

#define PER_SIZE(f) \
  BENCHMARK(f)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)

PER_SIZE(LaneByFactory);
PER_SIZE(LaneDirect);
PER_SIZE(MarkingByFactory);
PER_SIZE(MarkingDirect);
PER_SIZE(LaneRoundRobin);
PER_SIZE(MarkingRoundRobin);
PER_SIZE(AggregateFromBuilder);
BENCHMARK(CreateIntoMarkings<false>)
    ->Name("CreateIntoMarkings")
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CreateIntoMarkings<true>)
    ->Name("CreateIntoMarkingsInOneTransaction")
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DestroyOneChild)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(AddOneAbandoned)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);

}  // namespace
