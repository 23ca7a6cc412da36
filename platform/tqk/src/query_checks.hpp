// Checks shared by query definitions and the engine, so that a constraint the engine could not
// evaluate is refused where it is added.
#pragma once

#include <cstdint>

#include "tq/kelv/query/types.hpp"
#include "tq/kelv/value.hpp"

namespace tq::kelv::query::standin {

// How a payload is ordered, by the value conventions of the framework.
enum class Payload { Unordered, Real, UInteger64, Enumeration, String, Boolean };

Payload payloadOf(meta::Type const& type);

// Raise "tqk:messages"/InvalidValue for what ReflectiveQuery refuses.
void checkSearchClass(meta::Class const& searchClass, SearchClassMatchMode mode);
// Returns how the constraint's payloads are ordered.
Payload checkConstraint(meta::Property const& property, std::int32_t operation, Value const& value);

}  // namespace tq::kelv::query::standin
