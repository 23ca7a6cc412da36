// Vocabulary of model queries: where a query runs, how a search class matches, which part of
// the results is delivered, and one constraint on a property.
#pragma once

#include <cstdint>

#include "tq/kelv/meta/handles.hpp"

namespace tq::kelv::query {

// Where a query runs. Any value other than 0 and 1 requires a data source.
enum QueryMode : std::int32_t {
  IN_MEMORY = 0,                // against the model's elements
  DATA_SOURCE_IF_ATTACHED = 1,  // through the model's data source, in memory when it has none
  DATA_SOURCE_ONLY = 2,
};

// Which elements a search class stands for. Other values are refused.
enum SearchClassMatchMode : std::int32_t {
  EXACT_CLASS = 0,
  CLASS_AND_SUBCLASSES = 1,
};

// The part of the matches delivered: `first` matches are skipped, then at most `second` are
// delivered; a second field of 0 sets no maximum, so {0, 0} delivers every match.
struct ResultWindow {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

// Names a search class within one query: its position in the order the classes were added.
struct SearchClassToken {
  std::uint32_t index = 0;
  friend bool operator==(SearchClassToken, SearchClassToken) = default;
};

// Operation codes of a constraint. Bounds include the bound.
inline constexpr std::int32_t EQUALS = 0;       // property == value
inline constexpr std::int32_t LOWER_BOUND = 3;  // property >= value
inline constexpr std::int32_t UPPER_BOUND = 5;  // property <= value

// The attachment of the static query terms of handle class X; it holds nothing.
template <class X>
struct MetaclassAttachment {};

// One constraint, built by the caller: `property` `operation` `value`.
template <class T, class A>
struct PropertyOperationValueConstraint {
  A attachment;
  meta::Property property;
  std::int32_t operation;
  T value;
};

}  // namespace tq::kelv::query
