// Typed model queries: constraints, where a query runs, its errors, and the ownership and
// reference counts of its iterators.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <platform/probe/faults.hpp>
#include <platform/probe/recording_data_source.hpp>
#include <platform/probe/tqk.hpp>
#include <stdexcept>

#include "query_doubles.hpp"

namespace {

using namespace qtest;
using kelv::Model;
using kelv::ModelElement;
using platform::probe::RecordingDataSource;
using query::Query;

// Runs typed queries over small models made from the test doubles and checks what comes back, both
// in memory and through a recording data source. Each test gets a model of its own, while the
// schema and the object read counter are shared by the process. A data source has to be attached
// to the model before the run that should use it. Expected results are node handles in creation
// order; reference counts are compared with values taken earlier in the same test. The error tests
// name an exception by its tag through the alias below.
template <class Tag>
using ErrorOf = foundation::core::except::Exception<Tag, std::exception, void>;

class Queries : public ::testing::Test {
 protected:
  Schema& types = schema();  // made first, so that counts taken in a test exclude it
  // The test framework builds a new fixture for each test, so elements made in one test do not
  // turn up in another's results.
  Model model = Model::create();
};

TEST_F(Queries, ABoxReturnsExactlyTheNodesInsideItEdgesIncludedInCreationOrder) {
  // The counter runs on across tests, so only its change during this one means anything.
  long const objectReads = ObjectImpl::reads;
  // The points cover both sides of the box from 0 to 10 on each axis: (10, 10) lies on two upper
  // edges and counts as inside, while (5, 10.5) misses by half a unit on y alone. Junctions appear
  // both inside and outside.
  struct Case {
    double x, y;
    bool inside;
    bool junction;
  } const cases[] = {
      {5, 5, true, false},   {20, 5, false, false},   {10, 10, true, true},   {0, 0, true, false},
      {-1, 5, false, false}, {0, 10, true, false},    {5, 10.5, false, true}, {10, 0, true, true},
      {3, 7, true, false},   {5, -0.5, false, false},
  };
  std::vector<Node> expected;
  // Holding the handles keeps the objects alive while the query runs.
  std::vector<ModelElement> objects;
  for (Case const& c : cases) {
    objects.push_back(makeObject(model, c.x, c.y));  // inside or not, never a node
    // All identifiers are 0, which does no harm because the query constrains only the position.
    Node const n = c.junction ? makeJunction(model, 0, c.x, c.y) : makeNode(model, 0, c.x, c.y);
    if (c.inside) {
      // Filled in creation order, so the vector comparison below checks the order of results as
      // well as their content.
      expected.push_back(n);
    }
  }
  Query<Node> q(model);
  constrainToBox(q, 0, 10, 0, 10);
  EXPECT_EQ(collect(q), expected);
  EXPECT_EQ(ObjectImpl::reads, objectReads) << "elements of other classes were read";
}

TEST_F(Queries, AnIdentifierQueryReturnsItsElement) {
  Node const n7 = makeNode(model, 7, 0, 0);
  Node const n8 = makeNode(model, 8, 0, 0);
  Node const j9 = makeJunction(model, 9, 0, 0);
  // 9 belongs to a junction, which a query for nodes must also return, and 99 belongs to no
  // element, so its result is empty.
  for (auto const& [id, expected] :
       std::vector<std::pair<unsigned long, std::vector<Node>>>{{7, {n7}}, {9, {j9}}, {99, {}}}) {
    Query<Node> q(model);
    constrainToId(q, id);
    EXPECT_EQ(collect(q), expected) << id;
  }
}

TEST_F(Queries, AQueryWithoutMatchesStartsAtItsEnd) {
  makeNode(model, 1, 0, 0);
  Query<Node> q(model);
  constrainToId(q, 2);
  auto it = q.results({0, 0}, Model());
  EXPECT_TRUE(it.atEnd());
  // Advancing at the end must be harmless and leave the iterator there.
  it.advance();
  EXPECT_TRUE(it.atEnd());
}

// The window's first field skips matches and its second caps them, in memory and through a
// data source, which is handed the window as given.
TEST_F(Queries, AWindowSkipsItsFirstFieldThenDeliversAtMostItsSecond) {
  std::vector<Node> n;
  for (unsigned long i = 0; i < 5; ++i) {
    n.push_back(makeNode(model, i, 0, 0));
  }
  struct Case {
    std::uint64_t first, second;
    // With five nodes, {1, 3} skips n[0] and stops after n[3], so n[4] is left out by the cap. {3,
    // 1} swaps the fields and would expose a mix-up of the two. In {2, 0} the zero means no cap,
    // so everything from n[2] on is delivered.
    std::vector<Node> expected;
  } const cases[] = {
      {1, 3, {n[1], n[2], n[3]}},
      {3, 1, {n[3]}},
      {2, 0, {n[2], n[3], n[4]}},
      {0, 2, {n[0], n[1]}},
  };
  // Builds a new query for each run, and serves both passes below, so the only difference between
  // them is the attached data source.
  auto run = [&](Case const& c) {
    Query<Node> const q(model);
    std::vector<Node> found;
    for (auto it = q.results({c.first, c.second}, Model()); !it.atEnd(); it.advance()) {
      found.push_back(it.current());
    }
    return found;
  };
  for (Case const& c : cases) {
    EXPECT_EQ(run(c), c.expected) << c.first << ", " << c.second;
  }

  auto source = std::make_shared<RecordingDataSource>(model);
  model->attachDataSource(source);
  for (Case const& c : cases) {
    EXPECT_EQ(run(c), c.expected) << c.first << ", " << c.second << " through the data source";
  }
  // The shared pointer held by the test keeps the recorded windows readable after the model lets
  // go of the source.
  model->resetDataSource();
  // Asserted rather than expected, because the loop below indexes both sequences with one counter.
  ASSERT_EQ(source->windows().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(source->windows()[i].first, cases[i].first) << i;
    EXPECT_EQ(source->windows()[i].second, cases[i].second) << i;
  }
}

TEST_F(Queries, WithADataSourceAttachedMode1RunsThroughIt) {
  Node const inside = makeNode(model, 1, 5, 5);
  makeNode(model, 2, 50, 5);
  auto source = std::make_shared<RecordingDataSource>(model);
  model->attachDataSource(source);
  {
    // The inner block ends the query before the data source is taken off the model.
    Query<Node> q(model);
    // Four different limits, so that a swapped bound or axis would show in the recorded
    // constraints.
    constrainToBox(q, 0, 10, -1, 1e9);
    EXPECT_EQ(collect(q), std::vector<Node>{inside});
  }
  EXPECT_EQ(source->queriesCreated(), 1);
  ASSERT_EQ(source->windows().size(), 1u);
  EXPECT_EQ(source->windows()[0].first, 0u);
  EXPECT_EQ(source->windows()[0].second, 0u);
  struct Expected {
    meta::Property property;
    std::int32_t operation;
    double value;
  } const expected[] = {
      {schema().nodeX, query::UPPER_BOUND, 10},
      {schema().nodeX, query::LOWER_BOUND, 0},
      {schema().nodeY, query::UPPER_BOUND, 1e9},
      {schema().nodeY, query::LOWER_BOUND, -1},
  };
  auto const& recorded = source->constraints();
  ASSERT_EQ(recorded.size(), std::size(expected));
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    EXPECT_EQ(recorded[i].property, expected[i].property) << i;
    EXPECT_EQ(recorded[i].operation, expected[i].operation) << i;
    EXPECT_EQ(recorded[i].value.getValue<double>(), expected[i].value) << i;
  }

  model->resetDataSource();
  Query<Node> q(model);
  constrainToBox(q, 0, 10, 0, 10);
  EXPECT_EQ(collect(q), std::vector<Node>{inside});
  // The count is still 1 from the first run, so the second run did not reach the detached source.
  EXPECT_EQ(source->queriesCreated(), 1) << "without a data source, mode 1 runs in memory";
}

TEST_F(Queries, TheModeDecidesWhereTheQueryRuns) {
  auto source = std::make_shared<RecordingDataSource>(model);
  Query<Node> q(model);
  // Needs no data source, so this call must pass before one is attached.
  q.createReflectiveQuery(query::IN_MEMORY, Model());
  EXPECT_THROW(q.createReflectiveQuery(query::DATA_SOURCE_ONLY, Model()),
               ErrorOf<tqk::query::NoDataSourceForQuery>);
  // The value 7 is treated like DATA_SOURCE_ONLY: refused without a data source here and sent to
  // it further down.
  EXPECT_THROW(q.createReflectiveQuery(query::QueryMode(7), Model()),
               ErrorOf<tqk::query::NoDataSourceForQuery>);
  model->attachDataSource(source);
  q.createReflectiveQuery(query::IN_MEMORY, Model());
  EXPECT_EQ(source->queriesCreated(), 0) << "mode 0 runs in memory even with a data source";
  q.createReflectiveQuery(query::DATA_SOURCE_ONLY, Model());
  q.createReflectiveQuery(query::QueryMode(7), Model());
  // One from DATA_SOURCE_ONLY and one from mode 7; the in-memory call before them added none.
  EXPECT_EQ(source->queriesCreated(), 2);
}

TEST_F(Queries, ARunWithoutAValidModelRaisesNoModel) {
  // Building a query on an empty model handle is allowed; the error comes only when it is run.
  Query<Node> orphan{Model()};
  EXPECT_THROW(orphan.results({0, 0}, Model()), ErrorOf<tqk::query::NoModel>);

  Model closed = Model::create();
  Query<Node> q(closed);
  // Invalidated after the query was built, so the check has to happen at the run and not in the
  // constructor.
  platform::probe::invalidate(closed);
  EXPECT_THROW(q.results({0, 0}, Model()), ErrorOf<tqk::query::NoModel>);
  EXPECT_THROW(q.createReflectiveQuery(query::IN_MEMORY, closed), ErrorOf<tqk::query::NoModel>)
      << "an invalid model passed in does not replace the query's";

  // A valid model passed in replaces the query's own for good, even when the run then fails.
  Node const n = makeNode(model, 1, 0, 0);
  // This model has no data source, so the call fails, but only after the query has taken the model
  // over.
  EXPECT_THROW(q.createReflectiveQuery(query::DATA_SOURCE_ONLY, model),
               ErrorOf<tqk::query::NoDataSourceForQuery>);
  EXPECT_EQ(q.getDefinition().getModel(), model);
  // collect passes an empty model, so finding n shows that the query now runs on the model it took
  // over.
  EXPECT_EQ(collect(q), std::vector<Node>{n});
}

TEST_F(Queries, AConstraintOfTheWrongValueTypeIsRefusedAndNotAdded) {
  using Real = query::PropertyOperationValueConstraint<double, query::MetaclassAttachment<Node>>;
  using Id =
      query::PropertyOperationValueConstraint<unsigned long, query::MetaclassAttachment<Node>>;
  Node const n = makeNode(model, 1, 2, 3);
  auto source = std::make_shared<RecordingDataSource>(model);
  model->attachDataSource(source);
  Query<Node> q(model);
  // Returns the first argument of the cast error, which the checks below expect to be the name of
  // the property's own type. If nothing is thrown it returns a marker that matches no type name,
  // and an exception of another kind escapes and fails the test.
  auto argumentOf = [](auto&& constrain) -> std::u16string {
    try {
      constrain();
    } catch (ErrorOf<tqk::messages::CannotCastIncompatibleTypes> const& error) {
      return std::get<std::u16string>(error.GetBaseMsgIDObj().arguments.at(0));
    }
    return u"(accepted)";
  };
  EXPECT_EQ(argumentOf([&] {
              q.constrain(Real{{}, Node::iD().getProperty(), query::EQUALS, 1.0});
            }),
            u"UInteger64");
  EXPECT_EQ(argumentOf([&] {
              q.constrain(Id{{}, Node::positionX().getProperty(), query::LOWER_BOUND, 1});
            }),
            u"Real");
  // An empty property has no type to compare with, and it raises a different error from a type
  // mismatch.
  EXPECT_THROW(q.constrain(Real{{}, meta::Property(), query::EQUALS, 1.0}),
               ErrorOf<tqk::messages::InvalidValue>);
  EXPECT_EQ(collect(q), std::vector<Node>{n}) << "the query runs without the refused constraints";
  // The run above went through the source, so an empty record shows that no refused constraint had
  // been stored before its error was thrown.
  EXPECT_TRUE(source->constraints().empty());
}

TEST_F(Queries, IteratorsKeepReferenceCountsRight) {
  std::vector<Node> nodes;
  for (unsigned long i = 0; i < 3; ++i) {
    nodes.push_back(makeNode(model, i, 0, 0));
  }
  auto counts = [&] {
    std::vector<std::uint32_t> c;
    for (Node const& n : nodes) {
      c.push_back(n.impl()->useCount());
    }
    return c;
  };
  // Taken while the vector holds its handles and before the query exists, so any reference left
  // behind by the query or its iterators shows as a difference.
  std::vector<std::uint32_t> const before = counts();
  std::size_t const live = platform::probe::liveElements();
  Query<Node> q(model);
  {
    auto it = q.results({0, 0}, Model());
    EXPECT_EQ(it.current(), nodes[0]);
    it.advance();
    // The new iterator takes over the position, which is nodes[1] after one advance.
    auto moved = std::move(it);
    EXPECT_TRUE(it.atEnd()) << "a moved-from iterator is at its end";
    // Must do nothing; the next check shows that the iterator moved to has not been disturbed.
    it.advance();
    EXPECT_EQ(moved.current(), nodes[1]);
  }  // destroyed before its end
  EXPECT_EQ(counts(), before);
  {
    auto it = q.results({0, 0}, Model());
    while (!it.atEnd()) {
      it.advance();
    }
    // Checked while the iterator still exists, so reaching the end must itself release the last
    // element, without waiting for the destructor.
    EXPECT_EQ(counts(), before) << "an iterator at its end holds nothing";
  }
  EXPECT_EQ(counts(), before);
  EXPECT_EQ(platform::probe::liveElements(), live);
}

TEST_F(Queries, AFailedRunOrStepLeavesEverythingAsItWas) {
  using platform::probe::Point;
  using platform::probe::ScopedFault;
  Node const a = makeNode(model, 1, 0, 0);
  Node const b = makeNode(model, 2, 0, 0);
  std::uint32_t const countA = a.impl()->useCount();
  Query<Node> q(model);
  // Both faults surface inside results, since it executes the query and also steps to the first
  // match. In either case no iterator comes back, and the count of a must be as before.
  for (Point const point : {Point::QueryExecute, Point::CursorNext}) {
    ScopedFault const fault(point, 1);
    EXPECT_THROW(q.results({0, 0}, Model()), std::runtime_error);
    EXPECT_EQ(a.impl()->useCount(), countA);
  }
  // Created with no fault active, so it stands on a before the failing step.
  auto it = q.results({0, 0}, Model());
  {
    ScopedFault const fault(Point::CursorNext, 1);
    EXPECT_THROW(it.advance(), std::runtime_error);
  }
  EXPECT_EQ(it.current(), a) << "a failed step keeps the current element";
  // The fault ended with its block, so the retry goes on to b: the failed step neither lost the
  // position nor skipped an element.
  it.advance();
  EXPECT_EQ(it.current(), b);
}

TEST_F(Queries, AnEmptyRowFromTheDataSourceEndsTheIteration) {
  Node const a = makeNode(model, 1, 0, 0);
  Node const b = makeNode(model, 2, 0, 0);
  auto source = std::make_shared<RecordingDataSource>(model);
  // The middle row is empty, so the iteration stops there and b, although scripted after it, is
  // not returned.
  source->script({{a}, {}, {b}});
  model->attachDataSource(source);
  Query<Node> q(model);
  EXPECT_EQ(collect(q), std::vector<Node>{a});
  source->script({});
}

// --- Terms

// A term holds one reference to its property for its whole life and releases exactly that one,
// through whichever destructor ends it; a term made without property holds and releases none.
TEST_F(Queries, TermsHoldAndReleaseOneReferenceToTheirProperty) {
  using StaticTerm =
      query::ConstrainableWithAttachment<unsigned long, query::MetaclassAttachment<Node>, false,
                                         void>;
  using MemberTerm =
      query::ConstrainableWithAttachment<bool, query::InstanceAttachment, false, void>;
  using StaticRelation =
      query::ConstrainableRelationWithAttachment<Node, query::MetaclassAttachment<Node>>;
  using MemberRelation =
      query::ConstrainableRelationWithAttachment<Node, query::InstanceAttachment>;
  Query<Node> q(model);
  // Exists to give the member terms an attachment, and is made from the query above, which
  // therefore has to outlive it.
  Node::Constrainables members(q, Node::metaClass(), query::CLASS_AND_SUBCLASSES);
  query::InstanceAttachment const attached(members);
  meta::Property const& property = types.nodeId;

  struct Case {
    char const* what;
    // Creates a term on the given property and destroys it before returning, so the reference
    // count must be the same before and after the call.
    std::function<void(meta::Property const&)> makeAndDrop;
  } const cases[] = {
      {"static term",
       [](meta::Property const& p) {
         // Held through its abstract base, so the drop runs through the base's destructor; the
         // member cases end a local object of the full type instead.
         std::unique_ptr<
             query::AbstractConstrainable<unsigned long, query::MetaclassAttachment<Node>, false>>
             term(new StaticTerm({}, p));
       }},
      {"member term", [&](meta::Property const& p) { MemberTerm const term(attached, p); }},
      {"static relation",
       [](meta::Property const& p) {
         std::unique_ptr<
             query::AbstractConstrainable<Node, query::MetaclassAttachment<Node>, false>>
             term(new StaticRelation({}, p));
       }},
      {"member relation", [&](meta::Property const& p) { MemberRelation const term(attached, p); }},
  };
  for (Case const& c : cases) {
    // Taken anew for each case, so a leaked reference is reported under the term that caused it.
    std::uint32_t const before = property.impl()->useCount();
    c.makeAndDrop(property);
    EXPECT_EQ(property.impl()->useCount(), before) << c.what;
    // With an empty property there is no count to read, so only the absence of an exception is
    // checked.
    EXPECT_NO_THROW(c.makeAndDrop(meta::Property())) << c.what << " without property";
  }
  StaticTerm const held({}, property);
  // Already includes the reference of held, so the second term must raise it by exactly one and
  // its end must bring it back.
  std::uint32_t const holding = property.impl()->useCount();
  {
    StaticTerm const second({}, property);
    EXPECT_EQ(property.impl()->useCount(), holding + 1) << "one reference per term";
  }
  EXPECT_EQ(property.impl()->useCount(), holding);
  EXPECT_EQ(held.getProperty(), property);
  // Compares addresses, not values: both calls must reach the property inside the same static
  // term.
  EXPECT_EQ(&Node::iD().getProperty(), &Node::iD().getProperty()) << "a static term is made once";
}

}  // namespace
