// The in-memory engine's indexes against its scan: random changes of every kind the model can
// make, each followed by random boxes, must give the scan's answer element by element.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <platform/probe/proxies.hpp>
#include <platform/probe/test_meta_package.hpp>
#include <platform/probe/tqk.hpp>
#include <random>
#include <sstream>
#include <string>
#include <tq/kelv/element_impl.hpp>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/model_impl.hpp>
#include <tq/kelv/query/reflective_query.hpp>
#include <vector>

#include "boxed_value.hpp"

namespace {

using namespace tq::kelv;
using query::CLASS_AND_SUBCLASSES;
using query::EQUALS;
using query::EXACT_CLASS;
using query::LOWER_BOUND;
using query::UPPER_BOUND;

double const nan = std::numeric_limits<double>::quiet_NaN();
double const inf = std::numeric_limits<double>::infinity();

// Nodes, junctions (a kind of node) and objects, each with a position X, Y.
struct Schema {
  platform::probe::TestMetaPackage package;
  meta::Type real = meta::MetaRegistry::getInstance().getType(u"Real");
  meta::Class node = package.makeClass("qi.Node");
  meta::Class junction = package.makeClass("qi.Junction", node);
  meta::Class object = package.makeClass("qi.Object");
  meta::Property x = package.makeProperty(node, u"X", real, 1);
  meta::Property y = package.makeProperty(node, u"Y", real, 2);
  meta::Property objectX = package.makeProperty(object, u"X", real, 1);
  meta::Property objectY = package.makeProperty(object, u"Y", real, 2);
};

Schema& schema() {
  static Schema instance;
  return instance;
}

Value real(double v) {
  return engine_test::box(schema().real, v);
}

// A positioned element whose coordinates change by setter (announced, undone by a rollback),
// by reflective set (through the setter) or by direct write (neither announced nor undone).
class Positioned : public ModelElement::Impl {
 public:
  Positioned(Model const& model, meta::Class const& type, double x, double y)
      : Impl(model, {}), type_(type), x_(x), y_(y) {}

  meta::Class const& getMetaClass() const override { return type_; }
  Value getPropertyValue(meta::Property const& p, ReflectionPrivateTag const& tag) const override {
    int const n = number(p);
    return n == 0 ? Impl::getPropertyValue(p, tag) : real(n == 1 ? x_ : y_);
  }
  void setPropertyValue(meta::Property const& p, Value const& value,
                        ReflectionPrivateTag const& tag) override {
    int const n = number(p);
    if (n == 0) {
      Impl::setPropertyValue(p, value, tag);
    }
    set(n, *static_cast<double const*>(value.data));
  }
  void set(int n, double v) {
    notifyModifying(static_cast<unsigned long>(n));
    (n == 1 ? x_ : y_) = v;
  }
  void writeDirectly(double x, double y) {
    x_ = x;
    y_ = y;
    notifyWrittenDirectly();
  }

  struct Saved : Storage {
    using Storage::Storage;
    double x = 0, y = 0;
  };
  Storage* createStorage() const override { return new Saved(getUuid(), getModel(), type_, 3); }
  void copyValue(Storage* storage, unsigned long n) const override {
    (n == 1 ? static_cast<Saved*>(storage)->x : static_cast<Saved*>(storage)->y) = n == 1 ? x_ : y_;
  }
  void copyStateFromStorage(Storage* storage) override {
    auto const& saved = *static_cast<Saved*>(storage);
    if (saved.changedBits().test(1)) {
      x_ = saved.x;
    }
    if (saved.changedBits().test(2)) {
      y_ = saved.y;
    }
  }

 private:
  int number(meta::Property const& p) const {
    Schema const& s = schema();
    bool const object = type_ == s.object;
    if (p == (object ? s.objectX : s.x)) {
      return 1;
    }
    return p == (object ? s.objectY : s.y) ? 2 : 0;
  }

  meta::Class const& type_;
  double x_, y_;
};

// One random run: a model, the handles the test holds, and the generator.
class RandomRun {
 public:
  explicit RandomRun(unsigned seed) : random_(seed) {}

  // One change, or a transaction of a few, committed or abandoned, with queries between them so
  // that the indexes are brought up to date before the rollback. Returns the first difference.
  std::string step() {
    if (!chance(0.08)) {
      change();
      return {};
    }
    Transaction tx = model_->beginTransaction(false);
    for (int n = pick(1, 6); n > 0; --n) {
      change();
      if (std::string difference = compare(); !difference.empty()) {
        return difference.insert(0, "inside a transaction: ");
      }
    }
    if (chance(0.5)) {
      tx.commit(optional<Value>());
    }
    return {};
  }

  // Compares a few random queries, indexed and scanned; returns a description of the first
  // that differs, or the empty text.
  std::string compare() {
    for (int n = 0; n < 3; ++n) {
      auto const q = randomQuery();
      std::vector<ModelElement> const indexed = runQuery(q);
      std::vector<ModelElement> scanned;
      {
        platform::probe::ScanOnlyQueries const scan;
        scanned = runQuery(q);
      }
      if (indexed != scanned) {
        std::ostringstream text;
        text << q.describe() << ": indexed " << indexed.size() << " scanned " << scanned.size();
        return text.str();
      }
    }
    return {};
  }

  std::size_t live() const { return elements_.size(); }

 private:
  struct Bound {
    meta::Property property;
    std::int32_t operation;
    double value;
  };
  struct Query {
    meta::Class type;
    query::SearchClassMatchMode mode;
    std::vector<Bound> bounds;
    std::uint64_t first = 0, second = 0;
    std::string describe() const {
      std::ostringstream text;
      text << "query";
      for (Bound const& b : bounds) {
        text << ' ' << b.operation << ':' << b.value;
      }
      text << " window " << first << ',' << second;
      return text.str();
    }
  };

  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  // On a coarse grid, so that degenerate boxes and equalities meet elements; now and then a
  // value no bound holds (NaN) or one only an open side holds (infinite).
  double coordinate() {
    if (chance(0.03)) {
      return nan;
    }
    if (chance(0.02)) {
      return chance(0.5) ? inf : -inf;
    }
    return pick(-20, 20) * 0.5;
  }
  Positioned& at(std::size_t i) { return static_cast<Positioned&>(*elements_[i].impl()); }
  std::size_t any() { return static_cast<std::size_t>(pick(0, static_cast<int>(live()) - 1)); }

  void change() {
    Schema const& s = schema();
    int const kind = live() < 50 ? 0 : pick(0, 99);
    if (kind < 25 && live() < 400) {
      meta::Class const& type = chance(0.5) ? s.node : chance(0.5) ? s.junction : s.object;
      elements_.emplace_back(new Positioned(model_, type, coordinate(), coordinate()));
      return;
    }
    if (live() == 0) {
      return;
    }
    std::size_t const i = any();
    Positioned& e = at(i);
    if (kind < 50) {
      e.set(pick(1, 2), coordinate());
    } else if (kind < 60) {
      bool const isObject = e.getMetaClass() == s.object;
      meta::Property const& p =
          chance(0.5) ? (isObject ? s.objectX : s.x) : (isObject ? s.objectY : s.y);
      e.setPropertyValue(p, real(coordinate()),
                         ModelElement::Impl::ReflectionPrivateTag::PUBLIC_ACCESS);
    } else if (kind < 75) {
      e.writeDirectly(coordinate(), coordinate());
    } else if (kind < 85) {
      e.destroy();
    } else if (kind < 95) {
      elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(i));  // released
    } else if (kind < 98) {
      if (e.isValid() && !e.isProxy()) {
        platform::probe::turnIntoProxy(elements_[i], ProxyId{{u"elsewhere", u"p"}, {}});
      }
    } else if (kind < 99) {
      platform::probe::invalidate(elements_[i]);
    } else if (!model_->inTransaction()) {
      model_->destroyAllContents();
      elements_.clear();
    }
  }

  // A box of one of the shapes that matter, bounds in random order, sometimes one side only.
  Query randomQuery() {
    Schema const& s = schema();
    Query q;
    int const which = pick(0, 3);
    q.type = which == 0 ? s.node : which == 1 ? s.junction : which == 2 ? s.object : s.node;
    q.mode = which == 3 ? EXACT_CLASS : CLASS_AND_SUBCLASSES;
    meta::Property const& x = q.type == s.object ? s.objectX : s.x;
    meta::Property const& y = q.type == s.object ? s.objectY : s.y;
    auto const interval = [&](meta::Property const& p) {
      double lo = coordinate(), hi = coordinate();
      switch (pick(0, 5)) {
        case 0:
          hi = lo;  // degenerate
          break;
        case 1:
          lo = -inf;  // the whole line
          hi = inf;
          break;
        case 2:
          std::swap(lo, hi);  // possibly inverted
          break;
        case 3:
          lo = 100;  // empty
          hi = 200;
          break;
        default:
          if (hi < lo) {
            std::swap(lo, hi);
          }
      }
      if (chance(0.1)) {
        q.bounds.push_back({p, LOWER_BOUND, lo});
      } else if (chance(0.1)) {
        q.bounds.push_back({p, UPPER_BOUND, hi});
      } else {
        q.bounds.push_back({p, UPPER_BOUND, hi});
        q.bounds.push_back({p, LOWER_BOUND, lo});
      }
    };
    int const shape = pick(0, 9);
    if (shape < 6) {
      interval(x);
      interval(y);
    } else if (shape < 7) {
      interval(y);  // the pair in the other order
      interval(x);
    } else if (shape < 8) {
      interval(chance(0.5) ? x : y);  // one property
    } else if (shape < 9) {
      interval(x);
      interval(y);
      interval(x);  // a second box on one property narrows the first
    } else {
      interval(x);
      interval(y);
      q.bounds.push_back({x, EQUALS, coordinate()});
    }
    if (chance(0.2)) {
      q.first = static_cast<std::uint64_t>(pick(0, 3));
      q.second = static_cast<std::uint64_t>(pick(0, 5));
    }
    return q;
  }

  std::vector<ModelElement> runQuery(Query const& q) {
    auto r = query::createNativeQuery();
    r->setModel(model_);
    r->addSearchClass(q.type, q.mode);
    for (Bound const& b : q.bounds) {
      r->addConstraint(b.property, b.operation, real(b.value), {0});
    }
    r->setWindowFirst(q.first);
    r->setWindowSecond(q.second);
    auto cursor = r->execute({{0}});
    std::vector<ModelElement> all, row;
    while (cursor->next(row)) {
      all.insert(all.end(), row.begin(), row.end());
    }
    return all;
  }

  std::mt19937 random_;
  Model model_ = Model::create();
  std::vector<ModelElement> elements_;
};

TEST(QueryIndexes, AnswerAsTheScanThroughRandomChangesOfEveryKind) {
  for (unsigned const seed : {1u, 2u, 3u}) {
    RandomRun run(seed);
    for (int step = 0; step < 4000; ++step) {
      std::string difference = run.step();
      if (difference.empty()) {
        difference = run.compare();
      }
      ASSERT_EQ(difference, "") << "seed " << seed << " step " << step << " live " << run.live();
    }
  }
}

}  // namespace
