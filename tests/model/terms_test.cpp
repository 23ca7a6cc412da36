// Query terms of the model classes: the static terms of every handle against the generator's
// table, the term sets and what they bind, and typed queries on the network classes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <platform/probe/recording_data_source.hpp>
#include <roadnetwork/model.hpp>
#include <roadnetwork/runtime/query.hpp>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "support.hpp"

namespace {

using namespace model_test;

namespace meta = tq::kelv::meta;
namespace query = tq::kelv::query;
using query::Query;

// The classes of the network, whose terms the package's reference tables give.
std::set<std::string> const networkClasses = {
    "BackingStoreManager", "Center",         "GeoReference", "LaneBase", "MapMatching",
    "MarkingBase",         "Node",           "Object",       "Road",     "RoadNetwork",
    "RoadSegment",         "RoadSegmentNode"};

TEST(StaticTerms, EveryTermHoldsItsPropertysSlotAndIsOneObject) {
  std::size_t network = 0;
  std::set<void const*> objects;
  for (auto const& row : model_expected::termRows()) {
    SCOPED_TRACE(std::string(row.className) + "::" + row.name);
    meta::Property const& property = row.property();
    ASSERT_TRUE(property);
    EXPECT_EQ(property.impl(), M().slot(row.slot).impl());
    EXPECT_EQ(row.object(), row.object()) << "a second call made another term";
    EXPECT_EQ(&row.property(), &property);
    EXPECT_TRUE(objects.insert(row.object()).second) << "two operations share one term";
    network += networkClasses.count(row.className);
  }
  EXPECT_EQ(network, 63u);
}

TEST(StaticTerms, SpotChecksOfNamesSlotsAndTypes) {
  struct Case {
    meta::Property const& property;
    unsigned slot;
  } const cases[] = {
      {Road::dSID().getProperty(), 209},
      {Road::iD().getProperty(), 208},
      {Node::iD().getProperty(), 172},
      {Node::hasPositionIndicator().getProperty(), 180},
      {Node::outgoingRoads().getProperty(), 177},
      {RoadNetwork::roads().getProperty(), 237},
      {RoadNetwork::mapMatch().getProperty(), 241},
      {MapMatching::outputGPSCandidates().getProperty(), 95},
      {MapMatching::candidateCenters().getProperty(), 105},
      {RoadSegmentNode::taperShape().getProperty(), 298},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(c.property.impl(), M().slot(c.slot).impl()) << c.slot;
  }
  // Strings are terms of UTF-16 strings, enumerations of their own type, references of the
  // referenced class's handle, single-valued, many-valued and keyed alike.
  static_assert(
      std::is_same_v<decltype(Node::name()),
                     query::ConstrainableWithAttachment<
                         std::u16string, query::MetaclassAttachment<Node>, false, void> const&>);
  static_assert(
      std::is_same_v<decltype(BackingStoreManager::databaseName()),
                     detail::StaticValueTerm<BackingStoreManager, std::u16string> const&>);
  static_assert(std::is_same_v<decltype(Road::direction()),
                               detail::StaticValueTerm<Road, DirectionOfTravel> const&>);
  static_assert(std::is_same_v<decltype(Road::startNode()),
                               query::ConstrainableRelationWithAttachment<
                                   Node, query::MetaclassAttachment<Road>> const&>);
  static_assert(std::is_same_v<decltype(Node::outgoingRoads()),
                               detail::StaticRelationTerm<Node, Road> const&>);
  static_assert(std::is_same_v<decltype(RoadNetwork::roads()),
                               detail::StaticRelationTerm<RoadNetwork, Road> const&>);
  static_assert(std::is_same_v<decltype(RoadSegment::lanes()),
                               detail::StaticRelationTerm<RoadSegment, LaneBase> const&>);
  static_assert(std::is_same_v<decltype(MapMatching::trimThreshold()),
                               detail::StaticValueTerm<MapMatching, unsigned long> const&>);
}

// A subclass repeats its ancestors' terms with its own attachment: another object, the same
// property of the declaring class.
TEST(StaticTerms, AnInheritedTermIsAnotherObjectOnTheDeclaringClasssProperty) {
  static_assert(std::is_same_v<decltype(LaneBicycle::iD()),
                               detail::StaticValueTerm<LaneBicycle, unsigned long> const&>);
  static_assert(std::is_same_v<decltype(LaneBase::iD()),
                               detail::StaticValueTerm<LaneBase, unsigned long> const&>);
  EXPECT_NE(static_cast<void const*>(&LaneBase::iD()),
            static_cast<void const*>(&LaneBicycle::iD()));
  EXPECT_EQ(LaneBase::iD().getProperty().impl(), M().slot(53).impl());
  EXPECT_EQ(LaneBicycle::iD().getProperty().impl(), M().slot(53).impl());
  EXPECT_EQ(LaneBicycle::direction().getProperty(), M().p_LaneKnown_Direction);
  EXPECT_EQ(LaneBicycle::type().getProperty(), M().p_LaneBicycle_Type);
  EXPECT_EQ(MarkingDashed::segmentRange().getProperty(), M().p_MarkingAggregatable_SegmentRange);
}

// Threads racing for a term's first call all get the one object, which holds one reference
// to its property. (Run alone, as CTest runs each case, this is the term's first call.)
TEST(StaticTerms, ConcurrentFirstCallsBuildOneTerm) {
  meta::Property const& space = M().p_MarkingWithDashes_Space;
  std::uint32_t const before = space.impl()->useCount();
  std::atomic<bool> go{false};
  std::vector<void const*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) {
      }
      seen[i] = &MarkingSolidDashed::space();
    });
  }
  go = true;
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (void const* term : seen) {
    EXPECT_EQ(term, seen[0]);
  }
  EXPECT_EQ(MarkingSolidDashed::space().getProperty(), space);
  EXPECT_LE(space.impl()->useCount(), before + 1);
}

// --- Term sets

// Records the search classes a query definition hands on.
class RecordingQuery : public query::ReflectiveQuery {
 public:
  struct SearchClass {
    meta::Class type;
    query::SearchClassMatchMode mode;
  };
  void setModel(kelv::Model const&) override {}
  void setWindowFirst(std::uint64_t) override {}
  void setWindowSecond(std::uint64_t) override {}
  void addSearchClass(meta::Class const& searchClass, query::SearchClassMatchMode mode) override {
    classes.push_back({searchClass, mode});
  }
  void addConstraint(meta::Property const&, std::int32_t, kelv::Value const&,
                     query::SearchClassToken) override {}
  std::unique_ptr<ResultIterator> execute(std::vector<query::SearchClassToken> const&) override {
    return nullptr;
  }
  std::vector<SearchClass> classes;
};

using Made = std::pair<query::AbstractQuery&, query::SearchClassMatchMode const>;

template <class Term>
kelv::ModelElement::Constrainables const* attachedTo(Term const& term) {
  return &term.getAttachment().getConstrainables();
}

// Every part of a subclass's term set, the ancestors' included, belongs to the one set and so
// to the class it seeks: the subclass under the pair form, the class given under the other.
TEST(TermSets, EveryPartIsBoundToTheClassTheSetSeeks) {
  for (bool pairForm : {true, false}) {
    SCOPED_TRACE(pairForm ? "pair form" : "class given");
    query::AbstractQuery q{kelv::Model()};
    std::unique_ptr<LaneBicycle::Constrainables> const set =
        pairForm ? std::make_unique<LaneBicycle::Constrainables>(Made(q, query::EXACT_CLASS))
                 : std::make_unique<LaneBicycle::Constrainables>(q, LaneBase::metaClass(),
                                                                 query::EXACT_CLASS);
    kelv::ModelElement::Constrainables const* const whole = set.get();
    EXPECT_EQ(attachedTo(set->iD), whole);              // LaneBase's part
    EXPECT_EQ(attachedTo(set->rightMarkingID), whole);  // LaneBase's part
    EXPECT_EQ(attachedTo(set->strength), whole);        // LaneKnown's part
    EXPECT_EQ(attachedTo(set->type), whole);            // LaneBicycle's own
    EXPECT_EQ(&set->getQuery(), &q);
    EXPECT_EQ(set->iD.getProperty(), M().p_LaneBase_ID);
    EXPECT_EQ(set->direction.getProperty(), M().p_LaneKnown_Direction);
    EXPECT_EQ(set->type.getProperty(), M().p_LaneBicycle_Type);

    RecordingQuery recorder;
    q.getDefinition().handTo(recorder);
    ASSERT_EQ(recorder.classes.size(), 1u) << "one search class for the whole set";
    EXPECT_EQ(recorder.classes[0].type,
              pairForm ? LaneBicycle::metaClass() : LaneBase::metaClass());
    EXPECT_EQ(recorder.classes[0].mode, query::EXACT_CLASS);
  }
}

TEST(TermSets, MembersComeInMemberOrderAndClassesWithoutTermsAddNone) {
  query::AbstractQuery q{kelv::Model()};
  RoadNetwork::Constrainables const set(Made(q, query::CLASS_AND_SUBCLASSES));
  // Value terms, then single-valued references, then many-valued ones.
  void const* const order[] = {&set.axesOrientation, &set.geoReference, &set.backStore,
                               &set.mapMatch,        &set.roads,        &set.nodes,
                               &set.objects};
  for (std::size_t i = 1; i < std::size(order); ++i) {
    EXPECT_LT(order[i - 1], order[i]) << i;
  }
  EXPECT_EQ(set.roads.getProperty(), M().p_RoadNetwork_Roads);
  EXPECT_EQ(set.mapMatch.getProperty(), M().p_RoadNetwork_MapMatch);
  static_assert(std::is_same_v<decltype(set.roads), detail::MemberRelationTerm<Road>>);
  static_assert(
      std::is_same_v<decltype(set.axesOrientation), detail::MemberValueTerm<AxesOrientationType>>);
  // Center's, LaneFactory's and MarkingFactory's sets are their base alone (the generated
  // table checks every class without members of its own the same way).
  static_assert(sizeof(Center::Constrainables) == sizeof(kelv::ModelElement::Constrainables));
  static_assert(sizeof(LaneFactory::Constrainables) == sizeof(kelv::ModelElement::Constrainables));
  Center::Constrainables const centers(Made(q, query::EXACT_CLASS));
  RecordingQuery recorder;
  q.getDefinition().handTo(recorder);
  ASSERT_EQ(recorder.classes.size(), 2u);
  EXPECT_EQ(recorder.classes[1].type, Center::metaClass());
}

// Each member holds one reference to its property while the set lives; a set whose base is
// refused (an unknown match mode) holds none afterwards.
TEST(TermSets, MembersHoldOneReferenceEachAndARefusedSetHoldsNone) {
  query::AbstractQuery q{kelv::Model()};
  meta::Property const& id = M().p_LaneBase_ID;
  meta::Property const& type = M().p_LaneBicycle_Type;
  std::uint32_t const idBefore = id.impl()->useCount();
  std::uint32_t const typeBefore = type.impl()->useCount();
  {
    LaneBicycle::Constrainables const one(Made(q, query::EXACT_CLASS));
    LaneDriving::Constrainables const two(Made(q, query::EXACT_CLASS));
    EXPECT_EQ(id.impl()->useCount(), idBefore + 2);
    EXPECT_EQ(type.impl()->useCount(), typeBefore + 1);
  }
  EXPECT_EQ(id.impl()->useCount(), idBefore);
  EXPECT_EQ(type.impl()->useCount(), typeBefore);

  EXPECT_THROW(LaneBicycle::Constrainables(Made(q, query::SearchClassMatchMode(7))),
               ErrorOf<tqk::messages::InvalidValue>);
  EXPECT_THROW(LaneBicycle::Constrainables(q, meta::Class(), query::EXACT_CLASS),
               ErrorOf<tqk::messages::InvalidValue>);
  EXPECT_EQ(id.impl()->useCount(), idBefore);
  EXPECT_EQ(type.impl()->useCount(), typeBefore);
}

// --- Typed queries on the network classes

template <class X>
std::vector<X> collect(Query<X> const& q) {
  std::vector<X> found;
  for (auto it = q.results({0, 0}, kelv::Model()); !it.atEnd(); it.advance()) {
    found.push_back(it.current());
  }
  return found;
}

template <class X, class Term, class T>
std::vector<X> find(kelv::Model const& model, Term const& term, std::int32_t operation, T value) {
  using Constraint = query::PropertyOperationValueConstraint<T, query::MetaclassAttachment<X>>;
  Query<X> q(model);
  q.constrain(Constraint{{}, term.getProperty(), operation, value});
  return collect(q);
}

class TermQueries : public ::testing::Test {
 protected:
  void SetUp() override { (void)M(); }
  kelv::Model model = kelv::Model::create(u"terms");
};

// The look-ups by identifier: one equality constraint through the class's static term.
TEST_F(TermQueries, IdentifierQueriesFindTheirElementOfTheirClassOnly) {
  std::vector<Node> nodes;
  std::vector<Road> roads;
  std::vector<Object> objects;
  std::vector<RoadSegment> segments;
  for (unsigned long id : {1UL, 2UL, 3UL}) {
    nodes.push_back(Node::create(model, {}));
    nodes.back()->setID(id);
    roads.push_back(Road::create(model, {}));
    roads.back()->setID(id);
    roads.back()->setDSID(100 + id);
    objects.push_back(Object::create(model, {}));
    objects.back()->setID(id);
    segments.push_back(RoadSegment::create(model, {}));
    segments.back()->setID(id);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    unsigned long const id = i + 1;
    SCOPED_TRACE(id);
    EXPECT_EQ(find<Node>(model, Node::iD(), query::EQUALS, id), std::vector<Node>{nodes[i]});
    EXPECT_EQ(find<Road>(model, Road::iD(), query::EQUALS, id), std::vector<Road>{roads[i]});
    EXPECT_EQ(find<Road>(model, Road::dSID(), query::EQUALS, 100 + id),
              std::vector<Road>{roads[i]});
    EXPECT_EQ(find<Object>(model, Object::iD(), query::EQUALS, id),
              std::vector<Object>{objects[i]});
    EXPECT_EQ(find<RoadSegment>(model, RoadSegment::iD(), query::EQUALS, id),
              std::vector<RoadSegment>{segments[i]});
  }
  EXPECT_TRUE(find<Road>(model, Road::dSID(), query::EQUALS, 1UL).empty());
  EXPECT_TRUE(find<Node>(model, Node::iD(), query::EQUALS, 4UL).empty());
}

// A query for a class finds its subclasses' elements too, through an inherited term.
TEST_F(TermQueries, AQueryForABaseClassFindsItsSubclassesElements) {
  LaneBicycle const bicycle = LaneBicycle::create(model, {});
  LaneDriving const driving = LaneDriving::create(model, {});
  LaneDriving const other = LaneDriving::create(model, {});
  bicycle->setID(5);
  driving->setID(5);
  other->setID(6);
  EXPECT_EQ(find<LaneBase>(model, LaneBase::iD(), query::EQUALS, 5UL),
            (std::vector<LaneBase>{bicycle, driving}));
  EXPECT_EQ(find<LaneDriving>(model, LaneDriving::iD(), query::EQUALS, 5UL),
            std::vector<LaneDriving>{driving});
  EXPECT_EQ(find<LaneBicycle>(model, LaneBicycle::iD(), query::EQUALS, 6UL),
            std::vector<LaneBicycle>{});
}

TEST_F(TermQueries, BoundsOnARealTermIncludeTheBound) {
  std::vector<Road> roads;
  for (double weight : {0.5, 1.0, 2.0, 3.5}) {
    roads.push_back(Road::create(model, {}));
    roads.back()->setWeight(weight);
  }
  using Bound = query::PropertyOperationValueConstraint<double, query::MetaclassAttachment<Road>>;
  Query<Road> q(model);
  q.constrain(Bound{{}, Road::weight().getProperty(), query::UPPER_BOUND, 2.0})
      .constrain(Bound{{}, Road::weight().getProperty(), query::LOWER_BOUND, 1.0});
  EXPECT_EQ(collect(q), (std::vector<Road>{roads[1], roads[2]}));
}

// An element of class X built with the given values of read-only and other properties alike.
template <class X>
X build(kelv::Model const& model,
        std::vector<std::pair<meta::Property const*, double>> const& reals) {
  typename X::Builder builder(model);
  for (auto const& [property, value] : reals) {
    builder.setOrAdd(*property, kelv::Value::createPrimitiveValue<double>(*property, value));
  }
  return model_expected::as<X>(builder.create({}));
}

// The look-up by location: a box on PositionX and PositionY, each axis's upper bound before
// its lower bound, finds exactly the nodes inside it, edges included, in creation order;
// objects at the same places are not nodes.
TEST_F(TermQueries, ABoxOnNodesFindsExactlyTheNodesInsideIt) {
  struct Case {
    double x, y;
    bool inside;
  } const cases[] = {{5, 5, true},   {20, 5, false},  {10, 10, true},   {0, 0, true},
                     {-1, 5, false}, {0, 10, true},   {5, 10.5, false}, {10, 0, true},
                     {3, 7, true},   {5, -0.5, false}};
  std::vector<Node> expected;
  std::vector<kelv::ModelElement> held;  // elements nobody holds are gone
  for (Case const& c : cases) {
    held.push_back(
        build<Object>(model, {{&M().p_Object_PositionX, c.x}, {&M().p_Object_PositionY, c.y}}));
    Node const node =
        build<Node>(model, {{&M().p_Node_PositionX, c.x}, {&M().p_Node_PositionY, c.y}});
    ASSERT_EQ(node->getPositionX(), c.x);
    ASSERT_EQ(node->getPositionY(), c.y);
    held.push_back(node);
    if (c.inside) {
      expected.push_back(node);
    }
  }
  using Bound = query::PropertyOperationValueConstraint<double, query::MetaclassAttachment<Node>>;
  Query<Node> q(model);
  q.constrain(Bound{{}, Node::positionX().getProperty(), query::UPPER_BOUND, 10})
      .constrain(Bound{{}, Node::positionX().getProperty(), query::LOWER_BOUND, 0})
      .constrain(Bound{{}, Node::positionY().getProperty(), query::UPPER_BOUND, 10})
      .constrain(Bound{{}, Node::positionY().getProperty(), query::LOWER_BOUND, 0});
  EXPECT_EQ(collect(q), expected);
}

// The look-up by location hands a node query's box to the data source as the upper bound of
// each axis before its lower bound, on the properties of the static terms.
TEST_F(TermQueries, ABoxOnNodesReachesTheDataSourceThroughTheStaticTerms) {
  auto source = std::make_shared<platform::probe::RecordingDataSource>(model);
  model->attachDataSource(source);
  Node const node = Node::create(model, {});
  source->script({{node}});
  using Bound = query::PropertyOperationValueConstraint<double, query::MetaclassAttachment<Node>>;
  {
    Query<Node> q(model);
    q.constrain(Bound{{}, Node::positionX().getProperty(), query::UPPER_BOUND, 10})
        .constrain(Bound{{}, Node::positionX().getProperty(), query::LOWER_BOUND, 0})
        .constrain(Bound{{}, Node::positionY().getProperty(), query::UPPER_BOUND, 5})
        .constrain(Bound{{}, Node::positionY().getProperty(), query::LOWER_BOUND, 0});
    EXPECT_EQ(collect(q), std::vector<Node>{node});
  }
  struct Expected {
    unsigned slot;
    std::int32_t operation;
    double value;
  } const expected[] = {{174, query::UPPER_BOUND, 10},
                        {174, query::LOWER_BOUND, 0},
                        {175, query::UPPER_BOUND, 5},
                        {175, query::LOWER_BOUND, 0}};
  auto const& recorded = source->constraints();
  ASSERT_EQ(recorded.size(), std::size(expected));
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    EXPECT_EQ(recorded[i].property.impl(), M().slot(expected[i].slot).impl()) << i;
    EXPECT_EQ(recorded[i].operation, expected[i].operation) << i;
    EXPECT_EQ(recorded[i].value.getValue<double>(), expected[i].value) << i;
  }
  model->resetDataSource();
}

}  // namespace
