// A value boxed as the library boxes it, with payload functions of T, for the engine's tests.
#pragma once

#include <tq/kelv/value.hpp>

namespace engine_test {

template <class T>
tq::kelv::Value box(tq::kelv::meta::Type const& type, T const& payload) {
  tq::kelv::Value value;
  value.meta.type = type;
  value.meta.flags = tq::kelv::VALUE_SINGLE;
  value.deleter = [](void* p) { delete static_cast<T*>(p); };
  value.cloner = [](void const* p) -> void* { return new T(*static_cast<T const*>(p)); };
  value.comparator = [](void const* a, void const* b) {
    return *static_cast<T const*>(a) == *static_cast<T const*>(b);
  };
  value.data = new T(payload);
  return value;
}

}  // namespace engine_test
