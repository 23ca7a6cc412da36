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

  // Typed access, boxing and the payload functions. Declared by the framework; the code that
  // boxes values defines them for its payload types (roadnetwork/runtime/value.hpp).
  template <class T>
  void checkCompatible() const;
  template <class T>
  T getValue() const;
  template <class T>
  static Value createPrimitiveValue(meta::Property const& property, T const& value);
  template <class X>
  static Value createElementValue(meta::Property const& property, X const& element);
  template <class T>
  static void genericDeleter(void* payload);
  template <class T>
  static void* genericCloner(void const* payload);
  template <class T>
  static bool genericComparator(void const* a, void const* b);
  template <class T>
  static std::uint64_t genericHasher(void const* payload);
  template <class C>
  static std::vector<Value> typeMapperBasedExtractor(Value const& value);

  ValueMeta meta;
  void* data = nullptr;
  Deleter deleter = nullptr;
  Cloner cloner = nullptr;
  Comparator comparator = nullptr;
  Extractor extractor = nullptr;
  Hasher hasher = nullptr;
};

}  // namespace tq::kelv
