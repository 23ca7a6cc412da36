// The in-memory engine's indexes against its scan: random changes of every kind the model can
// make, each followed by random boxes, must give the scan's answer element by element.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <platform/probe/faults.hpp>
#include <platform/probe/proxies.hpp>
#include <platform/probe/test_meta_package.hpp>
#include <platform/probe/tqk.hpp>
#include <random>
#include <sstream>
#include <stdexcept>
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

// Compares false with every number and with itself, so it fails bounds and equalities alike.
double const nan = std::numeric_limits<double>::quiet_NaN();
double const inf = std::numeric_limits<double>::infinity();

// Nodes, junctions (a kind of node) and objects, each with a position X, Y.
struct Schema {
  // Declared first because the initializers of the classes and properties below use it.
  platform::probe::TestMetaPackage package;
  meta::Type real = meta::MetaRegistry::getInstance().getType(u"Real");
  meta::Class node = package.makeClass("qi.Node");
  meta::Class junction = package.makeClass("qi.Junction", node);
  meta::Class object = package.makeClass("qi.Object");
  meta::Property x = package.makeProperty(node, u"X", real, 1);
  meta::Property y = package.makeProperty(node, u"Y", real, 2);
  // Named like the node's X but a different property, so an object does not answer a query on the
  // node's coordinates.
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
    // 1 stands for X, 2 for Y and 0 for a property this element does not have, which goes to the
    // base class. The same numbers are used for announcing changes and for saved values.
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
    // Announced before the write, while the field still holds the old value that copyValue would
    // save for a rollback.
    notifyModifying(static_cast<unsigned long>(n));
    (n == 1 ? x_ : y_) = v;
  }
  void writeDirectly(double x, double y) {
    x_ = x;
    y_ = y;
    // Told after the fact and without a property number, so it stands for both coordinates. The
    // old values are gone by then, which is why a rollback cannot bring them back.
    notifyWrittenDirectly();
  }

  // Holds the old coordinates for a rollback. A coordinate that was not copied keeps the default
  // 0, so the changed bits must be asked before one is used.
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
    // Restores just the coordinates that were saved. Without the test, a rollback after a change
    // of X would also set Y to the default 0.
    if (saved.changedBits().test(1)) {
      x_ = saved.x;
    }
    if (saved.changedBits().test(2)) {
      y_ = saved.y;
    }
  }

 private:
  // The element's class decides which pair of properties counts. The X of a node asked of an
  // object gives 0 despite the equal name, while a junction shares the pair of its base class.
  int number(meta::Property const& p) const {
    Schema const& s = schema();
    bool const object = type_ == s.object;
    if (p == (object ? s.objectX : s.x)) {
      return 1;
    }
    return p == (object ? s.objectY : s.y) ? 2 : 0;
  }

  // Refers to the caller's class, which must outlive the element; the classes of the static schema
  // do.
  meta::Class const& type_;
  double x_, y_;
};

// One constraint with its value also written out, because the boxed value cannot be printed for a
// failure message.
struct Bound {
  meta::Property property;
  std::int32_t operation;
  Value value;
  std::string text;  // the value, described
};
// A query as plain data, so that the same one can be run twice, through the indexes and by
// scanning, and described when the answers differ.
struct Query {
  meta::Class type;
  query::SearchClassMatchMode mode;
  std::vector<Bound> bounds;
  // By default nothing is skipped and there is no limit.
  std::uint64_t first = 0, second = 0;
  std::string describe() const {
    std::ostringstream text;
    text << "query";
    for (Bound const& b : bounds) {
      text << ' ' << b.operation << ':' << b.text;
    }
    text << " window " << first << ',' << second;
    return text.str();
  }
};

// Builds a new native query at each call, so no query object carries state from the indexed run to
// the scan. The bounds are added in the order of the list, all on the single search class with
// token 0.
std::vector<ModelElement> run(Model const& model, Query const& q) {
  auto r = query::createNativeQuery();
  r->setModel(model);
  r->addSearchClass(q.type, q.mode);
  for (Bound const& b : q.bounds) {
    r->addConstraint(b.property, b.operation, b.value, {0});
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

// One random run: a model, the handles the test holds, and the generator; the changes and
// queries are those of one kind of element.
class RandomRun {
 public:
  // The seed fixes the whole run: changes and queries draw from this one generator, so in the same
  // build a failure can be replayed from the seed in its message. An extra draw anywhere shifts
  // what follows.
  explicit RandomRun(unsigned seed) : random_(seed) {}
  virtual ~RandomRun() = default;

  // One change, or a transaction of a few, committed or abandoned, with queries between them so
  // that the indexes are brought up to date before the rollback. Returns the first difference.
  std::string step() {
    // About 92 of 100 steps are a single change outside a transaction. They return no difference,
    // since the caller compares afterwards.
    if (!chance(0.08)) {
      change();
      return {};
    }
    Transaction tx = model_->beginTransaction(false);
    for (int n = pick(1, 6); n > 0; --n) {
      change();
      // Querying after each change files uncommitted values in the indexes. A rollback that did
      // not reach the indexes would then show in the next comparison.
      if (std::string difference = compare(); !difference.empty()) {
        return difference.insert(0, "inside a transaction: ");
      }
    }
    // Half of the transactions commit. The others are abandoned when tx is destroyed on return,
    // and the caller compares after that.
    if (chance(0.5)) {
      tx.commit(optional<Value>());
    }
    return {};
  }

  // Compares a few random queries, indexed and scanned; returns a description of the first
  // that differs, or the empty text.
  std::string compare() {
    for (int n = 0; n < 3; ++n) {
      Query const q = randomQuery();
      // Runs before the scan, so that it is the indexes that have to pick up the latest changes.
      std::vector<ModelElement> const indexed = runQuery(q);
      std::vector<ModelElement> scanned;
      {
        // Queries scan for as long as this object lives. The block ends it before the next round,
        // which must use the indexes again.
        platform::probe::ScanOnlyQueries const scan;
        scanned = runQuery(q);
      }
      // Compares element by element, so a wrong order counts as a difference even when the two
      // sizes in the message are equal.
      if (indexed != scanned) {
        std::ostringstream text;
        text << q.describe() << ": indexed " << indexed.size() << " scanned " << scanned.size();
        return text.str();
      }
    }
    return {};
  }

  // Counts the handles held, not the valid elements: destroyed and invalidated ones and proxies
  // stay in the list, so later changes can land on them.
  std::size_t live() const { return elements_.size(); }

 protected:
  virtual void change() = 0;
  virtual Query randomQuery() = 0;

  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  // Needs at least one handle, since with none the range would run from 0 to -1, which the
  // distribution does not allow.
  std::size_t any() { return static_cast<std::size_t>(pick(0, static_cast<int>(live()) - 1)); }

  // The changes of `kind` 75 to 99 of element `i`: destroyed, released, made a proxy,
  // invalidated, or the whole model emptied.
  void leaveOrLose(int kind, std::size_t i) {
    // Of the 25 kinds, 75 to 84 destroy, 85 to 94 release, 95 to 97 make a proxy, 98 invalidates
    // and 99 empties the model. Emptying is kept rare because the population then has to grow
    // again from nothing.
    ModelElement::Impl& e = *elements_[i].impl();
    if (kind < 85) {
      e.destroy();
    } else if (kind < 95) {
      // Erasing the handle may end the element, so e must not be used after this line. The handles
      // behind it move down by one and keep their creation order.
      elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(i));  // released
    } else if (kind < 98) {
      // An element picked before may already be a proxy or invalid; then this kind changes
      // nothing.
      if (e.isValid() && !e.isProxy()) {
        platform::probe::turnIntoProxy(elements_[i], ProxyId{{u"elsewhere", u"p"}, {}});
      }
    } else if (kind < 99) {
      // The handle stays in the list, so the queries keep meeting an element that is still held
      // but no longer valid.
      platform::probe::invalidate(elements_[i]);
    } else if (!model_->inTransaction()) {
      // Done only outside a transaction; inside one, kind 99 changes nothing.
      model_->destroyAllContents();
      elements_.clear();
    }
  }

  std::vector<ModelElement> runQuery(Query const& q) { return run(model_, q); }

  std::mt19937 random_;
  // Declared before the handles, so that on destruction the handles go first and the model after
  // them.
  Model model_ = Model::create();
  std::vector<ModelElement> elements_;
};

// Positioned elements of three classes, queried by boxes.
class PositionedRun : public RandomRun {
 public:
  using RandomRun::RandomRun;

 private:
  // On a coarse grid, so that degenerate boxes and equalities meet elements; now and then a
  // value no bound holds (NaN) or one only an open side holds (infinite).
  double coordinate() {
    if (chance(0.03)) {
      return nan;
    }
    if (chance(0.02)) {
      return chance(0.5) ? inf : -inf;
    }
    // Gives the 41 values from -10 to 10 in steps of 0.5. They are exact in binary, so equal
    // coordinates and bounds that touch an element occur often and without rounding.
    return pick(-20, 20) * 0.5;
  }
  // The cast holds because the list is filled by change() alone, which adds nothing but Positioned
  // elements.
  Positioned& at(std::size_t i) { return static_cast<Positioned&>(*elements_[i].impl()); }
  static Bound bound(meta::Property const& p, std::int32_t operation, double v) {
    std::ostringstream text;
    text << v;
    return {p, operation, real(v), text.str()};
  }

  void change() override {
    Schema const& s = schema();
    // Below 50 handles the kind is forced to 0, which creates. The population therefore grows to
    // 50 first and grows again after the model was emptied.
    int const kind = live() < 50 ? 0 : pick(0, 99);
    // At 400 handles creation stops, and kinds 0 to 24 fall through to the setter below.
    if (kind < 25 && live() < 400) {
      // One half nodes, one quarter junctions and one quarter objects, since the second draw
      // splits the remaining half.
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
      // The property must be one of the element's own class, because number() does not know the
      // other pair.
      bool const isObject = e.getMetaClass() == s.object;
      meta::Property const& p =
          chance(0.5) ? (isObject ? s.objectX : s.x) : (isObject ? s.objectY : s.y);
      e.setPropertyValue(p, real(coordinate()),
                         ModelElement::Impl::ReflectionPrivateTag::PUBLIC_ACCESS);
    } else if (kind < 75) {
      // Writes both coordinates at once, unlike the setters, which change one.
      e.writeDirectly(coordinate(), coordinate());
    } else {
      leaveOrLose(kind, i);
    }
  }

  // A box of one of the shapes that matter, bounds in random order, sometimes one side only.
  Query randomQuery() override {
    Schema const& s = schema();
    Query q;
    // Four equally likely choices: nodes with their subclasses, junctions, objects, and nodes by
    // exact class. The last differs from the first in leaving out the junctions.
    int const which = pick(0, 3);
    q.type = which == 0 ? s.node : which == 1 ? s.junction : which == 2 ? s.object : s.node;
    q.mode = which == 3 ? EXACT_CLASS : CLASS_AND_SUBCLASSES;
    meta::Property const& x = q.type == s.object ? s.objectX : s.x;
    meta::Property const& y = q.type == s.object ? s.objectY : s.y;
    // Adds the bounds for one property to q. A third of the draws take the default case, an
    // ordinary interval in ascending order; the others are the special shapes.
    auto const interval = [&](meta::Property const& p) {
      double lo = coordinate(), hi = coordinate();
      switch (pick(0, 5)) {
        case 0:
          hi = lo;  // degenerate
          break;
        case 1:
          // Holds infinite coordinates as well, since infinity is not above infinity, but not NaN.
          lo = -inf;  // the whole line
          hi = inf;
          break;
        case 2:
          std::swap(lo, hi);  // possibly inverted
          break;
        case 3:
          // Lies beyond the grid, which ends at 10, and below infinity, so no coordinate this test
          // produces falls into it.
          lo = 100;  // empty
          hi = 200;
          break;
        default:
          // With a NaN on either side the comparison is false and the pair stays as drawn.
          if (hi < lo) {
            std::swap(lo, hi);
          }
      }
      // One draw in ten gives a lower bound alone and about one in eleven an upper bound alone.
      // The others give both, the upper one first.
      if (chance(0.1)) {
        q.bounds.push_back(bound(p, LOWER_BOUND, lo));
      } else if (chance(0.1)) {
        q.bounds.push_back(bound(p, UPPER_BOUND, hi));
      } else {
        q.bounds.push_back(bound(p, UPPER_BOUND, hi));
        q.bounds.push_back(bound(p, LOWER_BOUND, lo));
      }
    };
    // Six in ten queries are a plain box, X before Y. The remaining shapes get one in ten each: Y
    // first, one property, X bounded twice, and a box with an equality.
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
      // The equality comes on top of the box, so an element must lie inside and also have exactly
      // this X.
      q.bounds.push_back(bound(x, EQUALS, coordinate()));
    }
    if (chance(0.2)) {
      // The numbers are small so that the window cuts into the usual answers; 0 as the second
      // number means no limit.
      q.first = static_cast<std::uint64_t>(pick(0, 3));
      q.second = static_cast<std::uint64_t>(pick(0, 5));
    }
    return q;
  }
};

// Items, and kinds of items, with an identifier and a name; others with an identifier of
// their own and no name.
struct Ids {
  // Comes first because the members below are made through it.
  platform::probe::TestMetaPackage package;
  meta::Type uinteger64 = meta::MetaRegistry::getInstance().getType(u"UInteger64");
  meta::Type text = meta::MetaRegistry::getInstance().getType(u"String");
  meta::Class item = package.makeClass("qx.Item");
  meta::Class kind = package.makeClass("qx.Kind", item);
  meta::Class other = package.makeClass("qx.Other");
  meta::Property id = package.makeProperty(item, u"ID", uinteger64, 1);
  meta::Property name = package.makeProperty(item, u"Name", text, 2);
  meta::Property otherId = package.makeProperty(other, u"ID", uinteger64, 1);
};

Ids& ids() {
  static Ids instance;
  return instance;
}

// An identifier, or none: an unset one reads as a value without payload.
using Identifier = std::optional<std::uint64_t>;

Value identifierValue(Identifier id) {
  if (id) {
    return engine_test::box(ids().uinteger64, *id);
  }
  // Type and flags are filled in although there is no payload, so the value still says which kind
  // of value is unset.
  Value unset;
  unset.meta.type = ids().uinteger64;
  unset.meta.flags = VALUE_SINGLE;
  return unset;
}

Value text(std::u16string const& v) {
  return engine_test::box(ids().text, v);
}

// An identified element whose values change as a positioned one's do.
class Identified : public ModelElement::Impl {
 public:
  // A name is stored for elements of the other class too, though number() does not let them answer
  // it.
  Identified(Model const& model, meta::Class const& type, Identifier id, std::u16string name)
      : Impl(model, {}), type_(type), id_(id), name_(std::move(name)) {}

  meta::Class const& getMetaClass() const override { return type_; }
  Value getPropertyValue(meta::Property const& p, ReflectionPrivateTag const& tag) const override {
    int const n = number(p);
    // An unset identifier is still an answer, with a typed value that has no payload; an unknown
    // property goes to the base class instead.
    return n == 0 ? Impl::getPropertyValue(p, tag) : n == 1 ? identifierValue(id_) : text(name_);
  }
  void setPropertyValue(meta::Property const& p, Value const& value,
                        ReflectionPrivateTag const& tag) override {
    int const n = number(p);
    if (n == 0) {
      Impl::setPropertyValue(p, value, tag);
    } else if (n == 1) {
      // Reads the payload without testing for it, so the value passed must have one. An identifier
      // can be unset by setId or a direct write, but not this way.
      setId(*static_cast<std::uint64_t const*>(value.data));
    } else {
      setName(*static_cast<std::u16string const*>(value.data));
    }
  }
  void setId(Identifier id) {
    // Comes before the write, so that the old identifier can still be saved.
    notifyModifying(1);
    id_ = id;
  }
  void setName(std::u16string name) {
    notifyModifying(2);
    name_ = std::move(name);
  }
  void writeDirectly(Identifier id, std::u16string name) {
    id_ = id;
    name_ = std::move(name);
    // One notice covers identifier and name together, given once both have their new values.
    notifyWrittenDirectly();
  }

  // An empty identifier in here can mean that it was not copied or that the element had none; the
  // changed bits tell which.
  struct Saved : Storage {
    using Storage::Storage;
    Identifier id;
    std::u16string name;
  };
  Storage* createStorage() const override { return new Saved(getUuid(), getModel(), type_, 3); }
  void copyValue(Storage* storage, unsigned long n) const override {
    auto& saved = *static_cast<Saved*>(storage);
    if (n == 1) {
      saved.id = id_;
    } else {
      saved.name = name_;
    }
  }
  void copyStateFromStorage(Storage* storage) override {
    auto const& saved = *static_cast<Saved*>(storage);
    // Restores by the bit and not by whether an identifier is present: an element that had none
    // before the change must have none again after a rollback.
    if (saved.changedBits().test(1)) {
      id_ = saved.id;
    }
    if (saved.changedBits().test(2)) {
      name_ = saved.name;
    }
  }

 private:
  int number(meta::Property const& p) const {
    Ids const& s = ids();
    // The other class has an identifier but no name, so asking it for the name property gives 0,
    // as does asking it for the item's identifier.
    if (type_ == s.other) {
      return p == s.otherId ? 1 : 0;
    }
    return p == s.id ? 1 : p == s.name ? 2 : 0;
  }

  meta::Class const& type_;
  Identifier id_;
  std::u16string name_;
};

// Identified elements of three classes, queried by equalities of their identifiers and names.
class IdentifiedRun : public RandomRun {
 public:
  using RandomRun::RandomRun;

 private:
  // From a few values, so that many elements share one; now and then none, or the largest.
  Identifier identifier(int few = 7) {
    if (chance(0.04)) {
      return std::nullopt;
    }
    if (chance(0.02)) {
      return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(pick(0, few));
  }
  std::u16string name() {
    // The last name is built with its length of 3: from the pointer alone the string would end at
    // U+0000 and equal u"a". The two differ only for a comparison that looks past that character.
    static std::u16string const names[] = {u"", u"a", u"b", u"ab", std::u16string(u"a\0b", 3)};
    return names[pick(0, 4)];
  }
  // The cast holds because this class's change() adds nothing but Identified elements.
  Identified& at(std::size_t i) { return static_cast<Identified&>(*elements_[i].impl()); }

  void change() override {
    Ids const& s = ids();
    // Keeps the population between growth and limit as for positioned elements: creation is forced
    // below 50 handles and stops at 400, where kinds 0 to 24 set an identifier instead.
    int const kind = live() < 50 ? 0 : pick(0, 99);
    if (kind < 25 && live() < 400) {
      meta::Class const& type = chance(0.5) ? s.item : chance(0.5) ? s.kind : s.other;
      elements_.emplace_back(new Identified(model_, type, identifier(), name()));
      return;
    }
    if (live() == 0) {
      return;
    }
    std::size_t const i = any();
    Identified& e = at(i);
    bool const isOther = e.getMetaClass() == s.other;
    if (kind < 45) {
      e.setId(identifier());
    } else if (kind < 52) {
      e.setName(name());
    } else if (kind < 62) {
      Identifier const id = identifier();
      // Elements of the other class have no name to set, so for them this is an identifier every
      // time.
      if (isOther || chance(0.5)) {
        // An unset identifier is skipped, because setPropertyValue reads the payload and there
        // would be none.
        if (id) {
          e.setPropertyValue(isOther ? s.otherId : s.id, identifierValue(id),
                             ModelElement::Impl::ReflectionPrivateTag::PUBLIC_ACCESS);
        }
      } else {
        e.setPropertyValue(s.name, text(name()),
                           ModelElement::Impl::ReflectionPrivateTag::PUBLIC_ACCESS);
      }
    } else if (kind < 75) {
      // Can leave the element without an identifier, with no announcement before the write.
      e.writeDirectly(identifier(), name());
    } else {
      leaveOrLose(kind, i);
    }
  }

  Bound idBound(meta::Property const& p) {
    Identifier const id = identifier(9);  // 8 and 9 are never given
    // An unset draw becomes 0, because an equality without a payload is refused when the
    // constraint is added.
    std::uint64_t const v = id.value_or(0);
    return {p, EQUALS, identifierValue(v), std::to_string(v)};
  }
  Bound nameBound() {
    // The text for the message takes over each character as a single byte, which is enough for
    // these names.
    std::u16string const v = name();
    return {ids().name, EQUALS, text(v), std::string(v.begin(), v.end())};
  }

  Query randomQuery() override {
    Ids const& s = ids();
    Query q;
    int const which = pick(0, 3);
    q.type = which == 0 ? s.item : which == 1 ? s.kind : which == 2 ? s.other : s.item;
    q.mode = which == 3 ? EXACT_CLASS : CLASS_AND_SUBCLASSES;
    // Now and then the identifier of the other class, which these elements do not answer.
    bool const own = !chance(0.1);
    // With own true, the other class gets otherId and the items get id; with own false the two
    // comparisons turn round and each gets the property of the other. For q.type item and own
    // false, both sides are false and therefore equal, which picks otherId.
    meta::Property const& id = (q.type == s.other) == own ? s.otherId : s.id;
    // Half of the queries have one identifier, and the name alone, the name with an identifier,
    // and two identifiers have a sixth each. A name asked of the other class finds nothing, since
    // that class does not answer it.
    switch (pick(0, 5)) {
      case 0:
      case 1:
      case 2:
        q.bounds.push_back(idBound(id));
        break;
      case 3:
        q.bounds.push_back(nameBound());
        break;
      case 4:
        q.bounds.push_back(nameBound());  // the text first, the identifier tested on its answer
        q.bounds.push_back(idBound(id));
        break;
      default:
        q.bounds.push_back(idBound(id));  // two identifiers: none unless they are the same
        q.bounds.push_back(idBound(id));
    }
    if (chance(0.2)) {
      q.first = static_cast<std::uint64_t>(pick(0, 3));
      q.second = static_cast<std::uint64_t>(pick(0, 5));
    }
    return q;
  }
};

template <class Run>
void expectTheScansAnswers() {
  // Fixed seeds, so a failure comes back on the next run. Each seed starts with an empty model and
  // makes 4000 steps.
  for (unsigned const seed : {1u, 2u, 3u}) {
    Run run(seed);
    for (int step = 0; step < 4000; ++step) {
      std::string difference = run.step();
      // A difference found inside a transaction is kept for the message. Otherwise the comparison
      // runs here, after a commit or rollback has taken effect.
      if (difference.empty()) {
        difference = run.compare();
      }
      // Leaves the function at the first difference, because the later steps would mostly report
      // the same one again.
      ASSERT_EQ(difference, "") << "seed " << seed << " step " << step << " live " << run.live();
    }
  }
}

TEST(QueryIndexes, AnswerAsTheScanThroughRandomChangesOfEveryKind) {
  expectTheScansAnswers<PositionedRun>();
}

TEST(QueryIndexes, AnswerEqualitiesAsTheScanThroughRandomChangesOfEveryKind) {
  expectTheScansAnswers<IdentifiedRun>();
}

// Named cases of equalities: a model's elements made, a first query that builds the index, a
// change, then the same query indexed and scanned, both against the expected elements.
struct Items {
  Model model = Model::create();
  // The positions are what the expected lists refer to. A released element leaves an empty handle
  // in its place, so the positions of the others do not move.
  std::vector<ModelElement> made;
  // The cast relies on make() being the way elements get into the list.
  Identified& operator[](std::size_t i) { return static_cast<Identified&>(*made[i].impl()); }
  void make(meta::Class const& type, Identifier id, std::u16string name = u"") {
    made.emplace_back(new Identified(model, type, id, std::move(name)));
  }
};

// A case gets its elements from make, and change runs after the index has been built. The expected
// positions are looked up after the change, so they may also count elements it added.
struct EqualityCase {
  std::string name;
  std::function<void(Items&)> make;
  std::function<void(Items&, Query const&)> change;  // may run the query itself
  Query query;
  std::vector<std::size_t> expected;  // indexes into the elements made, in answer order
};

// The property is the item's identifier whatever class is searched. One case uses this to ask the
// other class for a property it does not have.
Query idIs(std::uint64_t id, meta::Class const& type = ids().item,
           query::SearchClassMatchMode mode = CLASS_AND_SUBCLASSES) {
  return {type, mode, {{ids().id, EQUALS, identifierValue(id), std::to_string(id)}}};
}

std::vector<EqualityCase> equalityCases() {
  Ids const& s = ids();
  // Makes n items that share the identifier 3. The number is captured by value because the
  // returned function runs after this call has ended.
  auto const threes = [](int n) {
    return [n](Items& items) {
      for (int i = 0; i < n; ++i) {
        items.make(ids().item, 3);
      }
    };
  };
  auto const none = [](Items&, Query const&) {};
  return {
      {"present",
       [](Items& i) {
         i.make(ids().item, 1);
         i.make(ids().item, 2);
       },
       none,
       idIs(2),
       {1}},
      {"absent", threes(2), none, idIs(4), {}},
      {"repeated, in creation order", threes(3), none, idIs(3), {0, 1, 2}},
      {"given later to an earlier element",
       [](Items& i) {
         // The second element is filed under 3 first and this one joins it later. The answer must
         // still be 0, 1, by creation and not by the time of filing.
         i.make(ids().item, 1);
         i.make(ids().item, 3);
       },
       [](Items& i, Query const&) { i[0].setId(3); },
       idIs(3),
       {0, 1}},
      {"changed away", threes(2), [](Items& i, Query const&) { i[1].setId(4); }, idIs(3), {0}},
      {"written directly",
       threes(2),
       [](Items& i, Query const&) { i[0].writeDirectly(4, u""); },
       idIs(3),
       {1}},
      {"unset", threes(2), [](Items& i, Query const&) { i[0].setId(std::nullopt); }, idIs(3), {1}},
      {"a proxy",
       threes(2),
       [](Items& i, Query const&) {
         // The handle in the list stays, so the element is left out for being a proxy and not for
         // being gone.
         platform::probe::turnIntoProxy(i.made[0], ProxyId{{u"elsewhere", u"p"}, {}});
       },
       idIs(3),
       {1}},
      {"destroyed", threes(3), [](Items& i, Query const&) { i[1].destroy(); }, idIs(3), {0, 2}},
      {"released", threes(3), [](Items& i, Query const&) { i.made[0] = {}; }, idIs(3), {1, 2}},
      {"a kind of the class",
       [](Items& i) {
         // The kind is made before the item, so the expected 0, 1 also fixes the order across the
         // two classes.
         i.make(ids().kind, 3);
         i.make(ids().item, 3);
       },
       none,
       idIs(3),
       {0, 1}},
      {"a kind, exact class",
       [](Items& i) {
         i.make(ids().kind, 3);
         i.make(ids().item, 3);
       },
       none,
       idIs(3, s.item, EXACT_CLASS),
       {1}},
      {"another class's identifier",
       [](Items& i) {
         // Both elements have the value 3, but the query searches the other class by the item's
         // property, so neither matches.
         i.make(ids().other, 3);
         i.make(ids().item, 3);
       },
       none,
       idIs(3, s.other),
       {}},
      {"born in an abandoned transaction",
       threes(1),
       [](Items& i, Query const& q) {
         // Ends with this function and without a commit, so the rollback comes before the final
         // queries.
         Transaction const tx = i.model->beginTransaction(false);
         i.make(ids().item, 3);
         // Makes the index take in the new element, so that the rollback has something to remove
         // from it. The element stays in the list of handles but is not expected.
         EXPECT_EQ(run(i.model, q).size(), 2u);
       },
       idIs(3),
       {0}},
      {"destroyed in an abandoned transaction",
       threes(2),
       [](Items& i, Query const& q) {
         Transaction const tx = i.model->beginTransaction(false);
         i[0].destroy();
         // Run inside the transaction, this lets the index drop the destroyed element, which the
         // rollback must then bring back at its old place in the order.
         EXPECT_EQ(run(i.model, q).size(), 1u);
       },
       idIs(3),
       {0, 1}},
      {"changed in an abandoned transaction",
       threes(2),
       [](Items& i, Query const& q) {
         Transaction const tx = i.model->beginTransaction(false);
         i[1].setId(4);
         // At this point the index has the element under 4; after the rollback it must be found
         // under 3 again.
         EXPECT_EQ(run(i.model, q).size(), 1u);
       },
       idIs(3),
       {0, 1}},
      {"a text holding U+0000",
       [](Items& i) {
         // Agrees with the name searched for up to the U+0000, so a comparison that stops there
         // would wrongly return both elements.
         i.make(ids().item, 3, u"a");
         i.make(ids().item, 3, std::u16string(u"a\0b", 3));
       },
       none,
       Query{s.item,
             CLASS_AND_SUBCLASSES,
             {{s.name, EQUALS, text(std::u16string(u"a\0b", 3)), "a0b"}}},
       {1}},
  };
}

TEST(QueryIndexes, AnswerEqualitiesAsExpectedAndAsTheScan) {
  for (EqualityCase const& c : equalityCases()) {
    SCOPED_TRACE(c.name);
    // A new model for each case, so its index is built by the query below and not left over from
    // another case.
    Items items;
    c.make(items);
    (void)run(items.model, c.query);  // builds the index
    c.change(items, c.query);
    // Gathered after the change, when elements added by it are in the list and released ones are
    // no longer referred to.
    std::vector<ModelElement> expected;
    for (std::size_t const i : c.expected) {
      expected.push_back(items.made[i]);
    }
    EXPECT_EQ(run(items.model, c.query), expected);
    // Lives to the end of the iteration and must therefore come after the indexed query; above it,
    // both runs would be scans.
    platform::probe::ScanOnlyQueries const scan;
    EXPECT_EQ(run(items.model, c.query), expected);
  }
}

// An index that fails while it files the touched elements again is built afresh at the next
// query: one left as it was would still hold the element under its old value, though the
// element is touched no more.
TEST(QueryIndexes, AfterARefreshThatFailedPartWayAnswerAsTheScan) {
  Schema const& s = schema();
  // A box reaching 1 to each side of a point. Around (0, 0) it spans X from -1 to 1 and around (5,
  // 0) from 4 to 6, so the old and the new place have no element in common.
  auto const box = [&](double x, double y) {
    return Query{s.node,
                 CLASS_AND_SUBCLASSES,
                 {{s.x, UPPER_BOUND, real(x + 1), ""},
                  {s.x, LOWER_BOUND, real(x - 1), ""},
                  {s.y, UPPER_BOUND, real(y + 1), ""},
                  {s.y, LOWER_BOUND, real(y - 1), ""}}};
  };
  struct Case {
    std::string name;
    // Both start with the same value, so one of them stays behind at the old place and shows that
    // it was not lost with the other.
    std::function<std::vector<ModelElement>(Model const&)> make;  // two elements, alike
    std::function<void(ModelElement const&)> change;              // of the first
    Query before, after;                                          // the first's old and new place
  } const cases[] = {
      {"an identifier",
       [](Model const& model) {
         return std::vector<ModelElement>{ModelElement(new Identified(model, ids().item, 3, u"")),
                                          ModelElement(new Identified(model, ids().item, 3, u""))};
       },
       [](ModelElement const& e) { static_cast<Identified&>(*e.impl()).setId(4); }, idIs(3),
       idIs(4)},
      {"a position",
       [&](Model const& model) {
         return std::vector<ModelElement>{ModelElement(new Positioned(model, s.node, 0, 0)),
                                          ModelElement(new Positioned(model, s.node, 0, 0))};
       },
       [](ModelElement const& e) { static_cast<Positioned&>(*e.impl()).set(1, 5); }, box(0, 0),
       box(5, 0)},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Model const model = Model::create();
    std::vector<ModelElement> const made = c.make(model);
    // Stops the test if the index does not start out right, since the later checks assume that
    // both elements are filed under the old value.
    ASSERT_EQ(run(model, c.before), made);  // builds the index
    c.change(made[0]);
    {
      // Armed after the change and confined to this block: the next query is the one that refiles
      // the touched element and fails, and the queries after the block run without the fault.
      platform::probe::ScopedFault const fault(platform::probe::Point::IndexRefresh, 1);
      EXPECT_THROW(run(model, c.after), std::runtime_error);
    }
    // The retry must find the element under its new value, although the failed query had already
    // begun to deal with the change.
    EXPECT_EQ(run(model, c.after), std::vector<ModelElement>{made[0]});
    // The opposite check: an entry left under the old value would bring made[0] back here beside
    // made[1].
    EXPECT_EQ(run(model, c.before), std::vector<ModelElement>{made[1]});
    // Placed after the indexed checks, so that those have gone through the rebuilt index; the scan
    // then confirms the expected answers on its own.
    platform::probe::ScanOnlyQueries const scan;
    EXPECT_EQ(run(model, c.after), std::vector<ModelElement>{made[0]});
    EXPECT_EQ(run(model, c.before), std::vector<ModelElement>{made[1]});
  }
}

}  // namespace
