// The definition side of a query: the definition object that keeps a query's model, search
// classes and constraints, the base of typed queries that owns it, and the per-class terms'
// base that makes a class a search class of a query.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tq/kelv/element.hpp"
#include "tq/kelv/meta/handles.hpp"
#include "tq/kelv/model.hpp"
#include "tq/kelv/query/types.hpp"
#include "tq/kelv/value.hpp"

namespace tq::kelv::query {

class ReflectiveQuery;

class QueryDefinition {
 public:
  explicit QueryDefinition(Model const& model) : model_(model) {}

  // Tokens are given out in order: the n-th class added gets index n. The refusals are those
  // of ReflectiveQuery::addSearchClass.
  SearchClassToken addSearchClass(meta::Class const& searchClass, SearchClassMatchMode mode);
  // Keeps a copy of `value`. The refusals are those of ReflectiveQuery::addConstraint; a
  // refused constraint is not added.
  void addConstraint(meta::Property const& property, std::int32_t operation, Value const& value,
                     SearchClassToken token);
  void setModel(Model const& model) { model_ = model; }
  Model getModel() const { return model_; }
  // Adds the search classes, in token order, then the constraints, in the order they were
  // added, to an executable query.
  void handTo(ReflectiveQuery& query) const;

 private:
  struct SearchClass {
    meta::Class type;
    SearchClassMatchMode mode;
  };
  struct Constraint {
    meta::Property property;
    std::int32_t operation;
    Value value;
    SearchClassToken token;
  };

  Model model_;
  std::vector<SearchClass> classes_;
  std::vector<Constraint> constraints_;
};

class AbstractQuery {
 public:
  // The model may be empty or invalid; running the query then needs a valid one.
  explicit AbstractQuery(Model const& model);
  virtual ~AbstractQuery();
  AbstractQuery(AbstractQuery const&) = delete;
  AbstractQuery& operator=(AbstractQuery const&) = delete;

  // Running a query changes its definition's model, also through a const query.
  QueryDefinition& getDefinition() const noexcept { return *definition_; }

 private:
  std::unique_ptr<QueryDefinition> definition_;
};

}  // namespace tq::kelv::query

namespace tq::kelv {

// Base of the query terms of one class inside one query: makes the class a search class of
// the query and keeps the token that names it there.
class ModelElement::Constrainables {
 public:
  Constrainables(query::AbstractQuery& query, meta::Class const& searchClass,
                 query::SearchClassMatchMode mode);
  Constrainables(Constrainables const&) = delete;
  Constrainables& operator=(Constrainables const&) = delete;

  query::AbstractQuery& getQuery() const noexcept { return *query_; }
  query::SearchClassToken getSearchClassToken() const noexcept { return token_; }

 private:
  query::AbstractQuery* query_;
  query::SearchClassToken token_;
};

}  // namespace tq::kelv

namespace tq::kelv::query {

// The attachment of the terms inside a query: the terms' Constrainables, not owned.
class InstanceAttachment {
 public:
  explicit InstanceAttachment(ModelElement::Constrainables& owner) noexcept : owner_(&owner) {}
  ModelElement::Constrainables& getConstrainables() const noexcept { return *owner_; }

 private:
  ModelElement::Constrainables* owner_;
};

}  // namespace tq::kelv::query
