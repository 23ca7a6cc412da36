// What the written operations that replace primitive sequences value by value share: the old
// values are kept aside before the first change, and when a later step raises they are put
// back, with neither a collection bracket nor an allocation, before the error passes on. The
// normal path makes exactly the collection operations it would make without this.
#pragma once

#include <array>
#include <cstddef>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/primitive_collections.hpp>
#include <utility>
#include <vector>

namespace driving::roadnetwork::operations {

using Doubles = tq::kelv::PrimitiveSequence<double>;

// Runs `replace`, which changes the given sequences through their own operations. When it
// raises, each sequence gets its old values back raw: no operation of the framework runs, so
// nothing can fail or be recorded a second time, and swapping the kept vector in allocates
// nothing. Keeping the copies may raise (out of memory) only before anything has changed.
template <std::size_t N, class Replace>
void replacingValues(std::array<Doubles*, N> const& sequences, Replace&& replace) {
  std::array<std::vector<double>, N> kept;
  for (std::size_t i = 0; i < N; ++i) {
    kept[i] = sequences[i]->values();
  }
  try {
    std::forward<Replace>(replace)();
  } catch (...) {
    for (std::size_t i = 0; i < N; ++i) {
      sequences[i]->swapValuesRaw(kept[i]);
    }
    throw;
  }
}

// A colour: exactly three values, not range-checked, stored in the order given (repeats
// kept); other than three raises "roadnetwork:exceptions"/invalidColor and changes nothing.
inline void replaceColor(Doubles& color, std::vector<double> const& values) {
  if (values.size() != 3) {
    tq::kelv::reportException(::roadnetwork::exceptions::invalidColor());
  }
  replacingValues<1>({&color}, [&] {
    color.clear();
    for (double const value : values) {
      color.push_back(value);
    }
  });
}

}  // namespace driving::roadnetwork::operations
