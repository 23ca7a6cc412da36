// Cost of raising and catching an error, with and without arguments.
#include <benchmark/benchmark.h>

#include <roadnetwork/runtime/messages.hpp>

namespace {

// The caller names Tag and the argument types are deduced; with an empty pack the error is built
// as plain Tag().
template <class Tag, class... A>
void raiseAndCatch(benchmark::State& state, A const&... arguments) {
  for (auto _ : state) {
    try {
      tq::kelv::reportException(Tag(arguments...));
    } catch (foundation::core::except::IMsgIDException const& error) {
      // Reading the size of the caught error's argument list gives the handler a result that the
      // optimiser has to keep.
      benchmark::DoNotOptimize(error.GetBaseMsgIDObj().arguments.size());
    }
  }
}

void BM_RaiseWithoutArguments(benchmark::State& state) {
  raiseAndCatch<roadnetwork::exceptions::invalidLatitude>(state);
}
BENCHMARK(BM_RaiseWithoutArguments);

void BM_RaiseWithThreeArguments(benchmark::State& state) {
  raiseAndCatch<roadnetwork::exceptions::invalidDimensionsForArgumentsFactor>(state, "position", 3,
                                                                              "ids");
}
BENCHMARK(BM_RaiseWithThreeArguments);

}  // namespace
