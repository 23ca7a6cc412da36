// Counts the allocations of a benchmark program: link counting_new.cpp into it and read
// bench::allocations() before and after the part to measure.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace bench {

std::uint64_t allocations() noexcept;

// Counts the allocations of the timed parts and reports them per item.
class Allocations {
 public:
  void start() { from_ = allocations(); }
  void stop() { total_ += allocations() - from_; }
  void report(benchmark::State& state, std::int64_t perIteration) const {
    state.SetItemsProcessed(state.iterations() * perIteration);
    state.counters["allocs"] = benchmark::Counter(
        static_cast<double>(total_) / static_cast<double>(state.iterations() * perIteration));
  }

 private:
  std::uint64_t from_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace bench
