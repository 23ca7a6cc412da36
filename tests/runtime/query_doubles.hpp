// Test doubles shaped like the model classes that queries seek: a Node handle class with its
// implementation, its query terms inside a query and its static terms; a Junction subclass of
// Node; and an Object class of its own with position properties of the same names, which a
// query for nodes must never read. Made once per process through the test meta package.
#pragma once

#include <atomic>
#include <platform/probe/test_meta_package.hpp>
#include <roadnetwork/runtime/query.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <tq/kelv/element_impl.hpp>
#include <tq/kelv/meta/registry.hpp>
#include <utility>

namespace qtest {

namespace kelv = tq::kelv;
namespace meta = tq::kelv::meta;
namespace query = tq::kelv::query;

// Registers three small classes with their properties, then backs them with elements whose
// property values are plain fields, so that queries run against known data. A term or constraint
// names a property by its schema handle, and an element answers getPropertyValue by comparing that
// handle with the ones in schema(). The make functions place elements in a given model, the
// constrain helpers fill in a query, and collect runs it. Members here initialise in declaration
// order, so the package must stay first and the classes must stay ahead of the properties made
// from them.
struct Schema {
  platform::probe::TestMetaPackage package;
  meta::Type real = meta::MetaRegistry::getInstance().getType(u"Real");
  meta::Type uinteger64 = meta::MetaRegistry::getInstance().getType(u"UInteger64");
  meta::Class node = package.makeClass("qtest.Node");
  meta::Class junction = package.makeClass("qtest.Junction", node);
  meta::Class object = package.makeClass("qtest.Object");
  meta::Property nodeId = package.makeProperty(node, u"ID", uinteger64, 1);
  meta::Property nodeX = package.makeProperty(node, u"PositionX", real, 2);
  meta::Property nodeY = package.makeProperty(node, u"PositionY", real, 3);
  meta::Property objectX = package.makeProperty(object, u"PositionX", real, 1);
  meta::Property objectY = package.makeProperty(object, u"PositionY", real, 2);
};

// Built on the first call and shared from then on, so elements compare against the same handles
// that terms and constraints carry.
inline Schema& schema() {
  static Schema instance;
  return instance;
}

class Node : public kelv::ModelElement {
 public:
  class Impl;
  class Constrainables;
  template <class T>
  using Term = query::ConstrainableWithAttachment<T, query::MetaclassAttachment<Node>, false, void>;

  Node() noexcept = default;
  explicit Node(Impl* impl) noexcept;

  static meta::Class const& metaClass() { return schema().node; }
  // The first call builds the term, and the schema too if nothing has used it yet; later calls
  // return a reference to that same term.
  static Term<unsigned long> const& iD() {
    static Term<unsigned long> const term({}, schema().nodeId);
    return term;
  }
  static Term<double> const& positionX() {
    static Term<double> const term({}, schema().nodeX);
    return term;
  }
  static Term<double> const& positionY() {
    static Term<double> const term({}, schema().nodeY);
    return term;
  }
};

class Node::Impl : public kelv::ModelElement::Impl {
 public:
  Impl(kelv::Model const& model, unsigned long id, double x, double y)
      : kelv::ModelElement::Impl(model, {}), id_(id), x_(x), y_(y) {}

  meta::Class const& getMetaClass() const override { return Node::metaClass(); }
  // Compares the property with the three node handles in turn and leaves any other property to the
  // base class. Junction elements inherit this unchanged.
  kelv::Value getPropertyValue(meta::Property const& p,
                               ReflectionPrivateTag const& tag) const override {
    Schema const& s = schema();
    if (p == s.nodeId) {
      return kelv::Value::createPrimitiveValue<unsigned long>(p, id_);
    }
    if (p == s.nodeX) {
      return kelv::Value::createPrimitiveValue<double>(p, x_);
    }
    if (p == s.nodeY) {
      return kelv::Value::createPrimitiveValue<double>(p, y_);
    }
    return kelv::ModelElement::Impl::getPropertyValue(p, tag);
  }

 private:
  unsigned long id_;
  double x_, y_;
};

// Placed after Node::Impl because passing the pointer on to the base handle needs the complete
// class.
inline Node::Node(Impl* impl) noexcept : kelv::ModelElement(impl) {}

// Differs from a plain node only in the class it reports, so a node query finds it through the
// subclass relation and not through different data.
class JunctionImpl : public Node::Impl {
 public:
  using Node::Impl::Impl;
  meta::Class const& getMetaClass() const override { return schema().junction; }
};

// Counts its reads, so that a test can show a node query never touches it.
class ObjectImpl : public kelv::ModelElement::Impl {
 public:
  ObjectImpl(kelv::Model const& model, double x, double y)
      : kelv::ModelElement::Impl(model, {}), x_(x), y_(y) {}

  meta::Class const& getMetaClass() const override { return schema().object; }
  // Answers to the node's position properties as well as its own, so a query that wrongly looked
  // at an object would get a plausible position instead of an error. The count goes up before any
  // comparison and so includes reads of other properties.
  kelv::Value getPropertyValue(meta::Property const& p,
                               ReflectionPrivateTag const& tag) const override {
    ++reads;
    Schema const& s = schema();
    if (p == s.objectX || p == s.nodeX) {
      return kelv::Value::createPrimitiveValue<double>(s.objectX, x_);
    }
    if (p == s.objectY || p == s.nodeY) {
      return kelv::Value::createPrimitiveValue<double>(s.objectY, y_);
    }
    return kelv::ModelElement::Impl::getPropertyValue(p, tag);
  }

  // Shared by all objects in the process and not reset here, so a test has to compare it with a
  // value taken beforehand.
  static inline std::atomic<long> reads{0};

 private:
  double x_, y_;
};

class Node::Constrainables : public kelv::ModelElement::Constrainables {
 public:
  template <class T>
  using Term = query::ConstrainableWithAttachment<T, query::InstanceAttachment, false, void>;

  // Unpacks a query and its match mode and delegates with the node class as the class to search
  // for.
  explicit Constrainables(
      std::pair<query::AbstractQuery&, query::SearchClassMatchMode const> const& made)
      : Constrainables(made.first, Node::metaClass(), made.second) {}
  // The base is constructed before the terms, so each attachment is made from an object whose base
  // part already exists.
  Constrainables(query::AbstractQuery& q, meta::Class const& searchClass,
                 query::SearchClassMatchMode mode)
      : kelv::ModelElement::Constrainables(q, searchClass, mode),
        iD(query::InstanceAttachment(*this), schema().nodeId),
        positionX(query::InstanceAttachment(*this), schema().nodeX),
        positionY(query::InstanceAttachment(*this), schema().nodeY) {}

  Term<unsigned long> iD;
  Term<double> positionX;
  Term<double> positionY;
};

inline Node makeNode(kelv::Model const& model, unsigned long id, double x, double y) {
  return Node(new Node::Impl(model, id, x, y));
}
inline Node makeJunction(kelv::Model const& model, unsigned long id, double x, double y) {
  return Node(new JunctionImpl(model, id, x, y));
}
// Returns the general element handle, since an ObjectImpl does not derive from Node::Impl and
// cannot sit in a Node.
inline kelv::ModelElement makeObject(kelv::Model const& model, double x, double y) {
  return kelv::ModelElement(new ObjectImpl(model, x, y));
}

// Constrains a node query to a box the way the look-ups by location do: the upper bound of
// each axis before its lower bound.
inline void constrainToBox(query::Query<Node>& q, double minX, double maxX, double minY,
                           double maxY) {
  using Bound = query::PropertyOperationValueConstraint<double, query::MetaclassAttachment<Node>>;
  // The order shows in what a data source records: a box of x 0 to 10 and y -1 to 1e9 arrives as
  // 10, 0, 1e9, -1.
  q.constrain(Bound{{}, Node::positionX().getProperty(), query::UPPER_BOUND, maxX})
      .constrain(Bound{{}, Node::positionX().getProperty(), query::LOWER_BOUND, minX})
      .constrain(Bound{{}, Node::positionY().getProperty(), query::UPPER_BOUND, maxY})
      .constrain(Bound{{}, Node::positionY().getProperty(), query::LOWER_BOUND, minY});
}

inline void constrainToId(query::Query<Node>& q, unsigned long id) {
  using Equal =
      query::PropertyOperationValueConstraint<unsigned long, query::MetaclassAttachment<Node>>;
  // The value type has to match the property's type, here unsigned long for UInteger64; a mismatch
  // makes constrain throw.
  q.constrain(Equal{{}, Node::iD().getProperty(), query::EQUALS, id});
}

// Every result of a run with a window of two zeros, against the query's own model.
inline std::vector<Node> collect(query::Query<Node> const& q) {
  std::vector<Node> found;
  // The iterator already stands on its first match or at its end, so atEnd is checked before the
  // first current. Two zeros skip nothing and set no cap.
  for (auto it = q.results({0, 0}, kelv::Model()); !it.atEnd(); it.advance()) {
    found.push_back(it.current());
  }
  return found;
}

}  // namespace qtest
