// The operations that write fields directly, against the query indexes: once a first query has
// built an index, a direct write must reach it, so that every equality and bound query answered
// from the index gives the scan's answer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <tq/kelv/query/reflective_query.hpp>
#include <vector>

#include "support.hpp"

namespace model_test {
namespace {

namespace query = tq::kelv::query;

struct Constraint {
  kelv::meta::Property property;
  std::int32_t operation;
  double value;
};

// One query: the class sought with its subclasses, and the constraints on it.
struct Query {
  kelv::meta::Class type;
  std::vector<Constraint> constraints;
  bool integer;  // the properties are unsigned integers, else reals
  std::string describe() const {
    std::ostringstream text;
    for (Constraint const& c : constraints) {
      std::u16string const& name = c.property->getName();
      char const* const operation = c.operation == query::EQUALS        ? " == "
                                    : c.operation == query::LOWER_BOUND ? " >= "
                                                                        : " <= ";
      text << ' ' << std::string(name.begin(), name.end()) << operation << c.value;
    }
    return text.str();
  }
};

// The places, among `made`, of the elements the query answers, in its order.
std::vector<std::size_t> run(kelv::Model const& model, Query const& q, Elements const& made) {
  auto r = query::createNativeQuery();
  r->setModel(model);
  r->addSearchClass(q.type, query::CLASS_AND_SUBCLASSES);
  for (Constraint const& c : q.constraints) {
    kelv::Value const value = q.integer
                                  ? kelv::Value::createPrimitiveValue<unsigned long>(
                                        c.property, static_cast<unsigned long>(c.value))
                                  : kelv::Value::createPrimitiveValue<double>(c.property, c.value);
    r->addConstraint(c.property, c.operation, value, {0});
  }
  auto cursor = r->execute({{0}});
  std::vector<std::size_t> found;
  std::vector<kelv::ModelElement> row;
  while (cursor->next(row)) {
    for (kelv::ModelElement const& element : row) {
      std::size_t i = 0;
      while (i < made.size() && made[i] != element) {
        ++i;
      }
      found.push_back(i);
    }
  }
  return found;
}

// An operation that writes the properties `written` of an element directly: `make` creates
// element i of a model, `write` hands the operation one value per written property.
struct DirectWrite {
  char const* name;
  std::function<kelv::meta::Class()> type;
  std::function<std::vector<kelv::meta::Property>()> written;
  bool integer;
  std::function<kelv::ModelElement(kelv::Model const&, std::size_t i)> make;
  std::function<void(kelv::ModelElement const&, std::vector<double> const&)> write;
};

template <class X>
typename X::Impl& implOf(kelv::ModelElement const& element) {
  return static_cast<typename X::Impl&>(*element.impl());
}

std::vector<DirectWrite> directWrites() {
  auto const lane = [](kelv::Model const& model, std::size_t i) -> kelv::ModelElement {
    switch (i % 3) {
      case 0:
        return LaneDriving::create(model, {});
      case 1:
        return LaneBicycle::create(model, {});
      default:
        return LaneUnknown::create(model, {});
    }
  };
  return {
      {"Node::setPosition", [] { return Node::metaClass(); },
       [] {
         return std::vector{M().p_Node_PositionX, M().p_Node_PositionY, M().p_Node_PositionZ};
       },
       false, [](kelv::Model const& model, std::size_t) { return Node::create(model, {}); },
       [](kelv::ModelElement const& e, std::vector<double> const& v) {
         implOf<Node>(e).setPosition(v);
       }},
      {"Object::setPosition", [] { return Object::metaClass(); },
       [] {
         return std::vector{M().p_Object_PositionX, M().p_Object_PositionY, M().p_Object_PositionZ};
       },
       false, [](kelv::Model const& model, std::size_t) { return Object::create(model, {}); },
       [](kelv::ModelElement const& e, std::vector<double> const& v) {
         implOf<Object>(e).setPosition(v[0], v[1], v[2]);
       }},
      {"GeoReference::setOrigin", [] { return GeoReference::metaClass(); },
       [] {
         return std::vector{M().p_GeoReference_LatitudeOrigin, M().p_GeoReference_LongitudeOrigin,
                            M().p_GeoReference_HeightOrigin};
       },
       false, [](kelv::Model const& model, std::size_t) { return GeoReference::create(model, {}); },
       [](kelv::ModelElement const& e, std::vector<double> const& v) {
         implOf<GeoReference>(e).setOrigin(v[0], v[1], v[2]);
       }},
      {"LaneBase::setLeftMarkingID", [] { return LaneBase::metaClass(); },
       [] { return std::vector{M().p_LaneBase_LeftMarkingID}; }, true, lane,
       [](kelv::ModelElement const& e, std::vector<double> const& v) {
         implOf<LaneBase>(e).setLeftMarkingID(static_cast<unsigned long>(v[0]));
       }},
      {"LaneBase::setRightMarkingID", [] { return LaneBase::metaClass(); },
       [] { return std::vector{M().p_LaneBase_RightMarkingID}; }, true, lane,
       [](kelv::ModelElement const& e, std::vector<double> const& v) {
         implOf<LaneBase>(e).setRightMarkingID(static_cast<unsigned long>(v[0]));
       }},
  };
}

// Equalities, bounds on either side, and point intervals, on each written property at its old
// and its new value; and point boxes on the first two at the old and the new values.
std::vector<Query> queries(DirectWrite const& w, std::vector<double> const& before,
                           std::vector<double> const& after) {
  std::vector<kelv::meta::Property> const properties = w.written();
  std::vector<Query> all;
  auto const add = [&](std::vector<Constraint> constraints) {
    all.push_back({w.type(), std::move(constraints), w.integer});
  };
  for (std::vector<double> const* values : {&before, &after}) {
    for (std::size_t p = 0; p < properties.size(); ++p) {
      double const v = (*values)[p];
      add({{properties[p], query::EQUALS, v}});
      add({{properties[p], query::LOWER_BOUND, v}});
      add({{properties[p], query::UPPER_BOUND, v}});
      add({{properties[p], query::UPPER_BOUND, v}, {properties[p], query::LOWER_BOUND, v}});
    }
    if (properties.size() >= 2) {
      add({{properties[0], query::UPPER_BOUND, (*values)[0]},
           {properties[0], query::LOWER_BOUND, (*values)[0]},
           {properties[1], query::UPPER_BOUND, (*values)[1]},
           {properties[1], query::LOWER_BOUND, (*values)[1]}});
    }
  }
  return all;
}

// Three elements: the first is moved from its old values to those the second already holds; the
// third lies between. The first query of each shape builds its index before the write.
TEST(DirectWrites, QueriesAnsweredFromTheIndexesAfterADirectWriteGiveTheScansAnswer) {
  for (DirectWrite const& w : directWrites()) {
    SCOPED_TRACE(w.name);
    std::size_t const n = w.written().size();
    std::vector<double> const before(n, 10), between(n, 5);
    std::vector<double> const moved = [n] {  // distinct per property, so that each one counts
      std::vector<double> values(n);
      for (std::size_t p = 0; p < n; ++p) {
        values[p] = 1 + static_cast<double>(p);
      }
      return values;
    }();
    kelv::Model const model = kelv::Model::create(u"direct");
    Elements made;
    for (std::vector<double> const* values : {&before, &moved, &between}) {
      made.push_back(w.make(model, made.size()));
      w.write(made.back(), *values);
    }
    std::vector<Query> const all = queries(w, before, moved);
    for (Query const& q : all) {
      (void)run(model, q, made);  // builds the index
    }
    w.write(made[0], moved);
    for (Query const& q : all) {
      SCOPED_TRACE(q.describe());
      std::vector<std::size_t> const indexed = run(model, q, made);
      std::vector<std::size_t> scanned;
      {
        platform::probe::ScanOnlyQueries const scan;
        scanned = run(model, q, made);
      }
      EXPECT_EQ(indexed, scanned);
    }
    // The write itself took: the moved element is answered where it is now, and only there.
    Query const atNew = all[all.size() / 2];  // the equality on the first property, new value
    ASSERT_EQ(atNew.constraints[0].value, moved[0]);
    platform::probe::ScanOnlyQueries const scan;
    EXPECT_EQ(run(model, atNew, made), (std::vector<std::size_t>{0, 1}));
    EXPECT_TRUE(run(model, all[0], made).empty());
  }
}

}  // namespace
}  // namespace model_test
