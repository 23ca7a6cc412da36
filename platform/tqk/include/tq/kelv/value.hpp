// Framework values: a type-erased payload with its meta description and the functions that
// delete, clone, compare, split and hash it.
#pragma once

#include <cstdint>
#include <vector>

#include "tq/kelv/core.hpp"
#include "tq/kelv/meta/handles.hpp"

namespace tq::kelv {

class ValueMeta {
 public:
  ValueMeta() = default;
  // The description of a live collection of `property`: its declared type and kind.
  explicit ValueMeta(meta::Property const& property);
  void setUnmanaged() { managed = false; }

  meta::Type type;
  meta::Type secondType;
  meta::Property property;
  ValueFlags flags = VALUE_NONE;
  bool unnamed = false;
  bool managed = true;
};

class Value {
 public:
  using Deleter = void (*)(void*);
  using Cloner = void* (*)(void const*);
  using Comparator = bool (*)(void const*, void const*);
  using Extractor = std::vector<Value> (*)(Value const&);
  using Hasher = std::uint64_t (*)(void const*);

  Value() = default;
  Value(Value&& other) noexcept;
  Value& operator=(Value&& other) noexcept;
  // Clones the payload through the cloner; without one the pointer is shared, not owned.
  Value(Value const& other);
  Value& operator=(Value const& other);
  ~Value();

  bool equals(Value const& other) const;
  std::uint64_t hash() const;

  ValueMeta meta;
  void* data = nullptr;
  Deleter deleter = nullptr;
  Cloner cloner = nullptr;
  Comparator comparator = nullptr;
  Extractor extractor = nullptr;
  Hasher hasher = nullptr;
};

}  // namespace tq::kelv
