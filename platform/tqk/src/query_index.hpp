// Indexes of the in-memory query engine over real-valued properties: an ordered index per
// (class, property) that a bound names, a 2-D tree over a pair bounded together. They only
// narrow the elements a query tests; every candidate is tested as the scan would test it.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "tq/kelv/element_impl.hpp"
#include "tq/kelv/meta/handles.hpp"
#include "tq/kelv/model.hpp"

namespace tq::kelv::standin {

// A closed interval of one property; `lo > hi` holds nothing.
struct Interval {
  meta::Property property;
  double lo;
  double hi;
};

// The model's indexes and the elements changed since they were last brought up to date.
// Each index holds, for every valid non-proxy element of its model and class whose value of
// each of its properties is a real that is not NaN, that element under its current values.
// The model reports every element that entered, may have changed a value or became a proxy
// (touch) and every one that left (remove); an index applies the touched ones before it answers.
class QueryIndexes {
 public:
  QueryIndexes();
  ~QueryIndexes();
  QueryIndexes(QueryIndexes const&) = delete;
  QueryIndexes& operator=(QueryIndexes const&) = delete;

  void touch(ModelElement::Impl* element) { touched_.insert(element); }
  // Cannot fail: an index that could not drop the element is marked broken.
  void remove(ModelElement::Impl* element) noexcept;
  // Whether an index failed part-way and the whole set must be built again.
  bool broken() const noexcept { return broken_; }

  // The elements of `type` (and its kinds with `subclasses`) whose values lie in the box's
  // one interval, or two for a 2-D index, in creation order. The first use of an index builds
  // it from the model's elements of the class.
  std::vector<ModelElement::Impl*> find(Model::Impl const& model, meta::Class const& type,
                                        bool subclasses, std::vector<Interval> const& box);

 private:
  class Index;
  void refresh();

  std::vector<std::unique_ptr<Index>> indexes_;
  std::unordered_set<ModelElement::Impl*> touched_;
  bool broken_ = false;
};

}  // namespace tq::kelv::standin
