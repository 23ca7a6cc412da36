// The in-memory query engine and the data-source seam: which elements a query considers, how
// it evaluates constraints, in which order it delivers them, and what it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <platform/probe/faults.hpp>
#include <platform/probe/proxies.hpp>
#include <platform/probe/recording_data_source.hpp>
#include <platform/probe/test_meta_package.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <tq/kelv/datasource/data_source.hpp>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/model_impl.hpp>
#include <tq/kelv/query/abstract_query.hpp>
#include <tq/kelv/query/reflective_query.hpp>
#include <utility>

#include "boxed_value.hpp"

namespace {

using namespace tq::kelv;
using query::CLASS_AND_SUBCLASSES;
using query::EQUALS;
using query::EXACT_CLASS;
using query::LOWER_BOUND;
using query::SearchClassToken;
using query::UPPER_BOUND;

// Spells out the exception type that belongs to one message tag, so that EXPECT_THROW tells a
// refused value from a missing model instead of accepting whatever derives from std::exception.
template <class Tag>
using ErrorOf = foundation::core::except::Exception<Tag, std::exception, void>;

// Points with X, Y and Id; junctions are points; signs are another class with an X of their
// own; blanks are points that answer no property.
struct Schema {
  // Must stay the first member: members are initialized in the order of declaration, and the
  // classes and properties below are made through it.
  platform::probe::TestMetaPackage package;
  meta::Type real = meta::MetaRegistry::getInstance().getType(u"Real");
  meta::Type uinteger64 = meta::MetaRegistry::getInstance().getType(u"UInteger64");
  meta::Class point = package.makeClass("qe.Point");
  meta::Class junction = package.makeClass("qe.Junction", point);
  meta::Class blank = package.makeClass("qe.Blank", point);
  meta::Class sign = package.makeClass("qe.Sign");
  meta::Property x = package.makeProperty(point, u"X", real, 1);
  meta::Property y = package.makeProperty(point, u"Y", real, 2);
  meta::Property id = package.makeProperty(point, u"Id", uinteger64, 3);
  // A property of its own, unequal to x although both are named X; the engine and the elements
  // tell them apart by comparing properties, not names.
  meta::Property signX = package.makeProperty(sign, u"X", real, 1);
};

// Built at the first call and shared by the fixture and the elements, so that a property taken in
// one place compares equal to the same property in another.
Schema& schema() {
  static Schema instance;
  return instance;
}

using engine_test::box;

// An element with fixed values that also observes the engine: it counts its reads and can run a
// hook in the middle of one. Both members are mutable because the read that touches them is const.
class Element : public ModelElement::Impl {
 public:
  Element(Model const& model, meta::Class const& type, double x, double y, unsigned long id)
      : Impl(model, {}), type_(type), x_(x), y_(y), id_(id) {}

  meta::Class const& getMetaClass() const override { return type_; }
  // Counts the read before looking at the class or the property, so that a read that finds no
  // value is counted as well.
  Value getPropertyValue(meta::Property const& p, ReflectionPrivateTag const& tag) const override {
    ++reads;
    if (onRead) {
      // The hook is taken out before it is called: it runs once, and a read made from inside the
      // hook does not start it again.
      std::exchange(onRead, nullptr)();
    }
    Schema const& s = schema();
    // A blank passes even X and Y on to the base class, which stands for a property the element
    // does not have.
    if (type_ == s.blank) {
      return Impl::getPropertyValue(p, tag);
    }
    // The element's class is not checked here, so a sign would answer the point's X as well. A
    // sign that is read by mistake can therefore match, and its read count shows it.
    if (p == s.x || p == s.signX) {
      return box(s.real, x_);
    }
    if (p == s.y) {
      return box(s.real, y_);
    }
    if (p == s.id) {
      return box(s.uinteger64, id_);
    }
    return Impl::getPropertyValue(p, tag);
  }

  mutable int reads = 0;
  mutable std::function<void()> onRead;  // runs at the first read

 private:
  // A reference, not a handle of its own: the class passed in must outlive the element. The
  // members of the static schema do, and the use count of a class is left untouched by its
  // elements, which the index test relies on.
  meta::Class const& type_;
  double x_, y_;
  unsigned long id_;
};

class Engine : public ::testing::Test {
 protected:
  Schema& s = schema();
  // The framework builds a new fixture for each test, so the elements of one test are not
  // candidates in another, although the schema is shared.
  Model model = Model::create();

  // The returned handle is what keeps the element alive. A caller that drops the result loses the
  // element at once.
  ModelElement make(meta::Class const& type, double x, double y = 0, unsigned long id = 0) {
    return ModelElement(new Element(model, type, x, y, id));
  }
  // A query on the fixture's model with one search class. That class gets token 0, which is why
  // the constraints in these tests name {0}.
  std::unique_ptr<query::ReflectiveQuery> on(
      meta::Class const& type, query::SearchClassMatchMode mode = CLASS_AND_SUBCLASSES) {
    auto q = query::createNativeQuery();
    q->setModel(model);
    q->addSearchClass(type, mode);
    return q;
  }
  // Joins the rows into one list in the order of delivery. Where one row ends and the next begins
  // is lost, so tests about rows use the cursor themselves.
  static std::vector<ModelElement> run(query::ReflectiveQuery& q,
                                       std::vector<SearchClassToken> const& tokens = {{0}}) {
    auto cursor = q.execute(tokens);
    std::vector<ModelElement> all, row;
    while (cursor->next(row)) {
      all.insert(all.end(), row.begin(), row.end());
    }
    return all;
  }
  // Adds four constraints on search class 0, upper before lower and X before Y. The recording test
  // compares against exactly this order, so changing it here means changing it there.
  void constrainToBox(query::ReflectiveQuery& q, double minX, double maxX, double minY,
                      double maxY) {
    q.addConstraint(s.x, UPPER_BOUND, box(s.real, maxX), {0});
    q.addConstraint(s.x, LOWER_BOUND, box(s.real, minX), {0});
    q.addConstraint(s.y, UPPER_BOUND, box(s.real, maxY), {0});
    q.addConstraint(s.y, LOWER_BOUND, box(s.real, minY), {0});
  }
};

TEST_F(Engine, ABoxHoldsItsEdgesAndMatchesComeInCreationOrder) {
  double const above = std::nextafter(10.0, 11.0);
  double const below = std::nextafter(0.0, -1.0);
  double const nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x, y;
    bool inside;
  } const cases[] = {
      {5, 5, true},      {10, 10, true},    {0, 0, true},      {0, 10, true},
      {10, 0, true},     {above, 5, false}, {5, above, false}, {below, 5, false},
      {5, below, false}, {nan, 5, false},   {7, 3, true},      {-4, 20, false},
  };
  std::vector<ModelElement> expected;
  for (Case const& c : cases) {
    ModelElement const e = make(s.point, c.x, c.y);
    if (c.inside) {
      // Collected while the elements are made, so comparing the two lists checks the order of
      // delivery along with the content.
      expected.push_back(e);
    }
  }
  auto q = on(s.point);
  constrainToBox(*q, 0, 10, 0, 10);
  EXPECT_EQ(run(*q), expected);
}

TEST_F(Engine, EqualityFindsTheElementWithThatIdentifier) {
  std::vector<ModelElement> elements;
  // Gives the identifiers 10 to 50. The element at index 2 has 30; 31 falls between two
  // identifiers and 0 lies below the smallest, so both find nothing.
  for (unsigned long id = 1; id <= 5; ++id) {
    elements.push_back(make(s.point, 0, 0, id * 10));
  }
  for (auto const& [id, expected] :
       std::vector<std::pair<unsigned long, std::vector<ModelElement>>>{
           {30, {elements[2]}}, {31, {}}, {0, {}}}) {
    auto q = on(s.point);
    q->addConstraint(s.id, EQUALS, box(s.uinteger64, id), {0});
    EXPECT_EQ(run(*q), expected) << id;
  }
}

// The other class has a property of the same name and would match; it is never read.
TEST_F(Engine, SubclassesJoinUnderMatchMode1AndOtherClassesAreNeverRead) {
  // Points and junctions alternate on purpose: the expected p1, j1, p2, j2 shows creation order
  // across classes, which an answer grouped by class would fail.
  ModelElement const p1 = make(s.point, 1);
  ModelElement const sign = make(s.sign, 1);
  ModelElement const j1 = make(s.junction, 1);
  ModelElement const p2 = make(s.point, 1);
  ModelElement const j2 = make(s.junction, 1);
  ModelElement const blank = make(s.blank, 1);  // answers no property: no match, no error
  for (auto const& [mode, expected] :
       std::vector<std::pair<query::SearchClassMatchMode, std::vector<ModelElement>>>{
           {CLASS_AND_SUBCLASSES, {p1, j1, p2, j2}}, {EXACT_CLASS, {p1, p2}}}) {
    auto q = on(s.point, mode);
    q->addConstraint(s.x, EQUALS, box(s.real, 1.0), {0});
    EXPECT_EQ(run(*q), expected) << mode;
  }
  // Checks more than the absence of the sign from the answer: an engine that read it and then
  // dropped it would fail here.
  EXPECT_EQ(static_cast<Element*>(sign.impl())->reads, 0);
  auto q = on(s.junction);
  EXPECT_EQ(run(*q), (std::vector<ModelElement>{j1, j2})) << "a subclass search excludes its base";
}

TEST_F(Engine, OnlyValidElementsInTheModelAreCandidates) {
  ModelElement const kept = make(s.junction, 1);
  make(s.junction, 1);  // gone before it was ever filed by class
  ModelElement filed = make(s.junction, 1);
  ModelElement const invalid = make(s.junction, 1);
  ModelElement const destroyed = make(s.junction, 1);
  ModelElement const proxy = make(s.junction, 1);
  // Six were made and one was dropped at once, which leaves five. This first query also files them
  // by class, so the changes below meet an index that already holds the elements.
  EXPECT_EQ(run(*on(s.junction)).size(), 5u);
  // Drops the last handle, while the three elements after it leave the candidates with their
  // handles still held.
  filed = {};
  platform::probe::invalidate(invalid);
  destroyed.impl()->destroy();
  platform::probe::turnIntoProxy(proxy, ProxyId{{u"elsewhere", u"p"}, {}});
  // Declared outside the block so that the handle outlives the rollback: the element is then
  // absent because its creation was undone, not because it was released.
  ModelElement rolledBack;
  {
    Transaction tx = model->beginTransaction(false);
    // The transaction goes out of scope without a commit, which abandons it.
    rolledBack = make(s.junction, 1);
  }
  EXPECT_EQ(run(*on(s.junction)), std::vector<ModelElement>{kept});
  EXPECT_EQ(run(*on(s.point)), std::vector<ModelElement>{kept});
}

TEST_F(Engine, TheIndexLetsGoOfAClassWithItsLastElement) {
  // Taken before there are elements, as the base line for the counts below.
  std::size_t const classCount = s.junction.impl()->useCount();
  {
    ModelElement a = make(s.junction, 1);
    ModelElement b = make(s.junction, 1);
    ModelElement const c = make(s.junction, 1);
    EXPECT_EQ(run(*on(s.junction)).size(), 3u);
    // One more use for three elements: the class is held once by its entry, not once per element.
    EXPECT_EQ(s.junction.impl()->useCount(), classCount + 1) << "its index entry holds the class";
    a = {};
    b = {};  // most of the class has left: its entries are compacted
    EXPECT_EQ(run(*on(s.junction)), std::vector<ModelElement>{c});
  }
  // Checked before the next query runs, so the class must be let go when its last element leaves,
  // not at a later clean-up.
  EXPECT_EQ(s.junction.impl()->useCount(), classCount);
  EXPECT_TRUE(run(*on(s.junction)).empty());
}

// The walk is over a snapshot: a read may change the model without disturbing it.
TEST_F(Engine, AReadThatDestroysALaterCandidateKeepsItFromBeingVisited) {
  ModelElement const first = make(s.point, 1);
  ModelElement const second = make(s.point, 1);
  ModelElement const third = make(s.point, 1);
  // Runs while the engine is reading the first candidate, when the second is still ahead in the
  // walk.
  static_cast<Element*>(first.impl())->onRead = [&] { second.impl()->destroy(); };
  auto q = on(s.point);
  q->addConstraint(s.x, EQUALS, box(s.real, 1.0), {0});
  EXPECT_EQ(run(*q), (std::vector<ModelElement>{first, third}));
  // Zero reads show that the validity of a candidate is tested when its turn comes, before its
  // properties are asked for.
  EXPECT_EQ(static_cast<Element*>(second.impl())->reads, 0);
}

TEST_F(Engine, AnElementInvalidatedAfterTheRunIsSkipped) {
  ModelElement const a = make(s.point, 1);
  ModelElement const b = make(s.point, 1);
  auto q = on(s.point);
  auto cursor = q->execute({{0}});
  // Falls between the run and the first row, so the cursor itself has to test validity again when
  // it delivers.
  platform::probe::invalidate(a);
  std::vector<ModelElement> row;
  ASSERT_TRUE(cursor->next(row));
  EXPECT_EQ(row, std::vector<ModelElement>{b});
  EXPECT_FALSE(cursor->next(row));
  // The row still held b before this call: reaching the end empties it, so a caller does not see
  // the last match twice.
  EXPECT_TRUE(row.empty());
}

TEST_F(Engine, TheWindowSkipsThenLimits) {
  std::vector<ModelElement> e;
  for (int i = 0; i < 5; ++i) {
    e.push_back(make(s.point, i));
  }
  // The first number is how many matches to skip, the second how many to deliver at most, with 0
  // for no limit. With five elements {1, 2} gives e[1] and e[2], {3, 0} gives the remaining two,
  // and skipping 5 or more gives an empty answer, not an error.
  struct Case {
    std::uint64_t first, second;
    std::vector<ModelElement> expected;
  } const cases[] = {
      {0, 0, e}, {1, 2, {e[1], e[2]}}, {3, 0, {e[3], e[4]}}, {0, 1, {e[0]}}, {5, 0, {}}, {9, 9, {}},
  };
  for (Case const& c : cases) {
    auto q = on(s.point);
    q->setWindowFirst(c.first);
    q->setWindowSecond(c.second);
    EXPECT_EQ(run(*q), c.expected) << c.first << ", " << c.second;
  }
}

TEST_F(Engine, EachRowHoldsOneElementPerRequestedSearchClassInTheOrderRequested) {
  ModelElement const p1 = make(s.point, 1);
  ModelElement const sign = make(s.sign, 0);
  ModelElement const p2 = make(s.point, 2);
  auto q = on(s.point);
  q->addSearchClass(s.sign, CLASS_AND_SUBCLASSES);
  // Token 1 is the sign class, added second, and token 0 the point class. One sign and two points
  // combine to two rows, with the sign in front because its token was requested first.
  auto cursor = q->execute({{1}, {0}});
  std::vector<std::vector<ModelElement>> rows;
  for (std::vector<ModelElement> row; cursor->next(row);) {
    rows.push_back(row);
  }
  EXPECT_EQ(rows, (std::vector<std::vector<ModelElement>>{{sign, p1}, {sign, p2}}));
}

TEST_F(Engine, RefusesWhatItCannotEvaluate) {
  Value noPayload = box(s.real, 1.0);
  // Frees the boxed double by hand, since the pointer to it is overwritten on the next line.
  delete static_cast<double*>(noPayload.data);
  noPayload.data = nullptr;
  struct Case {
    char const* what;
    meta::Property property;
    // A plain integer, so that operations the engine does not know can be passed too.
    std::int32_t operation;
    Value value;
    SearchClassToken token;
  } const cases[] = {
      {"operation 1", s.x, 1, box(s.real, 1.0), {0}},
      {"operation 4", s.x, 4, box(s.real, 1.0), {0}},
      {"no property", {}, EQUALS, box(s.real, 1.0), {0}},
      {"no payload", s.x, EQUALS, std::move(noPayload), {0}},
      {"unknown token", s.x, EQUALS, box(s.real, 1.0), {1}},
      {"bound on a class", s.x, LOWER_BOUND, box(meta::Type(s.point), 1.0), {0}},
  };
  // Each case goes to a stored definition and to a native query, because both take constraints and
  // must refuse the same ones.
  for (Case const& c : cases) {
    query::QueryDefinition definition(model);
    definition.addSearchClass(s.point, CLASS_AND_SUBCLASSES);
    EXPECT_THROW(definition.addConstraint(c.property, c.operation, c.value, c.token),
                 ErrorOf<tqk::messages::InvalidValue>)
        << c.what;
    EXPECT_THROW(on(s.point)->addConstraint(c.property, c.operation, c.value, c.token),
                 ErrorOf<tqk::messages::InvalidValue>)
        << c.what;
    auto source = std::make_shared<platform::probe::RecordingDataSource>(model);
    // Replays the definition into a recording query, which makes visible what the definition kept
    // after it threw.
    definition.handTo(*source->createQuery());
    EXPECT_TRUE(source->constraints().empty()) << c.what << ": a refused constraint is not kept";
  }
  // No model has been set here, so these refusals come from the arguments alone.
  auto q = query::createNativeQuery();
  EXPECT_THROW(q->addSearchClass({}, CLASS_AND_SUBCLASSES), ErrorOf<tqk::messages::InvalidValue>);
  EXPECT_THROW(q->addSearchClass(s.point, query::SearchClassMatchMode(2)),
               ErrorOf<tqk::messages::InvalidValue>);
  EXPECT_THROW(on(s.point)->execute({{1}}), ErrorOf<tqk::messages::InvalidValue>);
}

TEST_F(Engine, ExecutingWithoutAValidModelRaisesNoModel) {
  auto q = query::createNativeQuery();
  // Accepted without a model: the model is first required at execution, where a missing one and an
  // invalidated one raise the same exception.
  q->addSearchClass(s.point, CLASS_AND_SUBCLASSES);
  EXPECT_THROW(q->execute({{0}}), ErrorOf<tqk::query::NoModel>);
  q->setModel(model);
  platform::probe::invalidate(model);
  EXPECT_THROW(q->execute({{0}}), ErrorOf<tqk::query::NoModel>);
}

TEST_F(Engine, TheCursorHoldsItsMatchesAndGivesThemBack) {
  ModelElement const a = make(s.point, 1);
  std::uint32_t const count = a.impl()->useCount();
  {
    auto q = on(s.point);
    auto cursor = q->execute({{0}});
    // Only more than before, not an exact number: how many references the cursor takes is left
    // open. After the block the count must be back exactly, or a reference has leaked.
    EXPECT_GT(a.impl()->useCount(), count);
  }
  EXPECT_EQ(a.impl()->useCount(), count);
}

TEST_F(Engine, ADataSourceLivesWithTheModelUntilDetached) {
  auto source = std::make_shared<platform::probe::RecordingDataSource>(model);
  EXPECT_EQ(model->getDataSource(), nullptr);
  model->attachDataSource(source);
  EXPECT_EQ(model->getDataSource(), source.get());
  // One owner is this test and the other the model; after the reset the count is back to one, so
  // the model has let go.
  EXPECT_EQ(source.use_count(), 2);
  model->resetDataSource();
  EXPECT_EQ(model->getDataSource(), nullptr);
  EXPECT_EQ(source.use_count(), 1);
}

TEST_F(Engine, TheRecordingDataSourceRecordsAndAnswersThroughTheEngine) {
  ModelElement const inside = make(s.point, 5, 5);
  make(s.point, 50, 5);
  platform::probe::RecordingDataSource source(model);
  auto q = source.createQuery();
  q->setWindowFirst(0);
  // Larger than the number of matches, so it can be recognized in the recording without cutting
  // the answer short.
  q->setWindowSecond(7);
  q->addSearchClass(s.point, CLASS_AND_SUBCLASSES);
  constrainToBox(*q, 0, 10, 0, 10);
  EXPECT_EQ(run(*q), std::vector<ModelElement>{inside});
  EXPECT_EQ(source.queriesCreated(), 1);
  ASSERT_EQ(source.windows().size(), 1u);
  EXPECT_EQ(source.windows()[0].second, 7u);
  std::vector<std::pair<ModelElement::Impl*, std::int32_t>> order;
  for (auto const& c : source.constraints()) {
    order.emplace_back(c.property.impl<ModelElement::Impl>(), c.operation);
  }
  // Identifies a property by the object behind its handle, so an X of another class would not pass
  // for this one.
  auto key = [](meta::Property const& p) { return p.impl<ModelElement::Impl>(); };
  EXPECT_EQ(order,
            (std::vector<std::pair<ModelElement::Impl*, std::int32_t>>{{key(s.x), UPPER_BOUND},
                                                                       {key(s.x), LOWER_BOUND},
                                                                       {key(s.y), UPPER_BOUND},
                                                                       {key(s.y), LOWER_BOUND}}));
  // Index 1 is the lower bound on X, the second constraint that constrainToBox adds, and its value
  // is the 0 passed as minX.
  EXPECT_EQ(*static_cast<double const*>(source.constraints()[1].value.data), 0.0);
}

TEST_F(Engine, AScriptedDataSourceDeliversItsRowsAsTheyAre) {
  ModelElement const a = make(s.point, 1);
  platform::probe::RecordingDataSource source(model);
  // The empty row in the middle is the point: next returns true for it, so a caller must take the
  // end from the return value and not from an empty row.
  source.script({{a}, {}, {a}});
  auto q = source.createQuery();
  q->addSearchClass(s.point, CLASS_AND_SUBCLASSES);
  auto cursor = q->execute({{0}});
  std::vector<ModelElement> row;
  EXPECT_TRUE(cursor->next(row));
  EXPECT_EQ(row, std::vector<ModelElement>{a});
  EXPECT_TRUE(cursor->next(row));
  EXPECT_TRUE(row.empty());
  EXPECT_TRUE(cursor->next(row));
  EXPECT_FALSE(cursor->next(row));
}

}  // namespace
