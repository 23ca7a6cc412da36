/*
 * Validates search classes and constraints, classifies values by how they can be ordered, and
 * keeps accepted entries in a QueryDefinition. `handTo` later replays them into a ReflectiveQuery,
 * classes before constraints, because a constraint refers to its class by position. A
 * Constrainables registers its search class on construction and keeps the token it gets back.
 */
#include <roadnetwork/runtime/messages.hpp>

#include "query_checks.hpp"
#include "tq/kelv/datasource/data_source.hpp"
#include "tq/kelv/meta/registry.hpp"
#include "tq/kelv/query/abstract_query.hpp"
#include "tq/kelv/query/reflective_query.hpp"

namespace tq::kelv {

namespace query {

namespace standin {

// A missing or unlisted type is Unordered, which still permits equality but no bound.
Payload payloadOf(meta::Type const& type) {
  if (!type) {
    return Payload::Unordered;
  }
  if (type == meta::StandardTypes::realMeta) {
    return Payload::Real;
  }
  if (type == meta::StandardTypes::uinteger64Meta) {
    return Payload::UInteger64;
  }
  if (type == meta::StandardTypes::stringMeta) {
    return Payload::String;
  }
  if (type == meta::StandardTypes::booleanMeta) {
    return Payload::Boolean;
  }
  return ::tq::kelv::internal::isEnumType(type) ? Payload::Enumeration : Payload::Unordered;
}

void checkSearchClass(meta::Class const& searchClass, SearchClassMatchMode mode) {
  if (!searchClass || (mode != EXACT_CLASS && mode != CLASS_AND_SUBCLASSES)) {
    reportException(tqk::messages::InvalidValue());
  }
}

Payload checkConstraint(meta::Property const& property, std::int32_t operation,
                        Value const& value) {
  bool const bound = operation == LOWER_BOUND || operation == UPPER_BOUND;
  // The engine later casts `value.data` without looking, so null data and values that are not
  // single must be stopped here.
  if (!property || (operation != EQUALS && !bound) || !value.meta.type ||
      value.meta.flags != VALUE_SINGLE || value.data == nullptr) {
    reportException(tqk::messages::InvalidValue());
  }
  Payload const payload = payloadOf(value.meta.type);
  // A bound needs an order: LOWER_BOUND on a string passes, on an unlisted type it raises, and
  // EQUALS on that same type is accepted and returns Unordered.
  if (bound && payload == Payload::Unordered) {
    reportException(tqk::messages::InvalidValue());
  }
  return payload;
}

}  // namespace standin

// --- QueryDefinition

SearchClassToken QueryDefinition::addSearchClass(meta::Class const& searchClass,
                                                 SearchClassMatchMode mode) {
  standin::checkSearchClass(searchClass, mode);
  classes_.push_back(SearchClass{searchClass, mode});
  // The token is the position just filled: 0 for the first class, 2 for the third.
  return SearchClassToken{static_cast<std::uint32_t>(classes_.size() - 1)};
}

void QueryDefinition::addConstraint(meta::Property const& property, std::int32_t operation,
                                    Value const& value, SearchClassToken token) {
  // The returned payload is not kept; the engine derives it again when the constraint is handed
  // over.
  standin::checkConstraint(property, operation, value);
  if (token.index >= classes_.size()) {
    reportException(tqk::messages::InvalidValue());
  }
  constraints_.push_back(Constraint{property, operation, value, token});
}

// Tokens carry over unchanged, so the query must hold no classes yet. If it already had one, token
// 0 would name that class instead of the first one added here.
void QueryDefinition::handTo(ReflectiveQuery& query) const {
  for (SearchClass const& c : classes_) {
    query.addSearchClass(c.type, c.mode);
  }
  for (Constraint const& c : constraints_) {
    query.addConstraint(c.property, c.operation, c.value, c.token);
  }
}

// --- AbstractQuery, ReflectiveQuery

AbstractQuery::AbstractQuery(Model const& model)
    : definition_(std::make_unique<QueryDefinition>(model)) {}

AbstractQuery::~AbstractQuery() = default;

ReflectiveQuery::~ReflectiveQuery() = default;

ReflectiveQuery::ResultIterator::~ResultIterator() = default;

}  // namespace query

// --- Constrainables

ModelElement::Constrainables::Constrainables(query::AbstractQuery& query,
                                             meta::Class const& searchClass,
                                             query::SearchClassMatchMode mode)
    : query_(&query), token_(query.getDefinition().addSearchClass(searchClass, mode)) {}

namespace datasource {
DataSource::~DataSource() = default;
}

}  // namespace tq::kelv
