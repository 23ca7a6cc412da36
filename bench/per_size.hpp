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

// The same for worlds too big to keep side by side: the world of the last size asked, the one
// before it destroyed first.
template <class World>
World& oneSizeAtATime(benchmark::State const& state) {
  static std::unique_ptr<World> current;
  static std::int64_t size = 0;
  if (!current || size != state.range(0)) {
    current.reset();
    current = std::make_unique<World>(static_cast<std::size_t>(state.range(0)));
    size = state.range(0);
  }
  return *current;
}

}  // namespace bench
