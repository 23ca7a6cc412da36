// What the weave registers, as generated from the schema (registrations_expected.inc): every
// type in the order of its registration, and every operation that has an invoker with the
// class of that invoker. `attached` says whether this build gives the operation its invoker:
// only the operations of a class whose written operations exist can have one.
#pragma once

#include <cstddef>
#include <iterator>
#include <roadnetwork/meta/invokers.hpp>
#include <roadnetwork/model.hpp>
#include <typeinfo>

#include "registrations_expected.inc"

namespace meta_test {

struct ExpectedType {
  char const* name;
  unsigned slot;
  bool isEnum;
};

struct ExpectedInvoker {
  char const* className;
  char const* operation;
  unsigned slot;
  bool isConst;
  unsigned arity;
  bool attached;
  std::type_info const* invokerType;
};

inline ExpectedType const kExpectedTypes[] = {ROADNETWORK_EXPECTED_TYPES};
inline ExpectedInvoker const kExpectedInvokers[] = {ROADNETWORK_EXPECTED_INVOKERS};

// The serializer keys of every enumeration, in the order of their registration.
inline constexpr char const* kSerializerKeys[] = {"", "ID", "PublicID"};

inline std::size_t attachedInvokers() {
  std::size_t n = 0;
  for (auto const& row : kExpectedInvokers) {
    n += row.attached ? 1 : 0;
  }
  return n;
}

}  // namespace meta_test
