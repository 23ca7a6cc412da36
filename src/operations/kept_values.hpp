// What the written operations that replace primitive sequences value by value share: the old
// values are kept aside before the first change, and when a later step raises they are put
// back, with neither a collection bracket nor an allocation, before the error passes on. The
// normal path makes exactly the collection operations it would make without this.
//
// The arguments are read through the kept copies too: a caller may hand an operation the very
// values of the sequences it replaces (`e->getColor().values()`), which the operation's first
// clear would empty.
#pragma once

#include <array>
#include <cstddef>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/primitive_collections.hpp>
#include <utility>
#include <vector>

namespace driving::roadnetwork::operations {

using Doubles = tq::kelv::PrimitiveSequence<double>;

// Runs `replace(source)`, which changes the given sequences through their own operations and
// reads each of its arguments as `source(argument)`: the kept copy of a sequence when the
// argument is that sequence's own values, else the argument itself. When `replace` raises,
// each sequence gets its old values back raw: no operation of the framework runs, so nothing
// can fail or be recorded a second time, and swapping the kept vector in allocates nothing.
// Keeping the copies may raise (out of memory) only before anything has changed.
template <class T, std::size_t N, class Replace>
void replacingValues(tq::kelv::PrimitiveSequence<T>* const (&sequences)[N], Replace&& replace) {
  std::array<std::vector<T>, N> kept;
  for (std::size_t i = 0; i < N; ++i) {
    kept[i] = sequences[i]->values();
  }
  auto const source = [&](std::vector<T> const& argument) -> std::vector<T> const& {
    for (std::size_t i = 0; i < N; ++i) {
      if (&argument == &sequences[i]->values()) {
        return kept[i];
      }
    }
    return argument;
  };
  try {
    std::forward<Replace>(replace)(source);
  } catch (...) {
    for (std::size_t i = 0; i < N; ++i) {
      sequences[i]->swapValuesRaw(kept[i]);
    }
    throw;
  }
}

// Clears the sequence, then appends the values in order, repeats included; a step that fails
// leaves the old values.
template <class T>
void replaceValues(tq::kelv::PrimitiveSequence<T>& sequence, std::vector<T> const& values) {
  replacingValues({&sequence}, [&](auto const& source) {
    std::vector<T> const& given = source(values);
    sequence.clear();
    for (T const& value : given) {
      sequence.push_back(value);
    }
  });
}

// A colour: exactly three values, not range-checked, stored in the order given (repeats
// kept); other than three raises "roadnetwork:exceptions"/invalidColor and changes nothing.
inline void replaceColor(Doubles& color, std::vector<double> const& values) {
  if (values.size() != 3) {
    tq::kelv::reportException(::roadnetwork::exceptions::invalidColor());
  }
  replaceValues(color, values);
}

}  // namespace driving::roadnetwork::operations
