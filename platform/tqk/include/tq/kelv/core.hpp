// Common vocabulary of the model framework.
#pragma once

#include <boost/optional.hpp>
#include <boost/uuid/uuid.hpp>
#include <cstdint>

namespace uuids = boost::uuids;

namespace tq::kelv {

static_assert(sizeof(unsigned long) == 8, "identifiers are unsigned 64-bit integers");

template <class T>
using optional = boost::optional<T>;

// How many values a property or framework value holds.
enum ValueFlags : std::int32_t {
  VALUE_NONE = 0,
  VALUE_SINGLE = 1,
  VALUE_SEQUENCE = 2,
  VALUE_SET = 3,
  VALUE_KEYED = 6,  // a containment map keyed by a property of the element
};

class Model;
class ModelElement;
class Transaction;
class Value;

namespace meta {
class Type;
class PrimitiveType;
class StructuredType;
class Class;
class Property;
class Operation;
class Argument;
class Enum;
class EnumLiteral;
class Package;
class TypedElement;
}  // namespace meta

}  // namespace tq::kelv
