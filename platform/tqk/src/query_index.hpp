// Indexes of the in-memory query engine: over real-valued properties an ordered index per
// (class, property) that a bound names and a 2-D tree over a pair bounded together; over an
// unsigned integer or text property that an equality names, a hash of its values. They only
// narrow the elements a query tests; every candidate is tested as the scan would test it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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
// Each bound index holds, for every valid non-proxy element of its model and class whose value
// of each of its properties is a real that is not NaN, that element under its current values;
// each equality index, every such element whose value of its property is one unsigned integer
// or one text (as its key type), under that value.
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
  // The elements of `type` (and its kinds with `subclasses`) whose value of `property` is
  // `value`, an unsigned integer or a text, in creation order; none for a value of another
  // type. The first use of an index builds it from the model's elements of the class.
  std::vector<ModelElement::Impl*> find(Model::Impl const& model, meta::Class const& type,
                                        bool subclasses, meta::Property const& property,
                                        Value const& value);

 private:
  class Index;
  template <class Key>
  class EqualityIndex;
  void refresh();
  // Brings the indexes up to date, takes the one of `list` that `serves` or builds one by
  // `make`, and lets `collect` read it; the answer in creation order.
  template <class I, class Serves, class Make, class Collect>
  std::vector<ModelElement::Impl*> answer(Model::Impl const& model,
                                          std::vector<std::unique_ptr<I>>& list, Serves serves,
                                          Make make, Collect collect);

  std::vector<std::unique_ptr<Index>> indexes_;
  std::vector<std::unique_ptr<EqualityIndex<std::uint64_t>>> numbers_;
  std::vector<std::unique_ptr<EqualityIndex<std::u16string>>> texts_;
  std::unordered_set<ModelElement::Impl*> touched_;
  bool broken_ = false;
};

}  // namespace tq::kelv::standin
