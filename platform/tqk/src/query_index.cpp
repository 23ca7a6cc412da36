#include "query_index.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <foundation/core/except/except.hpp>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <platform/probe/faults.hpp>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

// The R-tree of Boost 1.74 itself includes boost/detail/no_exceptions_support.hpp (from
// index/detail/varray_detail.hpp), a header Boost marks deprecated: the note about it is
// switched off for these includes only. The R-tree does not include the algorithms it applies
// to points and boxes (equals, covered_by, intersects); they are included beside it.
#define BOOST_ALLOW_DEPRECATED_HEADERS
#include <boost/geometry/algorithms/covered_by.hpp>
#include <boost/geometry/algorithms/equals.hpp>
#include <boost/geometry/algorithms/intersects.hpp>
#include <boost/geometry/core/cs.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#undef BOOST_ALLOW_DEPRECATED_HEADERS

#include "tq/kelv/meta/registry.hpp"
#include "tq/kelv/model_impl.hpp"

namespace tq::kelv::standin {
namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using Point = bg::model::point<double, 2, bg::cs::cartesian>;
using Box = bg::model::box<Point>;
using Entry = std::pair<Point, ModelElement::Impl*>;
using Values = std::array<double, 2>;

// Finite, so that a tree box never holds an infinity; finite values keep their place.
double finite(double v) {
  return std::clamp(v, std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max());
}

bool inside(Values const& v, std::vector<Interval> const& box) {
  for (std::size_t i = 0; i < box.size(); ++i) {
    if (!(box[i].lo <= v[i] && v[i] <= box[i].hi)) {
      return false;
    }
  }
  return true;
}

bool isOf(ModelElement::Impl const& element, meta::Class const& type, bool subclasses) {
  meta::Class const& actual = element.getMetaClass();
  return actual == type || (subclasses && actual && actual->isKindOf(type));
}

// The element's value of `property` as the scan reads it; none when the element does not
// answer the property.
std::optional<Value> valueOf(ModelElement::Impl const& element, meta::Property const& property) {
  try {
    return element.getPropertyValue(property,
                                    ModelElement::Impl::ReflectionPrivateTag::PUBLIC_ACCESS);
  } catch (foundation::core::except::IMsgIDException const&) {
    return std::nullopt;
  }
}

// Calls `visit` on each index of each list.
template <class Visit, class... Lists>
void eachIndex(Visit const& visit, Lists&... lists) {
  (
      [&] {
        for (auto& index : lists) {
          visit(*index);
        }
      }(),
      ...);
}

}  // namespace

class QueryIndexes::Index {
 public:
  Index(meta::Class type, bool subclasses, std::vector<meta::Property> properties)
      : type_(std::move(type)), subclasses_(subclasses), properties_(std::move(properties)) {}

  bool serves(meta::Class const& type, bool subclasses, std::vector<Interval> const& box) const {
    if (!(type_ == type) || subclasses_ != subclasses || properties_.size() != box.size()) {
      return false;
    }
    for (std::size_t i = 0; i < box.size(); ++i) {
      if (!(properties_[i] == box[i].property)) {
        return false;
      }
    }
    return true;
  }

  void build(Model::Impl const& model) {
    // Read first, filed after: a read may change the model, and what it destroyed is dropped.
    std::vector<std::pair<ModelElement, Values>> read;
    model.forEachElementOfClass(type_, subclasses_, [&](ModelElement::Impl& element) {
      if (std::optional<Values> const v = this->read(element)) {
        read.emplace_back(ModelElement(&element), *v);
      }
    });
    std::vector<Entry> entries;
    for (auto const& [element, v] : read) {
      ModelElement::Impl* const e = element.impl();
      if (!e->isValid()) {
        continue;
      }
      at_.emplace(e, v);
      if (properties_.size() == 1) {
        ordered_.emplace(v[0], e);
      } else if (std::isinf(v[0]) || std::isinf(v[1])) {
        unbounded_.push_back(e);
      } else {
        entries.emplace_back(Point(v[0], v[1]), e);
      }
    }
    if (!entries.empty()) {
      tree_ = Tree(entries.begin(), entries.end());  // packed: faster to build and to search
    }
  }

  // Files the element under its current values, or not at all when it no longer belongs.
  void update(ModelElement::Impl& element) {
    drop(&element);
    if (!element.isValid() || element.isProxy() || !belongs(element)) {
      return;
    }
    std::optional<Values> const v = read(element);
    if (!v || !element.isValid()) {
      return;  // a read may have destroyed it
    }
    auto const [at, added] = at_.emplace(&element, *v);
    try {
      if (properties_.size() == 1) {
        ordered_.emplace((*v)[0], &element);
      } else if (std::isinf((*v)[0]) || std::isinf((*v)[1])) {
        unbounded_.push_back(&element);
      } else {
        tree_.insert(Entry(Point((*v)[0], (*v)[1]), &element));
      }
    } catch (...) {
      at_.erase(at);
      throw;
    }
  }

  void drop(ModelElement::Impl* element) {
    auto const found = at_.find(element);
    if (found == at_.end()) {
      return;
    }
    Values const& v = found->second;
    if (properties_.size() == 1) {
      auto [first, last] = ordered_.equal_range(v[0]);
      for (; first != last; ++first) {
        if (first->second == element) {
          ordered_.erase(first);
          break;
        }
      }
    } else if (std::isinf(v[0]) || std::isinf(v[1])) {
      std::erase(unbounded_, element);
    } else {
      tree_.remove(Entry(Point(v[0], v[1]), element));
    }
    at_.erase(found);
  }

  void collect(std::vector<Interval> const& box, std::vector<ModelElement::Impl*>& found) const {
    if (properties_.size() == 1) {
      auto const first = ordered_.lower_bound(box[0].lo);
      auto const last = ordered_.upper_bound(box[0].hi);
      for (auto it = first; it != last; ++it) {
        found.push_back(it->second);
      }
      return;
    }
    Box const query(Point(finite(box[0].lo), finite(box[1].lo)),
                    Point(finite(box[0].hi), finite(box[1].hi)));
    std::vector<Entry> hits;
    tree_.query(bgi::intersects(query), std::back_inserter(hits));
    for (Entry const& entry : hits) {
      found.push_back(entry.second);
    }
    for (ModelElement::Impl* const element : unbounded_) {
      if (inside(at_.at(element), box)) {
        found.push_back(element);
      }
    }
  }

 private:
  using Tree = bgi::rtree<Entry, bgi::quadratic<16>>;

  bool belongs(ModelElement::Impl const& element) const {
    return isOf(element, type_, subclasses_);
  }

  // The values a bound tests, read as the scan reads them; none when a bound cannot hold.
  std::optional<Values> read(ModelElement::Impl const& element) const {
    if (element.isProxy()) {
      return std::nullopt;
    }
    Values v{};
    for (std::size_t i = 0; i < properties_.size(); ++i) {
      std::optional<Value> const actual = valueOf(element, properties_[i]);
      if (!actual || !(actual->meta.type == meta::StandardTypes::realMeta) ||
          actual->meta.flags != VALUE_SINGLE || actual->data == nullptr) {
        return std::nullopt;
      }
      v[i] = *static_cast<double const*>(actual->data);
      if (std::isnan(v[i])) {
        return std::nullopt;  // inside no bound
      }
    }
    return v;
  }

  meta::Class type_;
  bool subclasses_;
  std::vector<meta::Property> properties_;
  // The values each filed element is filed under.
  std::unordered_map<ModelElement::Impl*, Values> at_;
  std::multimap<double, ModelElement::Impl*> ordered_;  // one property
  Tree tree_;                                           // two, both values finite
  std::vector<ModelElement::Impl*> unbounded_;          // two, one value infinite
};

// The elements of one class (and its kinds) whose value of one property is a `Key`, grouped
// by that value; a group holds its elements in no order.
template <class Key>
class QueryIndexes::EqualityIndex {
 public:
  EqualityIndex(meta::Class type, bool subclasses, meta::Property property)
      : type_(std::move(type)), subclasses_(subclasses), property_(std::move(property)) {}

  bool serves(meta::Class const& type, bool subclasses, meta::Property const& property) const {
    return type_ == type && subclasses_ == subclasses && property_ == property;
  }

  void build(Model::Impl const& model) {
    // Read first, filed after: a read may change the model, and what it destroyed is dropped.
    std::vector<std::pair<ModelElement, Key>> read;
    model.forEachElementOfClass(type_, subclasses_, [&](ModelElement::Impl& element) {
      if (std::optional<Key> key = this->read(element)) {
        read.emplace_back(ModelElement(&element), std::move(*key));
      }
    });
    byKey_.reserve(read.size());
    at_.reserve(read.size());
    for (auto const& [element, key] : read) {
      if (element.impl()->isValid()) {
        file(element.impl(), key);
      }
    }
  }

  // Files the element under its current value, or not at all when it no longer belongs.
  void update(ModelElement::Impl& element) {
    drop(&element);
    if (!element.isValid() || element.isProxy() || !isOf(element, type_, subclasses_)) {
      return;
    }
    std::optional<Key> const key = read(element);
    if (key && element.isValid()) {  // a read may have destroyed it
      file(&element, *key);
    }
  }

  void drop(ModelElement::Impl* element) {
    auto const found = at_.find(element);
    if (found == at_.end()) {
      return;
    }
    auto* const entry = found->second.entry;
    std::size_t const position = found->second.position;
    at_.erase(found);
    Group& group = entry->second;
    // The last of the group takes the place.
    if (position + 1 != group.size()) {
      group[position] = group.back();
      at_.find(group[position])->second.position = position;
    }
    group.pop_back();
    if (group.empty()) {
      byKey_.erase(byKey_.find(entry->first));
    }
  }

  void collect(Key const& key, std::vector<ModelElement::Impl*>& found) const {
    auto const group = byKey_.find(key);
    if (group != byKey_.end()) {
      found.insert(found.end(), group->second.begin(), group->second.end());
    }
  }

 private:
  using Group = std::vector<ModelElement::Impl*>;
  using Groups = std::unordered_map<Key, Group>;
  // Where a filed element is: its group (stable while the group exists) and its place there.
  struct Slot {
    typename Groups::value_type* entry;
    std::size_t position;
  };

  static bool isKeyType(meta::Type const& type) {
    if constexpr (std::is_same_v<Key, std::uint64_t>) {
      return type == meta::StandardTypes::uinteger64Meta;
    } else {
      return type == meta::StandardTypes::stringMeta;
    }
  }

  // The value an equality tests, read as the scan reads it; none when no equality can hold.
  std::optional<Key> read(ModelElement::Impl const& element) const {
    if (element.isProxy()) {
      return std::nullopt;
    }
    std::optional<Value> const actual = valueOf(element, property_);
    if (!actual || !isKeyType(actual->meta.type) || actual->meta.flags != VALUE_SINGLE ||
        actual->data == nullptr) {
      return std::nullopt;
    }
    return *static_cast<Key const*>(actual->data);
  }

  void file(ModelElement::Impl* element, Key const& key) {
    auto const entry = byKey_.try_emplace(key).first;
    try {
      entry->second.push_back(element);
      try {
        at_.emplace(element, Slot{&*entry, entry->second.size() - 1});
      } catch (...) {
        entry->second.pop_back();
        throw;
      }
    } catch (...) {
      if (entry->second.empty()) {
        byKey_.erase(entry);
      }
      throw;
    }
  }

  meta::Class type_;
  bool subclasses_;
  meta::Property property_;
  Groups byKey_;
  std::unordered_map<ModelElement::Impl*, Slot> at_;
};

QueryIndexes::QueryIndexes() = default;
QueryIndexes::~QueryIndexes() = default;

void QueryIndexes::remove(ModelElement::Impl* element) noexcept {
  touched_.erase(element);
  try {
    eachIndex([&](auto& index) { index.drop(element); }, indexes_, numbers_, texts_);
  } catch (...) {
    broken_ = true;
  }
}

void QueryIndexes::refresh() {
  while (!touched_.empty()) {
    // Out first: a read may touch or remove elements, this one included.
    ModelElement const element(touched_.extract(touched_.begin()).value());
    platform::probe::hit(platform::probe::Point::IndexRefresh);
    eachIndex([&](auto& index) { index.update(*element.impl()); }, indexes_, numbers_, texts_);
  }
}

template <class I, class Serves, class Make, class Collect>
std::vector<ModelElement::Impl*> QueryIndexes::answer(Model::Impl const& model,
                                                      std::vector<std::unique_ptr<I>>& list,
                                                      Serves serves, Make make, Collect collect) {
  std::vector<ModelElement::Impl*> found;
  try {
    refresh();
    auto index = std::find_if(list.begin(), list.end(), [&](auto const& i) { return serves(*i); });
    if (index == list.end()) {
      std::unique_ptr<I> made = make();
      made->build(model);
      list.push_back(std::move(made));
      index = std::prev(list.end());
      refresh();  // what the build's reads changed
    }
    collect(**index, found);
  } catch (...) {
    broken_ = true;  // part-way: built again at the next query
    throw;
  }
  std::sort(found.begin(), found.end(), [](auto const* a, auto const* b) {
    return a->getCreationSerial() < b->getCreationSerial();
  });
  return found;
}

std::vector<ModelElement::Impl*> QueryIndexes::find(Model::Impl const& model,
                                                    meta::Class const& type, bool subclasses,
                                                    std::vector<Interval> const& box) {
  return answer(
      model, indexes_, [&](Index const& i) { return i.serves(type, subclasses, box); },
      [&] {
        std::vector<meta::Property> properties;
        for (Interval const& i : box) {
          properties.push_back(i.property);
        }
        return std::make_unique<Index>(type, subclasses, std::move(properties));
      },
      [&](Index const& index, std::vector<ModelElement::Impl*>& found) {
        if (std::all_of(box.begin(), box.end(), [](Interval const& i) { return i.lo <= i.hi; })) {
          index.collect(box, found);
        }
      });
}

std::vector<ModelElement::Impl*> QueryIndexes::find(Model::Impl const& model,
                                                    meta::Class const& type, bool subclasses,
                                                    meta::Property const& property,
                                                    Value const& value) {
  auto const lookUp = [&](auto& list, auto const& key) {
    using I = typename std::decay_t<decltype(list)>::value_type::element_type;
    return answer(
        model, list, [&](I const& i) { return i.serves(type, subclasses, property); },
        [&] { return std::make_unique<I>(type, subclasses, property); },
        [&](I const& index, std::vector<ModelElement::Impl*>& found) {
          index.collect(key, found);
        });
  };
  if (value.meta.flags != VALUE_SINGLE || value.data == nullptr) {
    return {};
  }
  if (value.meta.type == meta::StandardTypes::uinteger64Meta) {
    return lookUp(numbers_, *static_cast<std::uint64_t const*>(value.data));
  }
  if (value.meta.type == meta::StandardTypes::stringMeta) {
    return lookUp(texts_, *static_cast<std::u16string const*>(value.data));
  }
  return {};
}

}  // namespace tq::kelv::standin
