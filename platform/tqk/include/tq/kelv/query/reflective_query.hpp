// Executable queries: made from a query's definition for one run, in memory or by a data
// source, and read row by row through a cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tq/kelv/element.hpp"
#include "tq/kelv/meta/handles.hpp"
#include "tq/kelv/model.hpp"
#include "tq/kelv/query/types.hpp"

namespace tq::kelv::query {

class ReflectiveQuery {
 public:
  class ResultIterator;

  virtual ~ReflectiveQuery();

  virtual void setModel(Model const& model) = 0;
  virtual void setWindowFirst(std::uint64_t first) = 0;
  virtual void setWindowSecond(std::uint64_t second) = 0;
  // The n-th search class added is named by the token with index n. An empty class or an
  // unknown match mode raises "tqk:messages"/InvalidValue.
  virtual void addSearchClass(meta::Class const& searchClass, SearchClassMatchMode mode) = 0;
  // Keeps a copy of `value`. Refused with "tqk:messages"/InvalidValue: an empty property, an
  // operation other than EQUALS, LOWER_BOUND and UPPER_BOUND, a value that is not one value
  // with a payload, a bound on a type without an order, an unknown token.
  virtual void addConstraint(meta::Property const& property, std::int32_t operation,
                             Value const& value, SearchClassToken token) = 0;
  // Each row holds one element per token, in the order of `tokens`. The caller owns the
  // cursor and destroys it before the query.
  virtual std::unique_ptr<ResultIterator> execute(std::vector<SearchClassToken> const& tokens) = 0;

 protected:
  ReflectiveQuery() = default;
  ReflectiveQuery(ReflectiveQuery const&) = delete;
  ReflectiveQuery& operator=(ReflectiveQuery const&) = delete;
};

class ReflectiveQuery::ResultIterator {
 public:
  virtual ~ResultIterator();
  // Replaces the contents of `row` with the next row; false, with `row` empty, at the end.
  virtual bool next(std::vector<ModelElement>& row) = 0;

 protected:
  ResultIterator() = default;
  ResultIterator(ResultIterator const&) = delete;
  ResultIterator& operator=(ResultIterator const&) = delete;
};

// The in-memory engine. Candidates are the valid elements, proxies excepted, of the model
// whose class is the search class (or a kind of it, under CLASS_AND_SUBCLASSES); only those are
// read. Property values are read through the elements' reflective reads; equality is the values'
// comparator, bounds order the payloads (Real as double, UInteger64 as unsigned, enumerations
// as their 32-bit value, String by code units, Boolean). An element whose read raises an error
// of the framework's family does not match. Matches come in creation order; an element that
// becomes invalid after the run is skipped. Executing without a valid model raises
// "tqk:query"/NoModel.
std::unique_ptr<ReflectiveQuery> createNativeQuery();

}  // namespace tq::kelv::query
