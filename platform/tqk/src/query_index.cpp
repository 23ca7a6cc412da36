#include "query_index.hpp"

#include <algorithm>
#include <array>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cmath>
#include <foundation/core/except/except.hpp>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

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
    meta::Class const& type = element.getMetaClass();
    return type == type_ || (subclasses_ && type && type->isKindOf(type_));
  }

  // The values a bound tests, read as the scan reads them; none when a bound cannot hold.
  std::optional<Values> read(ModelElement::Impl const& element) const {
    if (element.isProxy()) {
      return std::nullopt;
    }
    Values v{};
    for (std::size_t i = 0; i < properties_.size(); ++i) {
      Value actual;
      try {
        actual = element.getPropertyValue(properties_[i],
                                          ModelElement::Impl::ReflectionPrivateTag::PUBLIC_ACCESS);
      } catch (foundation::core::except::IMsgIDException const&) {
        return std::nullopt;
      }
      if (!(actual.meta.type == meta::StandardTypes::realMeta) ||
          actual.meta.flags != VALUE_SINGLE || actual.data == nullptr) {
        return std::nullopt;
      }
      v[i] = *static_cast<double const*>(actual.data);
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

QueryIndexes::QueryIndexes() = default;
QueryIndexes::~QueryIndexes() = default;

void QueryIndexes::remove(ModelElement::Impl* element) noexcept {
  touched_.erase(element);
  try {
    for (auto& index : indexes_) {
      index->drop(element);
    }
  } catch (...) {
    broken_ = true;
  }
}

void QueryIndexes::refresh() {
  while (!touched_.empty()) {
    // Out first: a read may touch or remove elements, this one included.
    ModelElement const element(touched_.extract(touched_.begin()).value());
    for (auto& index : indexes_) {
      index->update(*element.impl());
    }
  }
}

std::vector<ModelElement::Impl*> QueryIndexes::find(Model::Impl const& model,
                                                    meta::Class const& type, bool subclasses,
                                                    std::vector<Interval> const& box) {
  std::vector<ModelElement::Impl*> found;
  try {
    refresh();
    auto index = std::find_if(indexes_.begin(), indexes_.end(),
                              [&](auto const& i) { return i->serves(type, subclasses, box); });
    if (index == indexes_.end()) {
      std::vector<meta::Property> properties;
      for (Interval const& i : box) {
        properties.push_back(i.property);
      }
      auto made = std::make_unique<Index>(type, subclasses, std::move(properties));
      made->build(model);
      indexes_.push_back(std::move(made));
      index = std::prev(indexes_.end());
      refresh();  // what the build's reads changed
    }
    if (std::all_of(box.begin(), box.end(), [](Interval const& i) { return i.lo <= i.hi; })) {
      (*index)->collect(box, found);
    }
  } catch (...) {
    broken_ = true;  // part-way: built again at the next query
    throw;
  }
  std::sort(found.begin(), found.end(), [](auto const* a, auto const* b) {
    return a->getCreationSerial() < b->getCreationSerial();
  });
  return found;
}

}  // namespace tq::kelv::standin
