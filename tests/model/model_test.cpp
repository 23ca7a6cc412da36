// The generated model classes: every class against the generator's table, and the setters,
// getters and hooks of the network classes on small worlds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/model.hpp>
#include <string>
#include <tq/kelv/model_impl.hpp>
#include <utility>

#include "../collections/fault_sweep.hpp"
#include "support.hpp"

namespace {

using namespace model_test;

using model_expected::Kind;

// Reads the journal shared by the whole test program. A test narrows the count to its own steps by
// opening a JournalScope or by calling clear() just before them.
std::size_t count(Ev kind) {
  return journal().count(kind);
}

// True when the expression compiles for I. The check has to be a template: an ill-formed
// expression then makes the requires-expression false instead of stopping the build.
template <class I>
constexpr bool appendsThroughTheGetter = requires(I& e) {
  e.getCentersX().push_back(1.0);
};
template <class I>
constexpr bool hasModifiableCenters = requires(I& e) {
  e.getCentersXMutable();
};
// Asks whether a road can be added through the plain getter, which must hand out a collection
// without add for its users.
template <class I>
constexpr bool addsThroughTheReadOnlyRoads = requires(I& node, Road const& r) {
  node.getOutgoingRoads().add(r);
};

// Makes an element a proxy standing for an unknown element of its own model.
void makeProxy(kelv::ModelElement const& element) {
  // No test scripts an answer for this identifier, so the proxy stays unresolved and the refusals
  // seen on it are those of a proxy.
  element.impl()->convertToProxy(kelv::ProxyId{kelv::ElementId{u"", u"nowhere"}, {}});
}

// Gives each test a model of its own and calls M() before the body. Tests that need a linked world
// build it in a struct with a second model, and then use this one as the foreign model.
class Model : public ::testing::Test {
 protected:
  void SetUp() override { (void)M(); }
  kelv::Model model = kelv::Model::create(u"model");
};

// --- Every class, from the generator's table

TEST_F(Model, EveryClassIsItsMetaClassAndStartsWithItsDefaults) {
  for (auto const& row : model_expected::classRows()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.metaClass(), M().slot(row.slot));
    kelv::ModelElement const e = row.create(model);
    // Stops the test here, because the following lines go through the element's implementation.
    ASSERT_TRUE(e);
    EXPECT_EQ(e.impl()->getMetaClass(), M().slot(row.slot));
    // No uuid was given to create, so one must have been generated.
    EXPECT_FALSE(e.impl()->getUuid().is_nil());
  }
  for (auto const& row : model_expected::propertyRows()) {
    SCOPED_TRACE(std::string(row.cls) + "." + row.name);
    // Each property row must name a class that classRows lists, as the found row is used directly.
    // The names are compared as std::string so that the text counts and not the pointer.
    auto const& cls =
        *std::find_if(model_expected::classRows().begin(), model_expected::classRows().end(),
                      [&](auto const& c) { return std::string(c.name) == row.cls; });
    EXPECT_TRUE(row.fresh(cls.create(model)));
  }
}

TEST_F(Model, EverySettableScalarChangesInOneTransactionUnderItsNumber) {
  // Counts the rows that were really tried; the check after the loop keeps the test from passing
  // when the filter lets nothing through.
  int settable = 0;
  for (auto const& row : model_expected::propertyRows()) {
    if (row.kind != Kind::Scalar || row.readOnly) {
      continue;
    }
    ++settable;
    SCOPED_TRACE(std::string(row.cls) + "." + row.name);
    auto const& cls =
        *std::find_if(model_expected::classRows().begin(), model_expected::classRows().end(),
                      [&](auto const& c) { return std::string(c.name) == row.cls; });
    kelv::ModelElement const e = cls.create(model);
    // Opened after the creation, which runs a transaction of its own, so that exactly one begin
    // and one commit remain for the setter.
    JournalScope const scope;
    row.setOther(e);
    EXPECT_TRUE(row.holdsOther(e));
    EXPECT_EQ(count(Ev::TxBegin), 1u);
    EXPECT_EQ(count(Ev::TxCommit), 1u);
    // One entry means that the setter announced its own property number and touched no other
    // property.
    EXPECT_EQ(modified(), std::vector<long>{static_cast<long>(row.number)});

    journal().clear();
    // Sets the value the element now holds, the one setOther left behind. An equal value must end
    // the setter before it opens a transaction.
    row.setSame(e);
    EXPECT_EQ(count(Ev::TxBegin), 0u);
    EXPECT_TRUE(modified().empty());

    makeProxy(e);
    // The equal value is refused as well, so the proxy check has to come before the comparison
    // that would otherwise let the call return quietly.
    expectRaises<tqk::messages::CannotModifyProxy>([&] { row.setSame(e); });
    expectRaises<tqk::messages::CannotModifyProxy>([&] { row.setOther(e); });
    // The refused calls left the value alone, and scalar getters still answer on the proxy.
    EXPECT_TRUE(row.holdsOther(e));
    EXPECT_EQ(count(Ev::TxBegin), 0u);
  }
  EXPECT_GT(settable, 60);
}

TEST_F(Model, OnAProxyElementCollectionsAreRefusedAndPrimitiveOnesAnswer) {
  for (auto const& row : model_expected::propertyRows()) {
    if (row.kind != Kind::Elements && row.kind != Kind::Primitives) {
      continue;
    }
    SCOPED_TRACE(std::string(row.cls) + "." + row.name);
    auto const& cls =
        *std::find_if(model_expected::classRows().begin(), model_expected::classRows().end(),
                      [&](auto const& c) { return std::string(c.name) == row.cls; });
    kelv::ModelElement const e = cls.create(model);
    // Run once on the ordinary element first, to show that the same call works there and that the
    // later refusal is due to the proxy.
    row.setOther(e);
    makeProxy(e);
    // Collections of elements check their owner before a change, while collections of primitives
    // do not and accept it on a proxy.
    if (row.kind == Kind::Elements) {
      expectRaises<tqk::messages::CannotModifyProxy>([&] { row.setOther(e); });
    } else {
      EXPECT_NO_THROW(row.setOther(e));
    }
  }
}

// Figures written down here rather than taken from the generator.
TEST_F(Model, ClassSlotsAndDefaultsOfTheSchema) {
  EXPECT_EQ(Road::metaClass(), M().slot(207));
  EXPECT_EQ(LaneKnown::metaClass(), M().slot(74));
  EXPECT_EQ(MarkingAggregated::metaClass(), M().slot(128));
  // The static Uuid() belongs to the class; it is nil here, unlike the uuid that each created
  // element carries.
  EXPECT_TRUE(Road::Uuid().is_nil());

  Road const road = Road::create(model, {});
  EXPECT_EQ(road->getWeight(), 1.0);
  EXPECT_EQ(road->getDirection(), DirectionOfTravel::Both);
  // The numeric codes are pinned along with the names, as reordering the literals would change
  // them without breaking the build.
  EXPECT_EQ(static_cast<int>(DirectionOfTravel::Both), 3);
  EXPECT_EQ(static_cast<int>(LaneType::Bus), 8);
  Object const object = Object::create(model, {});
  EXPECT_EQ(object->getLength(), 4.7);
  EXPECT_EQ(object->getWidth(), 1.8);
  EXPECT_EQ(object->getHeight(), 1.4);
  EXPECT_EQ(object->getType(), ObjectType::Unknown);
  MapMatching const matching = MapMatching::create(model, {});
  EXPECT_TRUE(matching->getDoTrimming());
  EXPECT_TRUE(matching->getDoBridging());
  EXPECT_EQ(matching->getTrimThreshold(), 1u);
  EXPECT_EQ(RoadSegmentNode::create(model, {})->getTaperShape(), TaperType::NONE);
  EXPECT_EQ(LaneKnown::create(model, {})->getWidth(), 3.6);
  // Nothing was set on this lane: its Type comes from the class that was created.
  EXPECT_EQ(LaneBicycle::create(model, {})->getType(), LaneType::Bicycle);
  MarkingWithDashes const dashes = MarkingWithDashes::create(model, {});
  EXPECT_EQ(dashes->getLength(), 3.0);
  EXPECT_EQ(dashes->getSpace(), 9.0);
  EXPECT_EQ(RoadNetwork::create(model, {})->getAxesOrientation(), AxesOrientationType::ISO8855);
}

TEST_F(Model, ReadOnlyCollectionsChangeOnlyThroughTheirOwners) {
  Center const center = Center::create(model, {});
  // An empty collection counts as having no value; one entry is enough to turn the answer.
  EXPECT_FALSE(center->hasLatitude());
  center->getLatitudeMutable().push_back(1.0);
  EXPECT_TRUE(center->hasLatitude());
  // No modifiable getter of a read-only collection, no setter of a read-only property, and
  // every collection getter hands out a const collection: the generator's static checks.
  static_assert(!hasModifiableCenters<Road::Impl>);
  // Checked by the compiler, so a getter that lets callers append to the centers stops the build
  // instead of failing a run.
  static_assert(!appendsThroughTheGetter<Road::Impl>);
}

// --- Scalar setters

TEST_F(Model, EqualValuesOpenNoTransaction) {
  Road const road = Road::create(model, {});
  Node const node = Node::create(model, {});
  JournalScope const scope;
  double const nan = std::numeric_limits<double>::quiet_NaN();
  // The first call changes the default 1.0 to NaN. The second compares NaN with NaN, finds them
  // unequal and opens another transaction, which makes two.
  road->setWeight(nan);
  road->setWeight(nan);
  EXPECT_EQ(count(Ev::TxBegin), 2u) << "a NaN always differs";
  road->setWeight(0.0);
  journal().clear();
  // Zero and negative zero compare equal, so nothing is stored and the sign of the earlier 0.0
  // stays, as the sign bit shows.
  road->setWeight(-0.0);
  EXPECT_EQ(count(Ev::TxBegin), 0u);
  EXPECT_FALSE(std::signbit(road->getWeight()));

  road->setName(u"ab");
  journal().clear();
  road->setName(u"ab");
  EXPECT_EQ(count(Ev::TxBegin), 0u);
  // A longer name with the same beginning must count as different, so the comparison has to cover
  // the length too.
  road->setName(u"abc");
  EXPECT_EQ(count(Ev::TxBegin), 1u);

  journal().clear();
  RoadSegmentNode::create(model, {})->setTaperShape(TaperType::NONE);
  MapMatching::create(model, {})->setTrimThreshold(1);
  node->setHasPositionIndicator(true);
  // The creations above and the first call to the indicator's setter open transactions themselves.
  // Taking the count here leaves the repeated call as the sole step that could raise it.
  std::size_t const creations = count(Ev::TxBegin);
  node->setHasPositionIndicator(true);
  EXPECT_EQ(count(Ev::TxBegin), creations);
}

// --- Creation

// Every class's create, through which the factories and the bulk operations create too.
TEST_F(Model, EveryClassNeedsAUsableModelBeforeAnyTransaction) {
  for (auto const& row : model_expected::classRows()) {
    // The helper supplies the model and the lambda hands it to create. The result is dropped
    // because the refusal is what counts.
    expectRefusedWithoutUsableModel(row.name, [&](kelv::Model const& m) { (void)row.create(m); });
  }
}

TEST_F(Model, AGivenUuidIsKeptAndANilOneReplaced) {
  // A uuid that is not nil is taken over as it is, and the two nodes created without one must not
  // share theirs.
  uuids::uuid const given{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  EXPECT_EQ(Node::create(model, given)->getUuid(), given);
  Node const a = Node::create(model, {});
  Node const b = Node::create(model, {});
  EXPECT_NE(a->getUuid(), b->getUuid());
}

// A uuid given at creation that a valid element of the model holds is refused before anything
// is created, by a create of any class and by a builder alike; the look-up still answers the
// element that holds it. Once that one is destroyed the uuid can be given again.
TEST_F(Model, AGivenUuidThatAValidElementHoldsIsRefused) {
  Node const first = Node::create(model, {});
  uuids::uuid const id = first->getUuid();
  struct Case {
    char const* name;
    std::function<kelv::ModelElement()> create;
  };
  // The road shows that a uuid is unique across the classes of a model and not just among nodes;
  // the builder shows that the second way of creation makes the same check.
  Case const cases[] = {
      {"a node", [&]() -> kelv::ModelElement { return Node::create(model, id); }},
      {"a road", [&]() -> kelv::ModelElement { return Road::create(model, id); }},
      {"a node builder", [&] { return Node::Builder(model).create(id); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t const live = platform::probe::liveElements();
    JournalScope const scope;
    // Declared outside the call so that an element created by mistake would stay alive through
    // this handle and show up in the counts below.
    kelv::ModelElement twin;
    expectRaises<tqk::messages::UniquenessConstraint>([&] { twin = c.create(); });
    EXPECT_EQ(model->size(), 1u);
    EXPECT_EQ(platform::probe::liveElements(), live);
    // No birth in the journal means that the check comes before the object exists, and not that a
    // finished element was thrown away again.
    EXPECT_EQ(count(Ev::Born), 0u);
    EXPECT_EQ(model->findElement(id, kelv::FIND_VALID_ONLY), first);
  }
  // The handle first stays in scope, so it is the destruction, and not the release of the last
  // handle, that frees the uuid.
  first->destroy();
  Node const second = Node::create(model, id);
  EXPECT_EQ(model->findElement(id, kelv::FIND_VALID_ONLY), second);
}

TEST_F(Model, AFailedCreationLeavesNoElement) {
  // One failure strikes while the creation is being announced and the other at the commit, when
  // the element is otherwise complete. Both must take it out of the model again.
  for (Point const point : {Point::NotifyCreated, Point::TxCommit}) {
    SCOPED_TRACE(platform::probe::name(point));
    std::size_t const live = platform::probe::liveElements();
    std::size_t const size = model->size();
    {
      // The fault lives for this block only, so the checks after it run undisturbed.
      ScopedFault const fault(point, 1);
      EXPECT_THROW(Road::create(model, {}), std::runtime_error);
    }
    EXPECT_EQ(platform::probe::liveElements(), live);
    EXPECT_EQ(model->size(), size);
  }
}

// --- References with an opposite

// Two-way references count both ways; a world lets go of the road's side when it ends, so
// that no cycle outlives it.
void release(Road const& road) {
  // The basic setters write the road's own field and leave the node's sequence as it is. Dropping
  // one side is enough to break the cycle of counted handles.
  road->basicSetStartNode(Node());
  road->basicSetEndNode(Node());
}

// A road and two nodes in a model of their own. The destructor body runs before the members go, so
// the road lets go of its nodes while they still exist. The model is declared first because the
// other initializers use it.
struct Ends {
  ~Ends() { release(r); }
  kelv::Model model = kelv::Model::create(u"ends");
  Road r = Road::create(model, {});
  Node a = Node::create(model, {});
  Node b = Node::create(model, {});
};

TEST_F(Model, RoadEndsKeepTheNodesSequences) {
  Ends x;
  x.r->setStartNode(x.a);
  x.r->setEndNode(x.b);
  EXPECT_EQ(entries(x.a->getOutgoingRoads()), Elements{x.r});
  EXPECT_EQ(entries(x.b->getIncomingRoads()), Elements{x.r});
  EXPECT_EQ(x.r->getStartNode(), x.a);

  JournalScope const scope;
  // Moving the start from a to b is a single call for the caller: taking the road out of a's
  // sequence and adding it to b's both belong to the one transaction.
  x.r->setStartNode(x.b);
  EXPECT_EQ(count(Ev::TxBegin), 1u);
  EXPECT_FALSE(x.a->hasOutgoingRoads());
  EXPECT_EQ(entries(x.b->getOutgoingRoads()), Elements{x.r});
  // The road's StartNode; a's sequence as it drops the road; b's hook, then b's sequence.
  EXPECT_EQ((modified()), (std::vector<long>{8, 6, 6, 6}));

  journal().clear();
  // Setting the present node again must return early; otherwise the road could be listed twice in
  // b's sequence.
  x.r->setStartNode(x.b);
  EXPECT_EQ(count(Ev::TxBegin), 0u);
  EXPECT_EQ(x.b->getOutgoingRoads().size(), 1u);

  // A null handle clears the reference and takes the road out of the node's incoming sequence too.
  x.r->setEndNode(Node());
  EXPECT_FALSE(x.r->hasEndNode());
  EXPECT_FALSE(x.b->hasIncomingRoads());
}

// Start and end are separate properties with separate sequences, so one node can be both. Linking
// the second end must neither repeat the road in the first sequence nor remove it from there.
TEST_F(Model, ARoadFromANodeToItselfIsOnceInEachSequence) {
  Ends x;
  x.r->setStartNode(x.a);
  x.r->setEndNode(x.a);
  EXPECT_EQ(x.a->getOutgoingRoads().size(), 1u);
  EXPECT_EQ(x.a->getIncomingRoads().size(), 1u);
}

// A node's roads read as users read them, through the const collection, in a plain loop or
// by position: a proxy among them that stands for a road naming the node reads as that road,
// once, and the entry keeps it; nothing can be added through that collection.
TEST_F(Model, ANodesRoadsAreReadThroughTheConstCollection) {
  using Roads = kelv::ElementSequence<Road>;
  struct Way {
    char const* what;
    std::function<Elements(Roads const&)> read;
  } const ways[] = {
      {"a plain loop",
       [](Roads const& roads) {
         Elements read;
         for (Road const& r : roads) {
           read.push_back(r);
         }
         return read;
       }},
      {"by position",
       [](Roads const& roads) {
         Elements read;
         for (std::size_t i = 0; i < roads.size(); ++i) {
           // Access by position goes through resolvingGet, which answers the road for an entry
           // that is still a proxy. The plain loop gets the same from its iterator.
           read.push_back(roads.resolvingGet(roads.at(i)));
         }
         return read;
       }},
  };
  kelv::ProxyId const id{kelv::ElementId{u"", u"loaded"}, {}};
  for (Way const& way : ways) {
    SCOPED_TRACE(way.what);
    // Each way of reading needs a fresh world: the first read replaces the proxy for good, so a
    // second way run on the same world would find nothing left to resolve.
    Ends x;
    x.r->setStartNode(x.a);
    // As a load leaves it: the road names the node, whose list holds a proxy for it.
    Road const loaded = Road::create(x.model, {});
    loaded->basicSetStartNode(x.a);
    Road const proxy = Road::create(x.model, {});
    proxy->convertToProxy(id);
    x.model->scriptProxy(id, loaded);
    // Puts the proxy in the list directly. The node then lists two entries: the ordinary road x.r
    // and a proxy that stands for the loaded road.
    rawAdd(x.a, x.a->getOutgoingRoads(), proxy);
    Roads const& roads = x.a->getOutgoingRoads();
    EXPECT_EQ(way.read(roads), (Elements{x.r, loaded}));
    EXPECT_EQ(roads.getAllValuesAndProxies(), (Elements{x.r, loaded})) << "resolved in place";
    EXPECT_EQ(way.read(roads), (Elements{x.r, loaded}));
    // Two reads and a look at the stored values have passed by now, yet the model was asked once,
    // because the first read put the resolved road in the entry.
    EXPECT_EQ(x.model->resolveCount(id), 1u) << "resolved once";
    // The world's destructor releases x.r alone, so this road has to drop its node by hand or the
    // two would keep each other alive.
    loaded->basicSetStartNode(Node());
  }
  static_assert(!addsThroughTheReadOnlyRoads<Node::Impl>);
}

TEST_F(Model, SegmentEndsKeepTheSegmentNodesSequences) {
  RoadSegment const s = RoadSegment::create(model, {});
  RoadSegmentNode const p = RoadSegmentNode::create(model, {});
  RoadSegmentNode const q = RoadSegmentNode::create(model, {});
  s->setStartNode(p);
  s->setEndNode(q);
  EXPECT_EQ(entries(p->getOutgoingRoadSegments()), Elements{s});
  EXPECT_EQ(entries(q->getIncomingRoadSegments()), Elements{s});
  s->setEndNode(RoadSegmentNode());
  EXPECT_FALSE(q->hasIncomingRoadSegments());
  // p becomes both ends of the segment and must be listed once under each of its two properties.
  s->setEndNode(p);
  EXPECT_EQ(p->getOutgoingRoadSegments().size(), 1u);
  EXPECT_EQ(p->getIncomingRoadSegments().size(), 1u);
  // There is no world with a destructor here, so the test itself breaks the cycles between the
  // segment and its node.
  s->basicSetStartNode(RoadSegmentNode());
  s->basicSetEndNode(RoadSegmentNode());
}

TEST_F(Model, AnElementOfAnotherModelIsRefusedBeforeAnyTransaction) {
  Ends x;
  // Made in the fixture's model, while the road and the network belong to the model of x.
  Node const foreign = Node::create(model, {});
  RoadNetwork const net = RoadNetwork::create(x.model, {});
  JournalScope const scope;
  expectRaises<tqk::messages::CannotCreateCrossModelAssociation>(
      [&] { x.r->setStartNode(foreign); });
  expectRaises<tqk::messages::CannotCreateCrossModelAssociation>(
      [&] { net->setGeoReference(GeoReference::create(model, {})); });
  // The geographic reference is created inside the second lambda, after the scope was opened, and
  // its creation runs one transaction. A count of exactly 1 therefore means that neither refused
  // setter opened one.
  std::size_t const creation = 1;
  EXPECT_EQ(count(Ev::TxBegin), creation);
  EXPECT_FALSE(x.r->hasStartNode());
  // Both sides are looked at, as a refusal that came too late could leave the foreign node listing
  // the road.
  EXPECT_FALSE(foreign->hasOutgoingRoads());
}

// --- Containment and plain references

TEST_F(Model, TheGeographicReferenceIsContainedByItsNetwork) {
  RoadNetwork const net = RoadNetwork::create(model, {});
  GeoReference const g = GeoReference::create(model, {});
  GeoReference const g2 = GeoReference::create(model, {});
  JournalScope const scope;
  net->setGeoReference(g);
  // The second call offers the child that is already contained and must not open a transaction.
  net->setGeoReference(g);
  EXPECT_EQ(count(Ev::TxBegin), 1u);
  EXPECT_EQ(g->container(), net);
  EXPECT_EQ(g->containmentFeature(), M().slot(235));

  // Replacing a contained child also has to clear the old child's container, or g would still name
  // a network that no longer holds it.
  net->setGeoReference(g2);
  EXPECT_FALSE(g->container());
  EXPECT_EQ(g2->container(), net);
  net->setGeoReference(GeoReference());
  EXPECT_FALSE(g2->container());
  EXPECT_FALSE(net->hasGeoReference());
}

TEST_F(Model, AnAbandonedChangeOfTheGeographicReferenceRestoresTheContainers) {
  RoadNetwork const net = RoadNetwork::create(model, {});
  GeoReference const g = GeoReference::create(model, {});
  GeoReference const g2 = GeoReference::create(model, {});
  net->setGeoReference(g);
  {
    // Bound to a name so that it lives until the end of the block; it ends there uncommitted and
    // takes the change with it.
    kelv::Transaction const abandoned = model->beginTransaction(false);
    net->setGeoReference(g2);
  }
  EXPECT_EQ(g->container(), net);
  EXPECT_FALSE(g2->container());
  // The static callback pointer has to be null again after the undo, since it is shared by the
  // elements of the whole program and would outlast this transaction.
  EXPECT_EQ(kelv::ElementImpl::m_callback, nullptr);
}

// A child that a containment takes leaves its old owner only when both hold it through one
// property (a move); under another property it only gets its new container, and both owners
// list it.
TEST_F(Model, AChildLeavesItsOldOwnerOnlyForAnOwnerOfTheSameProperty) {
  Road const r1 = Road::create(model, {});
  Road const r2 = Road::create(model, {});
  Node const n = Node::create(model, {});
  RoadNetwork const net1 = RoadNetwork::create(model, {});
  RoadNetwork const net2 = RoadNetwork::create(model, {});
  MarkingAggregated const a1 = MarkingAggregated::create(model, {});
  MarkingAggregated const a2 = MarkingAggregated::create(model, {});
  // One move of a child between two owners. The collections are references to those inside the
  // owners, so the owners must outlive the table, as the locals above do.
  struct Case {
    char const* what;
    kelv::ModelElement child;
    kelv::ModelElement from;
    kelv::ReferenceCollection const& fromCollection;
    kelv::ModelElement to;
    kelv::ReferenceCollection const& toCollection;
    bool leaves;
  };
  Case const cases[] = {
      {"two roads", RoadSegment::create(model, {}), r1, r1->getRoadSegments(), r2,
       r2->getRoadSegments(), true},
      {"two networks", Road::create(model, {}), net1, net1->getRoads(), net2, net2->getRoads(),
       true},
      {"two aggregates", MarkingSolid::create(model, {}), a1, a1->getMarkings(), a2,
       a2->getMarkings(), true},
      {"a road, then a node", RoadSegment::create(model, {}), r1, r1->getRoadSegments(), n,
       n->getRoadSegments(), false},
      {"a node, then a road", RoadSegment::create(model, {}), n, n->getRoadSegments(), r2,
       r2->getRoadSegments(), false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // Owners appear in several cases and keep what earlier ones left. In the last case the node
    // still lists the segment of the case before, so it starts with one entry and ends with two.
    Elements const before = entries(c.fromCollection);
    c.fromCollection.getGenericInterface()->genericAdd(c.child);
    // Checks the starting point: without this container the second addition would be no move.
    ASSERT_EQ(c.child.impl()->container(), c.from);
    c.toCollection.getGenericInterface()->genericAdd(c.child);
    // The child names its newest owner in each case; what differs is whether the old owner still
    // lists it.
    EXPECT_EQ(c.child.impl()->container(), c.to);
    EXPECT_EQ(c.child.impl()->containmentFeature(), c.toCollection.getCollectionProperty());
    Elements const kept = entries(c.toCollection);
    EXPECT_NE(std::find(kept.begin(), kept.end(), c.child), kept.end());
    // Builds the list expected of the old owner: what it held before this case, plus the child
    // where the two properties differ.
    Elements left = before;
    if (!c.leaves) {
      left.push_back(c.child);
    }
    EXPECT_EQ(entries(c.fromCollection), left);
  }
}

// A geographic reference lives in one network: another network that takes it takes it from the
// first, in the same transaction, and an abandoned transaction gives it back.
TEST_F(Model, AGeographicReferenceMovesBetweenNetworks) {
  RoadNetwork const n1 = RoadNetwork::create(model, {});
  RoadNetwork const n2 = RoadNetwork::create(model, {});
  GeoReference const g = GeoReference::create(model, {});
  n1->setGeoReference(g);
  {
    // The uncommitted transaction covers both networks, so its end must give g back to n1 as well
    // as take it from n2.
    kelv::Transaction const abandoned = model->beginTransaction(false);
    n2->setGeoReference(g);
  }
  EXPECT_EQ(n1->getGeoReference(), g);
  EXPECT_FALSE(n2->hasGeoReference());
  EXPECT_EQ(g->container(), n1);

  JournalScope const scope;
  n2->setGeoReference(g);
  EXPECT_EQ(count(Ev::TxBegin), 1u);
  EXPECT_FALSE(n1->hasGeoReference());
  EXPECT_EQ(n2->getGeoReference(), g);
  EXPECT_EQ(g->container(), n2);
  EXPECT_EQ((modified()), (std::vector<long>{1, 1})) << "both networks announce the change";

  // Destroying the former owner must not reach the reference, which n1 no longer contains.
  n1->destroy();
  EXPECT_TRUE(g);
  EXPECT_EQ(n2->getGeoReference(), g);
}

// A destroyed element is no value for a reference: each kind of setter refuses it before any
// transaction and keeps what it held; a null handle still clears.
TEST_F(Model, ReferenceSettersRefuseADestroyedElement) {
  Ends x;
  RoadNetwork const net = RoadNetwork::create(x.model, {});
  // Destroys the element but hands back a handle that still refers to it, which is the kind of
  // stale handle a caller could pass on.
  auto const destroyed = [](kelv::ModelElement const& e) {
    e.impl()->destroy();
    return e;
  };
  // Setters of different types are brought to one signature: set takes a general element and casts
  // it to the class its setter needs, and held answers the stored value as a general element.
  struct Case {
    char const* what;
    kelv::ModelElement live, dead;
    std::function<void(kelv::ModelElement const&)> set;
    std::function<kelv::ModelElement()> held;
  };
  Case const cases[] = {
      {"a reference with an opposite", x.a, destroyed(Node::create(x.model, {})),
       [&](kelv::ModelElement const& e) { x.r->setStartNode(as<Node>(e)); },
       [&] { return kelv::ModelElement(x.r->getStartNode()); }},
      {"a containment", GeoReference::create(x.model, {}),
       destroyed(GeoReference::create(x.model, {})),
       [&](kelv::ModelElement const& e) { net->setGeoReference(as<GeoReference>(e)); },
       [&] { return kelv::ModelElement(net->getGeoReference()); }},
      {"a plain reference", BackingStoreManager::create(x.model, {}),
       destroyed(BackingStoreManager::create(x.model, {})),
       [&](kelv::ModelElement const& e) { net->setBackStore(as<BackingStoreManager>(e)); },
       [&] { return kelv::ModelElement(net->getBackStore()); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // Stores a live element first, so that there is something the refused call could lose.
    c.set(c.live);
    // Taken before the refusal and compared afterwards, because a setter that kept the dead
    // element in a field or a list would raise the count.
    std::uint32_t const deadCount = c.dead.impl()->useCount();
    JournalScope const scope;
    expectRaises<tqk::messages::InvalidValue>([&] { c.set(c.dead); });
    EXPECT_EQ(count(Ev::TxBegin), 0u);
    EXPECT_EQ(c.held(), c.live);
    EXPECT_EQ(c.dead.impl()->useCount(), deadCount) << "nothing holds the destroyed element";
    EXPECT_FALSE(c.dead.impl()->container());
    c.set(kelv::ModelElement());
    // Looks at the implementation pointer, since a handle to an invalid element would also test
    // false and could be taken for a cleared reference.
    EXPECT_EQ(c.held().impl(), nullptr);
  }
  // The first case ended by clearing the start node, which must also have emptied the node's
  // sequence.
  EXPECT_EQ(entries(x.a->getOutgoingRoads()), Elements{});
}

// Sequences and maps ignore a destroyed element, as a null one: no bracket, no entry.
TEST_F(Model, CollectionsIgnoreADestroyedElement) {
  Road const road = Road::create(model, {});
  RoadNetwork const net = RoadNetwork::create(model, {});
  RoadSegment const segment = RoadSegment::create(model, {});
  Road const other = Road::create(model, {});
  // Both are destroyed before the scope is opened, so the journal holds nothing but the three
  // additions.
  segment->destroy();
  other->destroy();
  JournalScope const scope;
  road->getRoadSegmentsMutable().add(segment);
  // Inserting at a position is a separate way into the sequence and needs the same check as add.
  road->getRoadSegmentsMutable().insertAt(road->getRoadSegmentsMutable().begin(), segment);
  net->getRoads().getGenericInterface()->genericAdd(other);
  EXPECT_FALSE(road->hasRoadSegments());
  EXPECT_FALSE(net->hasRoads());
  EXPECT_FALSE(segment->container());
  EXPECT_EQ(count(Ev::BracketOpen), 0u);
}

// A destroyed element is no owner either: its reference and containment setters and its
// collections' additions refuse before any transaction or bracket, and the element offered
// stays as it was, so that no live element names or lists a dead one.
TEST_F(Model, ADestroyedOwnerRefusesEveryLink) {
  Road const road = Road::create(model, {});
  Node const node = Node::create(model, {});
  RoadNetwork const net = RoadNetwork::create(model, {});
  Node const live = Node::create(model, {});
  RoadSegment const segment = RoadSegment::create(model, {});
  GeoReference const geo = GeoReference::create(model, {});
  BackingStoreManager const store = BackingStoreManager::create(model, {});
  Road const filed = Road::create(model, {});
  // Gives the road an identifier to be filed under, so that a missing key cannot be the reason for
  // its refusal.
  filed->setID(3);
  // The change is what a caller would try on the dead owner; untouched looks at the owner and,
  // where the link would show there, at the element offered.
  struct Case {
    char const* what;
    std::function<void()> change;
    std::function<bool()> untouched;
  };
  Case const cases[] = {
      {"a road's start node", [&] { road->setStartNode(live); },
       [&] { return !road->hasStartNode() && !live->hasOutgoingRoads(); }},
      {"a network's geographic reference", [&] { net->setGeoReference(geo); },
       [&] { return !net->hasGeoReference() && !geo->container(); }},
      {"a network's backing store", [&] { net->setBackStore(store); },
       [&] { return !net->hasBackStore(); }},
      {"a segment added to a road", [&] { road->getRoadSegmentsMutable().add(segment); },
       [&] { return !road->hasRoadSegments() && !segment->container(); }},
      {"a segment inserted in a road",
       [&] {
         auto& segments = road->getRoadSegmentsMutable();
         segments.insertAt(segments.begin(), segment);
       },
       [&] { return !road->hasRoadSegments() && !segment->container(); }},
      {"a road added to a node's outgoing roads",
       [&] { node->getOutgoingRoads().getGenericInterface()->genericAdd(filed); },
       [&] { return !node->hasOutgoingRoads() && !filed->hasStartNode(); }},
      {"a road filed in a network",
       [&] { net->getRoads().getGenericInterface()->genericAdd(filed); },
       [&] { return !net->hasRoads() && !filed->container(); }},
  };
  // The owners die after the table is built. The lambdas hold references to the handles, so they
  // run against the destroyed elements while the offered ones stay alive.
  road->destroy();
  node->destroy();
  net->destroy();
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    JournalScope const scope;
    expectRaises<tqk::messages::InvalidValue>(c.change);
    EXPECT_EQ(count(Ev::TxBegin), 0u);
    // Collections work in brackets and setters in transactions, so both counts are needed to cover
    // the whole table.
    EXPECT_EQ(count(Ev::BracketOpen), 0u);
    EXPECT_TRUE(c.untouched());
  }
}

TEST_F(Model, ThePlainReferencesAreSetOnce) {
  RoadNetwork const net = RoadNetwork::create(model, {});
  BackingStoreManager const m = BackingStoreManager::create(model, {});
  JournalScope const scope;
  net->setBackStore(m);
  net->setBackStore(m);
  EXPECT_EQ(count(Ev::TxBegin), 1u);
  EXPECT_EQ(net->getBackStore(), m);
  // A plain reference does not own its target: the manager names no container although the network
  // refers to it.
  EXPECT_FALSE(m->container());
  net->setBackStore(BackingStoreManager());
  EXPECT_FALSE(net->hasBackStore());
}

// Covers three levels of the model in turn. The container follows from the addition itself,
// without a call on the child.
TEST_F(Model, AddingToAContainmentMakesTheOwnerTheContainer) {
  Road const road = Road::create(model, {});
  RoadSegment const segment = RoadSegment::create(model, {});
  LaneDriving const lane = LaneDriving::create(model, {});
  MapMatching const matching = MapMatching::create(model, {});
  Center const center = Center::create(model, {});
  road->getRoadSegmentsMutable().add(segment);
  segment->getLanesMutable().add(lane);
  matching->getCandidateCentersMutable().add(center);
  EXPECT_EQ(segment->container(), road);
  EXPECT_EQ(lane->container(), segment);
  EXPECT_EQ(center->container(), matching);
  // Besides its owner the child records the property that holds it; here that is the property in
  // slot 105.
  EXPECT_EQ(center->containmentFeature(), M().slot(105));
}

// --- Resolution of stored elements

TEST_F(Model, AStoredProxyIsReplacedByWhatItResolvesTo) {
  RoadNetwork const net = RoadNetwork::create(model, {});
  BackingStoreManager const m = BackingStoreManager::create(model, {});
  BackingStoreManager const proxy = BackingStoreManager::create(model, {});
  kelv::ProxyId const id{kelv::ElementId{u"", u"manager"}, {}};
  proxy->convertToProxy(id);
  net->setBackStore(proxy);
  // The answer is scripted after the proxy is stored, so the resolution has to happen in the
  // getter and not in the setter.
  model->scriptProxy(id, m);
  EXPECT_EQ(net->getBackStore(), m);
  EXPECT_EQ(net->getBackStore(), m);
  // The first read replaced the proxy in the field, so the second found the manager there and did
  // not ask the model again.
  EXPECT_EQ(model->resolveCount(id), 1u);
}

TEST_F(Model, AProxyThatResolvesToAnotherClassStaysInTheField) {
  RoadNetwork const net = RoadNetwork::create(model, {});
  BackingStoreManager const proxy = BackingStoreManager::create(model, {});
  kelv::ProxyId const id{kelv::ElementId{u"", u"not a manager"}, {}};
  proxy->convertToProxy(id);
  net->setBackStore(proxy);
  Node const node = Node::create(model, {});
  model->scriptProxy(id, node);
  // The model answers a node, which the field cannot hold. The getter then returns the proxy as
  // stored and does not fail or clear the field.
  EXPECT_EQ(net->getBackStore(), proxy);
}

TEST_F(Model, AnInvalidStoredElementIsKeptOnlyWhenItIsOfTheSameModel) {
  RoadNetwork const net = RoadNetwork::create(model, {});
  BackingStoreManager const own = BackingStoreManager::create(model, {});
  net->setBackStore(own);
  platform::probe::invalidate(own);
  EXPECT_EQ(net->getBackStore(), own);
  // The comparison alone does not say that an element came back, so the pointer is checked too:
  // the invalid manager is still handed out.
  EXPECT_TRUE(net->getBackStore().impl() != nullptr);

  kelv::Model const other = kelv::Model::create(u"other");
  BackingStoreManager const foreign = BackingStoreManager::create(other, {});
  // The basic setter stores the foreign manager without the checks of the ordinary setter, which
  // the test needs to bring the field into this state.
  net->basicSetBackStore(foreign);
  platform::probe::invalidate(foreign);
  EXPECT_EQ(net->getBackStore().impl(), nullptr);
  // Only the local handle is left, so the getter did not just hide the invalid manager but let go
  // of it.
  EXPECT_EQ(foreign->useCount(), 1u) << "the field released it";
}

// --- Keyed children

struct Network {
  ~Network() {
    release(a);
    release(b);
  }
  kelv::Model model = kelv::Model::create(u"network");
  RoadNetwork net = RoadNetwork::create(model, {});
  Road a = road(1);
  Road b = road(2);
  Node node = Node::create(model, {});
  GeoReference geo = GeoReference::create(model, {});

  Road road(unsigned long id) {
    Road const r = Road::create(model, {});
    // The identifier is set before the road is added, because the network files it under the one
    // it has at that moment.
    r->setID(id);
    net->getRoads().getGenericInterface()->genericAdd(r);
    return r;
  }
};

TEST_F(Model, ATakenIdentifierIsRefusedBeforeAnyTransaction) {
  Network x;
  JournalScope const scope;
  // Key 1 belongs to road a. The check comes first, so b keeps its identifier 2 and both entries
  // of the map stay as they are.
  expectRaises<tqk::messages::UniquenessConstraint>([&] { x.b->setID(1); });
  EXPECT_EQ(x.b->getID(), 2u);
  EXPECT_EQ(x.net->getRoads()[1], x.a);
  EXPECT_EQ(x.net->getRoads()[2], x.b);
  EXPECT_EQ(count(Ev::TxBegin), 0u);
}

TEST_F(Model, AFreeIdentifierRefilesTheChild) {
  Network x;
  JournalScope const scope;
  // The setter changes the identifier and the key in the map together: b is found under 5, no
  // longer under 2, and the map still holds two roads.
  x.b->setID(5);
  EXPECT_EQ(count(Ev::TxBegin), 1u);
  EXPECT_EQ(x.net->getRoads()[5], x.b);
  EXPECT_FALSE(x.net->getRoads()[2]);
  EXPECT_EQ(x.b->container(), x.net);
  EXPECT_EQ(x.net->getRoads().size(), 2u);
}

TEST_F(Model, AnInvalidOccupantDoesNotBlockItsKey) {
  Network x;
  // The invalid road still sits in the map under key 1, which the setter must treat as free.
  platform::probe::invalidate(x.a);
  std::uint32_t const held = x.a->useCount();
  x.b->setID(1);
  EXPECT_EQ(x.net->getRoads()[1], x.b);
  EXPECT_EQ(x.b->container(), x.net);
  // Two entries became one: b left key 2 and took the place of the invalid road under key 1.
  EXPECT_EQ(x.net->getRoads().size(), 1u);
  EXPECT_EQ(x.a->useCount(), held - 1) << "the map released the invalid road";
}

TEST_F(Model, NodesAndObjectsAreRefiledToo) {
  Network x;
  Node const n1 = Node::create(x.model, {});
  Node const n2 = Node::create(x.model, {});
  // The second node gets its identifier before it is added, so the map has 2 taken when the first
  // one asks for it.
  n2->setID(2);
  x.net->getNodes().getGenericInterface()->genericAdd(n1);
  x.net->getNodes().getGenericInterface()->genericAdd(n2);
  expectRaises<tqk::messages::UniquenessConstraint>([&] { n1->setID(2); });
  n1->setID(9);
  EXPECT_EQ(x.net->getNodes()[9], n1);

  // Objects are filed in a map of their own, and their setter goes through the same refusal and
  // the same refiling.
  Object const o1 = Object::create(x.model, {});
  Object const o2 = Object::create(x.model, {});
  o2->setID(4);
  x.net->getObjects().getGenericInterface()->genericAdd(o1);
  x.net->getObjects().getGenericInterface()->genericAdd(o2);
  expectRaises<tqk::messages::UniquenessConstraint>([&] { o1->setID(4); });
  o1->setID(3);
  EXPECT_EQ(x.net->getObjects()[3], o1);
}

TEST_F(Model, IdentifiersOutsideANetworkMapAreFree) {
  Network x;
  // This road has the identifier of x.a and lives in the same model, but no network files it, so
  // there is no map in which the two could collide.
  Road const loose = Road::create(x.model, {});
  loose->setID(1);
  EXPECT_EQ(loose->getID(), 1u);
  // Segments, lanes and markings that stand alone may share a number; the four below all take 7.
  RoadSegment const s1 = RoadSegment::create(model, {});
  RoadSegment const s2 = RoadSegment::create(model, {});
  s1->setID(7);
  s2->setID(7);
  LaneBase const lane = LaneBase::create(model, {});
  MarkingBase const marking = MarkingBase::create(model, {});
  lane->setID(7);
  marking->setID(7);
  EXPECT_EQ(s2->getID(), 7u);
}

TEST_F(Model, DestroyingAFiledRoadUnfilesIt) {
  Network x;
  // The handle x.a still exists, so it is the destruction itself that takes the road out of the
  // map.
  x.a->destroy();
  EXPECT_FALSE(x.net->getRoads()[1]);
  EXPECT_EQ(x.net->getRoads().size(), 1u);
}

TEST_F(Model, TheMapsResolveTheirProxiesUnlessTheModelHoldsResolution) {
  Network x;
  Road const target = Road::create(x.model, {});
  target->setID(8);
  Road const proxy = Road::create(x.model, {});
  kelv::ProxyId const id{kelv::ElementId{u"", u"road 8"}, {}};
  proxy->convertToProxy(id);
  // The proxy is filed and the road it stands for is not, so identifier 8 can be found only by
  // resolving the proxy.
  x.net->getRoads().getGenericInterface()->genericAdd(proxy);
  x.model->scriptProxy(id, target);
  {
    // While the hold lasts the look-up must leave the proxy alone, and so it finds nothing under
    // 8. When the block ends, the same look-up resolves it and answers the target.
    platform::probe::ResolutionHold const hold(x.model, 1);
    EXPECT_FALSE(x.net->getRoads()[8]);
  }
  EXPECT_EQ(x.net->getRoads()[8], target);
}

// --- Failures after the checks

// Each setter kind fails at every step after its checks; the transaction ends uncommitted and
// the values, both ends and the containers stay as they were.
TEST_F(Model, ASetterThatFailsLeavesTheContainersAsTheyWere) {
  struct Case {
    char const* what;
    std::function<void(Network&)> run;
  };
  // One example for each kind of setter: a plain value, a reference that the node mirrors, a
  // contained child and an identifier that is also a key.
  std::vector<Case> const cases = {
      {"scalar", [](Network& x) { x.a->setWeight(3.0); }},
      {"opposite", [](Network& x) { x.a->setStartNode(x.node); }},
      {"containment", [](Network& x) { x.net->setGeoReference(x.geo); }},
      {"identifier", [](Network& x) { x.a->setID(5); }},
  };
  for (auto const& c : cases) {
    for (Point const point : {Point::NotifyModifying, Point::InverseRemoveThis,
                              Point::InverseAddThis, Point::SetContainedByThis, Point::TxCommit}) {
      // Each pairing of a setter with a point starts from an untouched network, four setters times
      // five points.
      Network x;
      // Returns the number of commits, plus 100 if the setter threw. Exactly 100 thus means a
      // failure with nothing committed, 101 would be a failure after a commit, and less than 100
      // says that the fault did not strike.
      std::size_t const commits = [&] {
        JournalScope const scope;
        // The fault and the journal scope end with the lambda, so the checks after it run with
        // neither in place.
        ScopedFault const fault(point, 1);
        try {
          c.run(x);
        } catch (std::runtime_error const&) {
          return count(Ev::TxCommit) + 100;
        }
        return count(Ev::TxCommit);
      }();
      if (commits < 100) {
        continue;  // the point is not on this setter's way
      }
      SCOPED_TRACE(std::string(c.what) + " at " + platform::probe::name(point));
      EXPECT_EQ(commits, 100u) << "nothing committed";
      // The same list serves the four setters: each could disturb a few of these values, and the
      // others must hold in any case.
      EXPECT_EQ(x.a->container(), x.net);
      EXPECT_EQ(x.b->container(), x.net);
      EXPECT_FALSE(x.geo->container());
      EXPECT_EQ(x.a->getWeight(), 1.0);
      EXPECT_FALSE(x.a->hasStartNode());
      EXPECT_FALSE(x.node->hasOutgoingRoads());
      EXPECT_FALSE(x.net->hasGeoReference());
      EXPECT_EQ(x.a->getID(), 1u);
      EXPECT_EQ(x.net->getRoads()[1], x.a);
      // The failed identifier must not leave an entry under the new key, just as the old key must
      // still lead to a.
      EXPECT_FALSE(x.net->getRoads()[5]);
    }
  }
}

// What a world's state calls an element: its name among the world's, "?" for another one, "-"
// for none.
std::string nameAmong(kelv::ModelElement const& e,
                      std::initializer_list<std::pair<kelv::ModelElement, char const*>> named) {
  for (auto const& [element, name] : named) {
    if (e == element) {
      return name;
    }
  }
  // Reached when no name matched: a valid element is reported as "?", and a null or invalid one as
  // "-".
  return e ? "?" : "-";
}

// Two roads with one segment in the first, a node with a segment of its own, two networks with
// a geographic reference in the first, and what a move between them may change.
struct Moves {
  Moves() {
    r1->getRoadSegmentsMutable().add(s);
    node->getRoadSegments().getGenericInterface()->genericAdd(t);
    n1->setGeoReference(g);
  }
  kelv::Model model = kelv::Model::create(u"moves");
  Road r1 = Road::create(model, {});
  Road r2 = Road::create(model, {});
  RoadSegment s = RoadSegment::create(model, {});
  Node node = Node::create(model, {});
  RoadSegment t = RoadSegment::create(model, {});
  RoadNetwork n1 = RoadNetwork::create(model, {});
  RoadNetwork n2 = RoadNetwork::create(model, {});
  GeoReference g = GeoReference::create(model, {});

  // Replacing and ensuring by position belong to the sequence interface, so the general one is
  // cast down. The cast is to a reference and throws if the collection is no sequence.
  kelv::GenericSequenceInterface& nodeSegments() const {
    return dynamic_cast<kelv::GenericSequenceInterface&>(
        *node->getRoadSegments().getGenericInterface());
  }
  // Puts the world in one string, so that two states can be compared as a whole. The starting
  // state reads "r1 [1] r2 [0] node [1] s in r1 t in node n1 g n2 - g in n1".
  std::string state() const {
    auto const name = [&](kelv::ModelElement const& e) {
      return nameAmong(e, {{r1, "r1"}, {r2, "r2"}, {node, "node"}, {n1, "n1"}, {n2, "n2"}});
    };
    auto const segments = [](kelv::ReferenceCollection const& c) {
      return " [" + std::to_string(c.getAllValues().size()) + "]";
    };
    return "r1" + segments(r1->getRoadSegments()) + " r2" + segments(r2->getRoadSegments()) +
           " node" + segments(node->getRoadSegments()) + " s in " + name(s->container()) +
           " t in " + name(t->container()) + " n1 " + (n1->hasGeoReference() ? "g" : "-") + " n2 " +
           (n2->hasGeoReference() ? "g" : "-") + " g in " + name(g->container());
  }
};

// Sweeps the faults on each change's way twice: on its own (its transaction is abandoned), and
// inside a caller's transaction that catches the error and commits, so that only the change's
// own undo can put things back.
template <class World>
void sweepOnItsOwnAndInACallersTransaction(
    std::initializer_list<std::pair<char const*, std::function<void(World&)>>> changes,
    std::initializer_list<Point> points) {
  using Run = std::function<void(World&)>;
  for (auto const& [what, change] : changes) {
    for (bool const caller : {false, true}) {
      std::string const trace = std::string(what) + (caller ? " in a caller's transaction" : "");
      // In the caller's case the change is wrapped in a transaction of its own. The capture names
      // change anew because it is a structured binding; the lambda refers to it and runs within
      // the same round of the loop.
      Run const run = !caller ? change : [&change = change](World& x) {
        kelv::Transaction tx = x.model->beginTransaction(false);
        try {
          change(x);
        } catch (...) {
          // Committing after the error is the point of this variant: an abandoned outer
          // transaction would put everything back and hide an undo that the change itself had
          // missed.
          tx.commit({});
          // The error is passed on, so that the sweep still sees that the change failed.
          throw;
        }
        tx.commit({});
      };
      // The preparation step is empty because the constructors of the worlds already build the
      // starting state.
      collections_test::sweepFaults<World>(
          trace.c_str(), points, [](World&) {}, run);
    }
  }
}

// A move that fails at any step leaves both owners and the child as they were: abandoned, and
// inside a caller's transaction that catches the error and commits.
TEST_F(Model, AMoveThatFailsLeavesBothOwnersAsTheyWere) {
  // The first two moves take a child between owners of the same class. The last two bring a road's
  // segment to the front of a node's list, where t already stands, so that segment's place is at
  // stake as well.
  sweepOnItsOwnAndInACallersTransaction<Moves>(
      {
          {"a segment to another road", [](Moves& x) { x.r2->getRoadSegmentsMutable().add(x.s); }},
          {"a geographic reference to another network",
           [](Moves& x) { x.n2->setGeoReference(x.g); }},
          {"a road's segment in place of a node's",
           [](Moves& x) { x.nodeSegments().genericReplace(x.s, 0); }},
          {"a road's segment ensured at a node's front",
           [](Moves& x) { x.nodeSegments().genericEnsureAt(x.s, 0); }},
      },
      {Point::NotifyModifying, Point::Modifying, Point::InverseRemoveThis,
       Point::SetContainedByThis, Point::BasicSetContainer});
}

// A node with three roads leaving it, another with one, and a network filing two roads by
// their identifiers: what a setter with another end may change, and where.
struct OtherEnds {
  OtherEnds() {
    for (Road const& road : {x, r, y}) {
      road->setStartNode(a);
    }
    z->setStartNode(b);
    k1->setID(1);
    k2->setID(2);
    net->getRoads().getGenericInterface()->genericAdd(k1);
    net->getRoads().getGenericInterface()->genericAdd(k2);
  }
  ~OtherEnds() {
    // These four roads were given start nodes and have to drop them. The roads k1 and k2 get no
    // node here and need no release.
    for (Road const& road : {x, r, y, z}) {
      release(road);
    }
  }
  kelv::Model model = kelv::Model::create(u"other ends");
  Node a = Node::create(model, {});
  Node b = Node::create(model, {});
  Road x = Road::create(model, {});
  Road r = Road::create(model, {});
  Road y = Road::create(model, {});
  Road z = Road::create(model, {});
  RoadNetwork net = RoadNetwork::create(model, {});
  Road k1 = Road::create(model, {});
  Road k2 = Road::create(model, {});

  // Unlike a count, the lists name their entries in order, so a road put back in the wrong place
  // changes the string. With the keys in ascending order the start reads "r from a a [ x r y ] b [
  // z ] net { 1:k1 2:k2 } k2 2 in net".
  std::string state() const {
    auto const name = [&](kelv::ModelElement const& e) {
      return nameAmong(e, {{a, "a"},
                           {b, "b"},
                           {x, "x"},
                           {r, "r"},
                           {y, "y"},
                           {z, "z"},
                           {k1, "k1"},
                           {k2, "k2"},
                           {net, "net"}});
    };
    auto const list = [&](kelv::ReferenceCollection const& c) {
      std::string names = " [";
      for (kelv::ModelElement const& e : c.getAllValues()) {
        names += ' ';
        names += name(e);
      }
      return names + " ]";
    };
    std::string filed;
    // Looks each road up again by its key, so the string shows what the map answers and not just
    // which keys it has.
    for (auto const& key : net->getRoads().getAllKeys()) {
      unsigned long const id = key.getValue<unsigned long>();
      filed += " " + std::to_string(id) + ":" + name(net->getRoads()[id]);
    }
    return "r from " + name(r->getStartNode()) + " a" + list(a->getOutgoingRoads()) + " b" +
           list(b->getOutgoingRoads()) + " net {" + filed + " } k2 " + std::to_string(k2->getID()) +
           " in " + name(k2->container());
  }
};

// A setter that fails at any step leaves both its old and its new other end as they were, and
// the element in its old place there: abandoned, and inside a caller's transaction that catches
// the error and commits.
TEST_F(Model, ASetterThatFailsLeavesItsOtherEndsAsTheyWere) {
  // The first change touches two nodes, the second only the old one, and the third moves k2 from
  // key 2 to key 5, where both the key and the identifier must return to 2 after a failure.
  sweepOnItsOwnAndInACallersTransaction<OtherEnds>(
      {
          {"a start node to another node", [](OtherEnds& w) { w.r->setStartNode(w.b); }},
          {"a start node cleared", [](OtherEnds& w) { w.r->setStartNode(Node()); }},
          {"an identifier refiled in the network", [](OtherEnds& w) { w.k2->setID(5); }},
      },
      {Point::NotifyModifying, Point::Modifying, Point::InverseRemoveThis, Point::InverseAddThis});
}

}  // namespace
