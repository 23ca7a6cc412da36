// Benchmark worlds are made once per size argument and kept for every run of that size.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace bench {

template <class World>
World& perSize(benchmark::State const& state) {
  static std::map<std::int64_t, std::unique_ptr<World>> made;
  auto& world = made[state.range(0)];
  if (!world) {
    world = std::make_unique<World>(static_cast<std::size_t>(state.range(0)));
  }
  return *world;
}

}  // namespace bench
