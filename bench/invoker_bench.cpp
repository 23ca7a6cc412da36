// Reflective calls through the invokers beside the same calls made directly: (a) the virtual
// call through the handle, (b) the least a caller holding values can do by hand (check each
// value, read it, call, box a result with createPrimitiveValue), and the reflective invoke of
// the element. setLeftMarkingID of a LaneDriving takes one UInteger64 and answers nothing;
// approxNorm of a MapMatching takes two Reals and answers a Real (built only when the map
// matching operations are written). The model holds 10^3 or 10^5 other elements, to show that
// the cost of a call does not grow with it. Counter "allocs": allocations per call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <roadnetwork/model.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/model_impl.hpp>
#include <vector>

#include "counting_new.hpp"
#include "per_size.hpp"

namespace {

using namespace driving::roadnetwork;
namespace kelv = tq::kelv;
namespace rt = roadnetwork::runtime;

MetaPackageZorvani const& M() {
  return MetaPackageZorvani::getInstance();
}

kelv::meta::Type registryType(char16_t const* name) {
  return kelv::meta::MetaRegistry::getInstance().getType(name);
}

// A model of n nodes beside the elements called.
struct World {
  explicit World(std::size_t n) : model(kelv::Model::create(u"invoker bench")) {
    for (std::size_t i = 0; i < n; ++i) {
      Node::create(model, uuids::uuid{});
    }
    lane = LaneDriving::create(model, uuids::uuid{});
#if INVOKER_BENCH_MAP_MATCHING
    matching = MapMatching::create(model, uuids::uuid{});
#endif
  }
  kelv::Model model;
  LaneDriving lane;
#if INVOKER_BENCH_MAP_MATCHING
  MapMatching matching;
#endif
};

std::vector<kelv::Value> identifierArguments() {
  std::vector<kelv::Value> arguments;
  arguments.push_back(rt::detail::boxSingle<unsigned long>(registryType(u"UInteger64"), 42));
  return arguments;
}

void BM_SetLeftMarkingID_Direct(benchmark::State& state) {
  World& world = bench::perSize<World>(state);
  bench::Allocations allocations;
  unsigned long id = 0;
  allocations.start();
  for (auto _ : state) {
    world.lane->setLeftMarkingID(++id);
  }
  allocations.stop();
  allocations.report(state, 1);
}

void BM_SetLeftMarkingID_ByHand(benchmark::State& state) {
  World& world = bench::perSize<World>(state);
  std::vector<kelv::Value> const arguments = identifierArguments();
  bench::Allocations allocations;
  allocations.start();
  for (auto _ : state) {
    arguments[0].checkCompatible<unsigned long>();
    world.lane->setLeftMarkingID(*static_cast<unsigned long const*>(arguments[0].data));
  }
  allocations.stop();
  allocations.report(state, 1);
}

void BM_SetLeftMarkingID_Invoke(benchmark::State& state) {
  World& world = bench::perSize<World>(state);
  std::vector<kelv::Value> const arguments = identifierArguments();
  kelv::meta::Operation const& operation = M().o_LaneBase_setLeftMarkingID;
  bench::Allocations allocations;
  allocations.start();
  for (auto _ : state) {
    benchmark::DoNotOptimize(world.lane.impl()->invoke(operation, arguments));
  }
  allocations.stop();
  allocations.report(state, 1);
}

BENCHMARK(BM_SetLeftMarkingID_Direct)->Arg(1000)->Arg(100000);
BENCHMARK(BM_SetLeftMarkingID_ByHand)->Arg(1000)->Arg(100000);
BENCHMARK(BM_SetLeftMarkingID_Invoke)->Arg(1000)->Arg(100000);

#if INVOKER_BENCH_MAP_MATCHING
std::vector<kelv::Value> realArguments() {
  std::vector<kelv::Value> arguments;
  arguments.push_back(rt::detail::boxSingle<double>(registryType(u"Real"), 3.0));
  arguments.push_back(rt::detail::boxSingle<double>(registryType(u"Real"), 4.0));
  return arguments;
}

void BM_ApproxNorm_Direct(benchmark::State& state) {
  World& world = bench::perSize<World>(state);
  bench::Allocations allocations;
  double x = 3.0;
  allocations.start();
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(world.matching->approxNorm(x, 4.0));
  }
  allocations.stop();
  allocations.report(state, 1);
}

// The result is boxed as a Real property's value would be.
void BM_ApproxNorm_ByHand(benchmark::State& state) {
  World& world = bench::perSize<World>(state);
  std::vector<kelv::Value> const arguments = realArguments();
  kelv::meta::Property const& real = M().p_Node_PositionX;
  bench::Allocations allocations;
  allocations.start();
  for (auto _ : state) {
    arguments[0].checkCompatible<double>();
    arguments[1].checkCompatible<double>();
    double const norm = world.matching->approxNorm(*static_cast<double const*>(arguments[0].data),
                                                   *static_cast<double const*>(arguments[1].data));
    benchmark::DoNotOptimize(kelv::Value::createPrimitiveValue(real, norm));
  }
  allocations.stop();
  allocations.report(state, 1);
}

void BM_ApproxNorm_Invoke(benchmark::State& state) {
  World& world = bench::perSize<World>(state);
  std::vector<kelv::Value> const arguments = realArguments();
  kelv::meta::Operation const& operation = M().o_MapMatching_approxNorm;
  bench::Allocations allocations;
  allocations.start();
  for (auto _ : state) {
    benchmark::DoNotOptimize(world.matching.impl()->invoke(operation, arguments));
  }
  allocations.stop();
  allocations.report(state, 1);
}

BENCHMARK(BM_ApproxNorm_Direct)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ApproxNorm_ByHand)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ApproxNorm_Invoke)->Arg(1000)->Arg(100000);
#endif

}  // namespace
