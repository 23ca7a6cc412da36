// Builders of the model classes: values and child builders taken through setOrAdd, creation
// with the children depth first in one orchestration, createInto, and failed creations that
// leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/uuid/uuid_io.hpp>
#include <optional>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <roadnetwork/model.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <sstream>
#include <string>
#include <tq/kelv/builder.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/model_impl.hpp>
#include <utility>

#include "../runtime/allocation_probe.hpp"
#include "support.hpp"

namespace {

using namespace model_test;

using BuilderPtr = std::unique_ptr<kelv::ModelElement::Builder>;

// Boxes a C++ value as the framework's value for the property. The branch is picked at compile
// time from T, so the others are not instantiated for it; enumerations are boxed under the
// property's own type and are tested for before the primitive case takes whatever is left.
template <class T>
kelv::Value value(kelv::meta::Property const& property, T const& v) {
  if constexpr (roadnetwork::runtime::ElementHandle<T>) {
    return kelv::Value::createElementValue(property, v);
  } else if constexpr (roadnetwork::runtime::ModelEnum<T>) {
    return roadnetwork::runtime::detail::box<T>(property->getType(), v);
  } else {
    return kelv::Value::createPrimitiveValue(property, v);
  }
}

// A value of the property's type that carries no payload.
kelv::Value empty(kelv::meta::Property const& property) {
  // Leads to three different outcomes below: an enumeration given this reads as 0, a reference
  // links nothing, and a containment refuses it.
  kelv::Value v;
  v.meta.type = property->getType();
  v.meta.flags = kelv::VALUE_SINGLE;
  return v;
}

std::vector<double> values(kelv::PrimitiveSequence<double> const& s) {
  return {s.begin(), s.end()};
}

template <class B>
BuilderPtr owned(std::unique_ptr<B> b) {
  return BuilderPtr(std::move(b));
}

// Drops the references between roads and nodes, and between segments and segment nodes,
// that would keep each other alive once the test lets go of them.
void breakCycles(kelv::Model const& model) {
  for (kelv::ModelElement const& e : model->getElements()) {
    kelv::meta::Class const& c = e.impl()->getMetaClass();
    if (c == Road::metaClass()) {
      as<Road>(e)->basicSetStartNode(Node());
      as<Road>(e)->basicSetEndNode(Node());
    } else if (c == RoadSegment::metaClass()) {
      as<RoadSegment>(e)->basicSetStartNode(RoadSegmentNode());
      as<RoadSegment>(e)->basicSetEndNode(RoadSegmentNode());
    }
  }
}

// Two models, so that a test can reach across from one to the other, and the cleanup after it. The
// destructor's body runs before the members are released, so both models are still there when
// breakCycles() walks their elements.
struct World {
  World() { (void)M(); }
  ~World() {
    breakCycles(model);
    breakCycles(other);
  }
  kelv::Model model = kelv::Model::create(u"builders");
  kelv::Model other = kelv::Model::create(u"other");
};

class Builders : public ::testing::Test, public World {};

// Runs `attempt` alone, or inside a transaction of the caller that commits after it whatever
// happened: then no rollback undoes a failure. Returns what `attempt` returns.
template <class F>
bool runEnclosedOrNot(kelv::Model const& model, bool enclosed, F&& attempt) {
  std::optional<kelv::Transaction> tx;
  if (enclosed) {
    tx.emplace(model->beginTransaction(false));
  }
  // The attempt has to catch its own exceptions and answer with a result. One that escaped would
  // skip the commit below, and the caller's transaction would end uncommitted.
  bool const failed = std::forward<F>(attempt)();
  if (tx) {
    tx->commit({});
  }
  return failed;
}

// --- Every class

TEST_F(Builders, EveryClassHasABuilderWithMaskOfNPlusOneBitsThatMakesDefaults) {
  // The two tables are read by one index, so row i of both must be the same class. The fatal size
  // check comes before the loop because a shorter class table would be read past its end.
  auto const& classes = model_expected::classRows();
  auto const& rows = model_expected::builderRows();
  ASSERT_EQ(rows.size(), classes.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    BuilderPtr const b = rows[i].factory(model);
    // One bit more than the class has properties. The fixed numbers at the end check this without
    // the table: Road's 12 bits stand for 11 properties, and LaneFactory's single bit for none.
    EXPECT_EQ(b->getSetMask().size(), classes[i].propertyCount + 1);
    EXPECT_EQ(b->getSetMask().count(), 0u);
    EXPECT_EQ(b->getMetaClass(), classes[i].metaClass());
    EXPECT_EQ(b->getModel(), model);
    kelv::ModelElement const e = b->create({});
    ASSERT_TRUE(e);
    EXPECT_EQ(e.impl()->getMetaClass(), classes[i].metaClass());
    // The builder must be detached from the orchestration of its creation once create() returns; a
    // pointer left here would outlive the object it points to.
    EXPECT_EQ(b->getOrchestration(), nullptr);
    for (auto const& p : model_expected::propertyRows()) {
      if (std::string(p.cls) == rows[i].name) {
        EXPECT_TRUE(p.fresh(e)) << p.name;
      }
    }
  }
  EXPECT_EQ(Road::Builder(model).getSetMask().size(), 12u);
  EXPECT_EQ(RoadNetwork::Builder(model).getSetMask().size(), 8u);
  EXPECT_EQ(MapMatching::Builder(model).getSetMask().size(), 15u);
  EXPECT_EQ(LaneFactory::Builder().getSetMask().size(), 1u);
}

TEST_F(Builders, EmptyBuildersGiveTheDefaults) {
  Road const r = as<Road>(Road::Builder(model).create({}));
  EXPECT_EQ(r->getWeight(), 1.0);
  EXPECT_EQ(r->getDirection(), DirectionOfTravel::Both);
  EXPECT_FALSE(r->hasStartNode());
  EXPECT_FALSE(r->hasRoadSegments());
  MapMatching const mm = as<MapMatching>(MapMatching::Builder(model).create({}));
  EXPECT_TRUE(mm->getDoTrimming());
  EXPECT_TRUE(mm->getDoBridging());
  EXPECT_EQ(mm->getTrimThreshold(), 1u);
  EXPECT_FALSE(mm->getOutputDistances());
  Object const o = as<Object>(Object::Builder(model).create({}));
  EXPECT_EQ(o->getType(), ObjectType::Unknown);
  EXPECT_EQ(o->getLength(), 4.7);
  RoadNetwork const n = as<RoadNetwork>(RoadNetwork::Builder(model).create({}));
  EXPECT_EQ(n->getAxesOrientation(), AxesOrientationType::ISO8855);
  EXPECT_FALSE(n->hasGeoReference());
  // The uuid given is the element's.
  uuids::uuid const id = kelv::ElementImpl::generateNewUuid();
  EXPECT_EQ(Node::Builder(model).create(id).impl()->getUuid(), id);
}

// --- setOrAdd

TEST_F(Builders, SequenceValuesAreAppendedOneByOne) {
  Road::Builder b(model);
  b.setOrAdd(M().p_Road_CentersX, value(M().p_Road_CentersX, 1.0));
  b.setOrAdd(M().p_Road_CentersX, value(M().p_Road_CentersX, 2.0));
  EXPECT_TRUE(b.getSetMask().test(6));
  // Bits count properties, not values: two values for CentersX set bit 6 once.
  EXPECT_EQ(b.getSetMask().count(), 1u);
  Road const r = as<Road>(b.create({}));
  EXPECT_EQ(values(r->getCentersX()), (std::vector<double>{1.0, 2.0}));
  EXPECT_FALSE(r->hasCentersY());
}

TEST_F(Builders, RefusedValuesSetNoBitAndKeepEarlierValues) {
  // A whole sequence packed into one value, built by hand. The payload is untyped, so the deleter
  // and the cloner carry the vector's type, and the value frees the vector through the deleter.
  kelv::Value whole;
  whole.meta.type = kelv::meta::StandardTypes::realMeta;
  whole.meta.flags = kelv::VALUE_SEQUENCE;
  whole.meta.setUnmanaged();
  whole.data = new std::vector<double>{1.0, 2.0};
  whole.deleter = &kelv::Value::genericDeleter<std::vector<double>>;
  whole.cloner = &kelv::Value::genericCloner<std::vector<double>>;

  Road::Builder r(model);
  r.setOrAdd(M().p_Road_CentersX, value(M().p_Road_CentersX, 5.0));
  expectRaises<tqk::messages::CannotCastIncompatibleTypes>(
      [&] { r.setOrAdd(M().p_Road_CentersY, whole); });
  // CentersX already holds 5.0 and CentersY nothing, so the refusal is tried on a marked and on an
  // unmarked property. A sequence is filled element by element and refuses a vector in one value;
  // afterwards one bit and the one value 5.0 must be left.
  expectRaises<tqk::messages::CannotCastIncompatibleTypes>(
      [&] { r.setOrAdd(M().p_Road_CentersX, whole); });
  expectRaises<tqk::messages::CannotCastIncompatibleTypes>(
      [&] { r.setOrAdd(M().p_Road_Weight, value(M().p_Road_Name, std::u16string(u"x"))); });
  EXPECT_EQ(r.getSetMask().count(), 1u);
  EXPECT_EQ(values(as<Road>(r.create({}))->getCentersX()), (std::vector<double>{5.0}));

  RoadNetwork::Builder n(model);
  Node const node = Node::create(model, {});
  expectRaises<tqk::messages::CannotCastIncompatibleTypes>(
      [&] { n.setOrAdd(M().p_RoadNetwork_BackStore, value(M().p_Road_StartNode, node)); });
  EXPECT_EQ(n.getSetMask().count(), 0u);
}

TEST_F(Builders, WhatNoLevelTakesReachesTheBaseAndTheChildStaysWithTheCaller) {
  RoadNetwork::Builder n(model);
  // Held as a pointer to the base builder because setOrAdd takes the child by reference to that
  // pointer: it is emptied when the child is accepted and left alone when it is refused. The raw
  // address kept next proves that it is still the same builder.
  BuilderPtr node = std::make_unique<Node::Builder>(model);
  auto* const raw = node.get();
  expectRaises<tqk::messages::InvalidValue>([&] { n.setOrAdd(M().p_RoadNetwork_Roads, node); });
  EXPECT_EQ(node.get(), raw);
  // A containment given by value, a child for an attribute or a reference, a null child,
  // another class's property: the same.
  expectRaises<tqk::messages::InvalidValue>(
      [&] { n.setOrAdd(M().p_RoadNetwork_Roads, empty(M().p_RoadNetwork_Roads)); });
  expectRaises<tqk::messages::InvalidValue>(
      [&] { n.setOrAdd(M().p_RoadNetwork_AxesOrientation, node); });
  expectRaises<tqk::messages::InvalidValue>([&] { n.setOrAdd(M().p_RoadNetwork_BackStore, node); });
  BuilderPtr none;
  expectRaises<tqk::messages::InvalidValue>([&] { n.setOrAdd(M().p_RoadNetwork_Nodes, none); });
  expectRaises<tqk::messages::InvalidValue>(
      [&] { n.setOrAdd(M().p_Road_Weight, value(M().p_Road_Weight, 2.0)); });
  EXPECT_EQ(node.get(), raw);
  EXPECT_EQ(n.getSetMask().count(), 0u);
  // The builder refused three times above is still usable, and is taken by the property that fits:
  // the pointer is emptied and bit 4 is set.
  n.setOrAdd(M().p_RoadNetwork_Nodes, node);
  EXPECT_EQ(node, nullptr);
  EXPECT_TRUE(n.getSetMask().test(4));
}

TEST_F(Builders, SubclassBuildersTakeParentPropertiesAtTheParentsNumbers) {
  RoadSegment::Builder s(model);
  BuilderPtr lane = std::make_unique<LaneBicycle::Builder>();
  // The lane builder has no model yet. Its mask runs across the class chain: ID of LaneBase is bit
  // 1 and Width of LaneKnown is bit 5. A subclass must not shift these numbers, because the code
  // of the parent levels goes by them.
  lane->setOrAdd(M().p_LaneBase_ID, value(M().p_LaneBase_ID, 4UL));
  lane->setOrAdd(M().p_LaneKnown_Width, value(M().p_LaneKnown_Width, 2.5));
  EXPECT_TRUE(lane->getSetMask().test(1));
  EXPECT_TRUE(lane->getSetMask().test(5));
  EXPECT_EQ(lane->getSetMask().size(), 9u);
  s.setOrAdd(M().p_RoadSegment_Lanes, lane);
  EXPECT_EQ(lane, nullptr);
  BuilderPtr marking = std::make_unique<MarkingDashed::Builder>(model);
  marking->setOrAdd(M().p_MarkingWithDashes_Space, value(M().p_MarkingWithDashes_Space, 7.0));
  s.setOrAdd(M().p_RoadSegment_LaneMarkings, marking);
  // A marking is no lane.
  BuilderPtr wrong = std::make_unique<MarkingSolid::Builder>(model);
  // Here the refusal depends on the child's class, not on the kind of property: a marking goes
  // into LaneMarkings but not into Lanes, and the caller keeps it.
  expectRaises<tqk::messages::InvalidValue>([&] { s.setOrAdd(M().p_RoadSegment_Lanes, wrong); });
  EXPECT_NE(wrong, nullptr);

  RoadSegment const seg = as<RoadSegment>(s.create({}));
  ASSERT_EQ(seg->getLanes().size(), 1u);
  kelv::ModelElement const l = entries(seg->getLanes())[0];
  EXPECT_EQ(l.impl()->getMetaClass(), LaneBicycle::metaClass());
  EXPECT_EQ(as<LaneBicycle>(l)->getID(), 4u);
  EXPECT_EQ(as<LaneBicycle>(l)->getWidth(), 2.5);
  // Not set by the test: the concrete lane class supplies it. The marking's length of 3.0 below is
  // such a default too.
  EXPECT_EQ(as<LaneBicycle>(l)->getType(), LaneType::Bicycle);
  EXPECT_EQ(l.impl()->getModel(), model);  // bound to the orchestration's model
  kelv::ModelElement const mk = entries(seg->getLaneMarkings())[0];
  EXPECT_EQ(as<MarkingDashed>(mk)->getSpace(), 7.0);
  EXPECT_EQ(as<MarkingDashed>(mk)->getLength(), 3.0);
}

TEST_F(Builders, ASecondSingleChildReplacesTheFirst) {
  RoadNetwork::Builder n(model);
  // Each round hands over its own builder, and the second pushes the first one out. The growth of
  // the model shows it: the network and one reference make 2, where a first reference still
  // created would make 3.
  for (double latitude : {1.0, 2.0}) {
    BuilderPtr g = std::make_unique<GeoReference::Builder>(model);
    g->setOrAdd(M().p_GeoReference_LatitudeOrigin,
                value(M().p_GeoReference_LatitudeOrigin, latitude));
    n.setOrAdd(M().p_RoadNetwork_GeoReference, g);
    EXPECT_EQ(g, nullptr);
  }
  std::size_t const before = model->size();
  RoadNetwork const net = as<RoadNetwork>(n.create({}));
  EXPECT_EQ(model->size(), before + 2);
  ASSERT_TRUE(net->hasGeoReference());
  EXPECT_EQ(net->getGeoReference()->getLatitudeOrigin(), 2.0);
  EXPECT_EQ(net->getGeoReference()->container(), net);
}

TEST_F(Builders, TypedOperationsAloneMarkNothing) {
  Road::Builder b(model);
  // The typed operations store a value but do not mark its property, and an unmarked property
  // reads and is created as its default: weight 5.0 is stored, 1.0 comes out.
  b.getLevel().doSetWeight(5.0);
  b.getLevel().doAddCentersX({1.0, 2.0});
  EXPECT_EQ(b.getLevel().getWeight(), 1.0);
  Road const r1 = as<Road>(b.create({}));
  EXPECT_EQ(r1->getWeight(), 1.0);
  EXPECT_FALSE(r1->hasCentersX());
  b.setOrAdd(M().p_Road_Weight, value(M().p_Road_Weight, 3.0));
  // The weight is marked by now, so this typed value counts and replaces 3.0. Likewise the next
  // setOrAdd marks CentersX and appends 3.0 to the 1.0 and 2.0 stored unmarked before, so all
  // three reach the road.
  b.getLevel().doSetWeight(4.0);
  b.setOrAdd(M().p_Road_CentersX, value(M().p_Road_CentersX, 3.0));
  Road const r2 = as<Road>(b.create({}));
  EXPECT_EQ(r2->getWeight(), 4.0);
  EXPECT_EQ(values(r2->getCentersX()), (std::vector<double>{1.0, 2.0, 3.0}));
  b.getLevel().doClearCentersX();
  EXPECT_FALSE(as<Road>(b.create({}))->hasCentersX());
  // A lane kind's level leads to its parents'.
  LaneBicycle::Builder lane(model);
  // Two steps up from LaneBicycle lead to LaneBase, where ID is kept. The unmarked 9 is
  // overwritten by the 3 that comes through setOrAdd, as ID is a single value.
  lane.getLevel().parentLevel().parentLevel().doSetID(9);
  lane.setOrAdd(M().p_LaneBase_ID, value(M().p_LaneBase_ID, 3UL));
  EXPECT_EQ(lane.getLevel().parentLevel().parentLevel().getID(), 3u);
}

TEST_F(Builders, EnumerationValuesWithoutPayloadReadAsZero) {
  Road::Builder b(model);
  b.setOrAdd(M().p_Road_Direction, empty(M().p_Road_Direction));
  EXPECT_EQ(static_cast<int>(as<Road>(b.create({}))->getDirection()), 0);
  // A builder can be used again after create(), and a new single value takes the place of the old
  // one.
  b.setOrAdd(M().p_Road_Direction, value(M().p_Road_Direction, DirectionOfTravel::Backward));
  EXPECT_EQ(as<Road>(b.create({}))->getDirection(), DirectionOfTravel::Backward);
}

// --- Creation

TEST_F(Builders, ReadOnlyValuesReachTheElement) {
  GeoReference::Builder g(model);
  g.setOrAdd(M().p_GeoReference_LatitudeOrigin, value(M().p_GeoReference_LatitudeOrigin, 48.5));
  EXPECT_EQ(as<GeoReference>(g.create({}))->getLatitudeOrigin(), 48.5);
  Node::Builder n(model);
  n.setOrAdd(M().p_Node_PositionX, value(M().p_Node_PositionX, 3.25));
  EXPECT_EQ(as<Node>(n.create({}))->getPositionX(), 3.25);
  RoadSegment::Builder s(model);
  s.setOrAdd(M().p_RoadSegment_Headings, value(M().p_RoadSegment_Headings, 0.5));
  // The same number twice: a sequence of doubles keeps duplicates, unlike the reference collection
  // in ReferencesLinkBothEnds, which holds a road once.
  s.setOrAdd(M().p_RoadSegment_Headings, value(M().p_RoadSegment_Headings, 0.5));
  EXPECT_EQ(values(as<RoadSegment>(s.create({}))->getHeadings()), (std::vector<double>{0.5, 0.5}));
}

// The classes of the elements announced, in order.
std::vector<std::string> createdClasses() {
  std::vector<std::string> out;
  for (auto const& event : journal().events()) {
    if (event.kind == Ev::Created) {
      // The subject is read as an element only for events of this kind. It is followed through a
      // plain pointer, so the elements must still be alive when this is called; the test holds the
      // network that contains them.
      auto const* e = static_cast<kelv::ModelElement::Impl const*>(event.subject);
      // The 20 characters cut off are "driving.roadnetwork.", so driving.roadnetwork.Road becomes
      // Road.
      out.push_back(std::string(e->getMetaClass()->getQualifiedNameText()).substr(20));
    }
  }
  return out;
}

// Makes a child builder without a model; it is bound to the model of its parent's orchestration at
// creation. The typed pointer is converted to the base pointer on return, as setOrAdd needs it.
template <class B>
BuilderPtr withID(kelv::meta::Property const& id, unsigned long v) {
  auto b = std::make_unique<B>();
  b->setOrAdd(id, value(id, v));
  return b;
}

TEST_F(Builders, ChildrenComeDepthFirstInTheClassesOrder) {
  RoadNetwork::Builder n(model);
  BuilderPtr o = withID<Object::Builder>(M().p_Object_ID, 1);
  // The children are given in the order objects, nodes, roads, reference, and inside the road the
  // segment node comes before the segment. The expected order differs in both places, which shows
  // that the class decides and not the caller.
  n.setOrAdd(M().p_RoadNetwork_Objects, o);
  BuilderPtr node = withID<Node::Builder>(M().p_Node_ID, 1);
  n.setOrAdd(M().p_RoadNetwork_Nodes, node);
  auto road = std::make_unique<Road::Builder>();
  BuilderPtr sn = withID<RoadSegmentNode::Builder>(M().p_RoadSegmentNode_ID, 1);
  road->setOrAdd(M().p_Road_RoadSegmentNodes, sn);
  BuilderPtr seg = withID<RoadSegment::Builder>(M().p_RoadSegment_ID, 1);
  BuilderPtr lane = std::make_unique<LaneDriving::Builder>();
  seg->setOrAdd(M().p_RoadSegment_Lanes, lane);
  road->setOrAdd(M().p_Road_RoadSegments, seg);
  // setOrAdd needs an lvalue of the base pointer type, so the typed pointer is moved into one
  // first.
  BuilderPtr r = std::move(road);
  n.setOrAdd(M().p_RoadNetwork_Roads, r);
  BuilderPtr g = std::make_unique<GeoReference::Builder>();
  n.setOrAdd(M().p_RoadNetwork_GeoReference, g);

  JournalScope const scope;
  RoadNetwork const net = as<RoadNetwork>(n.create({}));
  EXPECT_EQ(createdClasses(),
            (std::vector<std::string>{"RoadNetwork", "GeoReference", "Road", "RoadSegment",
                                      "LaneDriving", "RoadSegmentNode", "Node", "Object"}));
  EXPECT_EQ(journal().count(Ev::TxCommit), 1u);
  // The maps are indexed by identifier. The road was given none and is filed under 0; the node and
  // the object were given 1.
  Road const created = net->getRoads()[0];
  ASSERT_TRUE(created);
  EXPECT_EQ(created->container(), net);
  EXPECT_EQ(created->getRoadSegments().size(), 1u);
  EXPECT_EQ(created->getRoadSegmentNodes().size(), 1u);
  EXPECT_TRUE(net->getNodes()[1]);
  EXPECT_TRUE(net->getObjects()[1]);
}

TEST_F(Builders, ReferencesLinkBothEnds) {
  Node const a = Node::create(model, {});
  Road const r = Road::create(model, {});
  Node::Builder n(model);
  // The road is given twice and appears once. Setting the node's side also sets the road's start
  // node, and further down the road's end node adds the road to the node's incoming roads.
  n.setOrAdd(M().p_Node_OutgoingRoads, value(M().p_Node_OutgoingRoads, r));
  n.setOrAdd(M().p_Node_OutgoingRoads, value(M().p_Node_OutgoingRoads, r));
  n.setOrAdd(M().p_Node_IncomingRoads, empty(M().p_Node_IncomingRoads));
  Node const made = as<Node>(n.create({}));
  EXPECT_EQ(entries(made->getOutgoingRoads()), Elements{r});
  EXPECT_FALSE(made->hasIncomingRoads());
  EXPECT_EQ(r->getStartNode(), made);

  Road::Builder b(model);
  b.setOrAdd(M().p_Road_StartNode, empty(M().p_Road_StartNode));
  b.setOrAdd(M().p_Road_EndNode, value(M().p_Road_EndNode, a));
  EXPECT_TRUE(b.getSetMask().test(8));
  Road const r2 = as<Road>(b.create({}));
  EXPECT_FALSE(r2->hasStartNode());
  EXPECT_EQ(r2->getEndNode(), a);
  EXPECT_EQ(entries(a->getIncomingRoads()), Elements{r2});
}

// With the flag set, only the builder's own element is made: the model grows by 1, no creation is
// announced, and the road given as a child is left out.
TEST_F(Builders, SuppressedNotificationMakesTheElementAlone) {
  RoadNetwork::Builder n(model);
  BuilderPtr r = withID<Road::Builder>(M().p_Road_ID, 1);
  n.setOrAdd(M().p_RoadNetwork_Roads, r);
  std::size_t const before = model->size();
  JournalScope const scope;
  RoadNetwork const net = as<RoadNetwork>(n.doCreate(true, {}));
  EXPECT_TRUE(net);
  EXPECT_EQ(model->size(), before + 1);
  EXPECT_EQ(journal().count(Ev::Created), 0u);
  EXPECT_FALSE(net->hasRoads());
}

TEST_F(Builders, AnOrchestrationYieldsTheElementItMadeForABuilder) {
  Road::Builder b(model);
  kelv::ModelElement first, second;
  {
    // While an orchestration is open, a builder stands for one element: the second create() finds
    // the one filed for this builder and returns it. The builder points to this local object, so
    // the pointer must be null again once the block has ended.
    kelv::ModelElement::Builder::Orchestrator orchestration(&b);
    EXPECT_EQ(b.getOrchestration(), &orchestration);
    first = b.create({});
    second = b.create({});
    EXPECT_EQ(orchestration.getCreatedElement(&b), first);
    orchestration.commit();
  }
  EXPECT_EQ(first, second);
  EXPECT_TRUE(first);
  EXPECT_EQ(b.getOrchestration(), nullptr);
  // Outside it, a new one each time.
  EXPECT_NE(b.create({}), first);
  // One that is no longer valid is made anew.
  kelv::ModelElement::Builder::Orchestrator orchestration(&b);
  kelv::ModelElement const third = b.create({});
  // The orchestration has this element filed for the builder, so create() has to test whether it
  // is still valid before handing it out again.
  third.impl()->destroy();
  EXPECT_NE(b.create({}), third);
}

TEST_F(Builders, ABuilderWithoutModelCannotCreate) {
  Road::Builder b;
  expectRaises<tqk::messages::CannotCreateWithoutModel>([&] { b.create({}); });
  // A failed create() has to leave the builder fit for use, since the same one succeeds once it
  // has a model.
  EXPECT_EQ(b.getOrchestration(), nullptr);
  b.setModel(model);
  EXPECT_TRUE(b.create({}));
}

// What a model holds, element by element, with the ends and containers that a failed
// creation could leave changed.
std::string state(kelv::Model const& model) {
  // Turns the model into text, so that one string comparison covers it before and after a failure.
  // Elements come in the model's order and a node's roads in theirs, so a road that returned to
  // the wrong place changes the text, just as a lost one does.
  std::ostringstream out;
  auto const id = [](kelv::ModelElement const& e) {
    // A handle that is empty or whose element was destroyed tests false and is written as a dash.
    // Eight characters of the uuid are enough to tell the elements of a small test apart.
    return e ? uuids::to_string(e.impl()->getUuid()).substr(0, 8) : std::string("-");
  };
  for (kelv::ModelElement const& e : model->getElements()) {
    kelv::meta::Class const& c = e.impl()->getMetaClass();
    out << c->getQualifiedNameText() << ' ' << id(e) << (e ? "" : " invalid") << " in "
        << id(e.impl()->container());
    if (c == Node::metaClass()) {
      for (auto const& x : entries(as<Node>(e)->getOutgoingRoads())) {
        out << " out " << id(x);
      }
      for (auto const& x : entries(as<Node>(e)->getIncomingRoads())) {
        out << " in " << id(x);
      }
    } else if (c == Road::metaClass()) {
      out << " from " << id(as<Road>(e)->getStartNode()) << " to " << id(as<Road>(e)->getEndNode())
          << " segments " << as<Road>(e)->getRoadSegments().size();
    } else if (c == RoadNetwork::metaClass()) {
      out << " roads " << entries(as<RoadNetwork>(e)->getRoads()).size() << " geo "
          << id(as<RoadNetwork>(e)->getGeoReference());
    } else if (c == RoadSegment::metaClass()) {
      out << " lanes " << as<RoadSegment>(e)->getLanes().size() << " markings "
          << as<RoadSegment>(e)->getLaneMarkings().size();
    }
    out << '\n';
  }
  return out.str();
}

TEST_F(Builders, AFailedLinkLeavesNoRoadAndNoEnd) {
  Node const a = Node::create(model, {});
  // The end node lives in the other model, so the start node is acceptable and the end node is
  // not. The failure must not leave the new road among the outgoing roads of the node that was
  // acceptable.
  Node const b = Node::create(other, {});
  std::string const before = state(model);
  Road::Builder r(model);
  r.setOrAdd(M().p_Road_StartNode, value(M().p_Road_StartNode, a));
  r.setOrAdd(M().p_Road_EndNode, value(M().p_Road_EndNode, b));
  expectRaises<tqk::messages::CannotCreateCrossModelAssociation>([&] { r.create({}); });
  EXPECT_FALSE(a->hasOutgoingRoads());
  EXPECT_EQ(state(model), before);
  // Also when no rollback follows: inside a transaction of the caller that commits.
  {
    kelv::Transaction tx = model->beginTransaction(false);
    expectRaises<tqk::messages::CannotCreateCrossModelAssociation>([&] { r.create({}); });
    tx.commit({});
  }
  EXPECT_FALSE(a->hasOutgoingRoads());
  EXPECT_EQ(state(model), before);
}

// A destroyed node given to a road's builder is refused as its setter refuses it: before the
// road is announced, and with nothing left of it, also inside a caller's transaction that
// commits. A sequence given a destroyed road ignores it, as its add does.
TEST_F(Builders, ADestroyedElementIsRefusedAsTheSettersRefuseIt) {
  Node const a = Node::create(model, {});
  Node const dead = Node::create(model, {});
  dead->destroy();
  Road::Builder r(model);
  r.setOrAdd(M().p_Road_StartNode, value(M().p_Road_StartNode, a));
  r.setOrAdd(M().p_Road_EndNode, value(M().p_Road_EndNode, dead));
  // Taken after the node was destroyed, so that the comparison shows only what the failed
  // creations change. The journal scope inside the loop starts a new count for each round.
  std::string const before = state(model);
  for (bool const caller : {false, true}) {
    SCOPED_TRACE(caller ? "in a caller's transaction" : "alone");
    JournalScope const scope;
    if (caller) {
      kelv::Transaction tx = model->beginTransaction(false);
      expectRaises<tqk::messages::InvalidValue>([&] { r.create({}); });
      tx.commit({});
    } else {
      expectRaises<tqk::messages::InvalidValue>([&] { r.create({}); });
    }
    EXPECT_EQ(journal().count(Ev::Created), 0u);
    EXPECT_FALSE(a->hasOutgoingRoads());
    EXPECT_FALSE(dead->hasIncomingRoads());
    EXPECT_EQ(state(model), before);
  }

  Road const gone = Road::create(model, {});
  gone->destroy();
  Node::Builder n(model);
  n.setOrAdd(M().p_Node_OutgoingRoads, value(M().p_Node_OutgoingRoads, gone));
  Node const made = as<Node>(n.create({}));
  EXPECT_TRUE(made);
  EXPECT_FALSE(made->hasOutgoingRoads());
  EXPECT_FALSE(gone->hasStartNode());
}

TEST_F(Builders, AChildBuilderOfAnotherModelIsRefusedBeforeItIsCreated) {
  Road::Builder r(model);
  BuilderPtr a = std::make_unique<RoadSegment::Builder>(model);
  BuilderPtr b = std::make_unique<RoadSegment::Builder>(other);
  r.setOrAdd(M().p_Road_RoadSegments, a);
  // setOrAdd accepts a builder bound to another model; the mismatch is raised only when the road's
  // creation reaches it. The journal keeps the two announcements although both elements are gone
  // again, as the unchanged sizes show.
  r.setOrAdd(M().p_Road_RoadSegments, b);
  std::size_t const inModel = model->size(), inOther = other->size();
  JournalScope const scope;
  expectRaises<tqk::messages::CannotCreateCrossModelAssociation>([&] { r.create({}); });
  EXPECT_EQ(model->size(), inModel);
  EXPECT_EQ(other->size(), inOther);
  // The road and the first segment; the second was never made.
  EXPECT_EQ(journal().count(Ev::Created), 2u);
}

TEST_F(Builders, ATakenIdentifierUndoesTheWholeCreation) {
  RoadNetwork const net = RoadNetwork::create(model, {});
  Node const a = Node::create(model, {});
  std::string const before = state(model);
  RoadNetwork::Builder n(model);
  // Both roads are given identifier 7. Nothing objects while the builders are put together, since
  // the clash arises only in the network's map at creation.
  for (int i = 0; i < 2; ++i) {
    auto road = std::make_unique<Road::Builder>();
    road->setOrAdd(M().p_Road_ID, value(M().p_Road_ID, 7UL));
    road->setOrAdd(M().p_Road_StartNode, value(M().p_Road_StartNode, a));
    BuilderPtr seg = std::make_unique<RoadSegment::Builder>();
    road->setOrAdd(M().p_Road_RoadSegments, seg);
    BuilderPtr r = std::move(road);
    n.setOrAdd(M().p_RoadNetwork_Roads, r);
  }
  JournalScope const scope;
  expectRaises<tqk::messages::UniquenessConstraint>([&] { n.create({}); });
  // The whole tree is built in one transaction, so the first road, which was filed without
  // trouble, is undone together with the second.
  EXPECT_EQ(journal().count(Ev::TxCommit), 0u);
  EXPECT_EQ(state(model), before);
  EXPECT_FALSE(a->hasOutgoingRoads());
  // The network and both roads with their segments were made: the second road is refused
  // when the map files it, after its creation.
  EXPECT_EQ(journal().count(Ev::Created), 5u);
}

TEST_F(Builders, ARoadTakenByAFailedCreationGoesBackToItsPlaceAtItsNode) {
  // Node builders of one network, by identifier, each taking the road r or not; the last one
  // repeats an identifier. Every node that took r is made before the network fails.
  struct Row {
    char const* what;
    std::vector<std::pair<unsigned long, bool>> nodes;
  };
  // In the third row r moves from its old node to node 1, then to node 2, and then the repeated
  // identifier 1 fails the network. Undoing has to go back through both moves to the old node, not
  // just to the one before.
  std::vector<Row> const rows = {
      {"taken by a node made before the failing one", {{1, true}, {1, false}}},
      {"taken by the node the network refuses", {{1, false}, {1, true}}},
      {"taken by two nodes in turn", {{1, true}, {2, true}, {1, false}}},
  };
  for (Row const& row : rows) {
    for (bool const enclosed : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (enclosed ? ", in a transaction that commits" : ""));
      // Each round gets a world of its own, since anything a failure left behind would otherwise
      // spoil the next one.
      World w;
      Node const a = Node::create(w.model, {});
      Road const first = Road::create(w.model, {});
      Road const r = Road::create(w.model, {});
      Road const last = Road::create(w.model, {});
      // r sits between two others. A repair that merely added it back would give first, last, r,
      // and the comparison of the ordered entries would fail.
      for (Road const& road : {first, r, last}) {
        road->setStartNode(a);
      }
      RoadNetwork::Builder n(w.model);
      for (auto const& [id, takes] : row.nodes) {
        BuilderPtr node = withID<Node::Builder>(M().p_Node_ID, id);
        if (takes) {
          node->setOrAdd(M().p_Node_OutgoingRoads, value(M().p_Node_OutgoingRoads, r));
        }
        n.setOrAdd(M().p_RoadNetwork_Nodes, node);
      }
      std::string const before = state(w.model);
      runEnclosedOrNot(w.model, enclosed, [&] {
        expectRaises<tqk::messages::UniquenessConstraint>([&] { n.create({}); });
        return true;
      });
      EXPECT_EQ(r->getStartNode(), a);
      EXPECT_EQ(entries(a->getOutgoingRoads()), (Elements{first, r, last}));
      EXPECT_EQ(state(w.model), before);
    }
  }
}

TEST_F(Builders, AChildOfAnotherClassGivenTypedIsRefusedBeforeItIsCreated) {
  // The typed operations test nothing; the cascade does, before the child exists.
  Road::Builder r(model);
  BuilderPtr seg = std::make_unique<RoadSegment::Builder>();
  // This first call matters for its mark: typed operations set none, and without the mark the node
  // builder put in below would not be looked at by create().
  r.setOrAdd(M().p_Road_RoadSegments, seg);
  BuilderPtr node = std::make_unique<Node::Builder>();
  expectRaises<tqk::messages::InvalidValue>([&] { r.setOrAdd(M().p_Road_RoadSegments, node); });
  r.getLevel().doClearRoadSegments();
  r.getLevel().doAddRoadSegments(std::move(node));
  std::string const before = state(model);
  JournalScope const scope;
  expectRaises<tqk::messages::InvalidValue>([&] { r.create({}); });
  EXPECT_EQ(journal().count(Ev::Created), 1u);  // the road alone
  EXPECT_EQ(state(model), before);
  // The failure does not use up the builder: with the wrong child cleared and a segment in its
  // place, it creates the road.
  r.getLevel().doClearRoadSegments();
  r.getLevel().doAddRoadSegments(std::make_unique<RoadSegment::Builder>());
  EXPECT_EQ(as<Road>(r.create({}))->getRoadSegments().size(), 1u);
}

// --- Builder factories

TEST_F(Builders, ClassesInstantiateBuildersThroughTheirRegisteredFactory) {
  auto& registry = kelv::meta::MetaRegistry::getInstance();
  kelv::meta::Class const& road = Road::metaClass();
  // The registry is shared by the whole process, so both factories are read first and registered
  // again in the last line. registerType sets the two together, so the collection factory is
  // passed each time to keep it.
  auto const collections = registry.getCollectionFactory(road);
  auto const builders = registry.getBuilderFactory(road);
  // Without a builder factory, instantiateBuilder raises an error instead of returning null.
  registry.registerType(road, collections, nullptr);
  expectRaises<tqk::messages::InvalidValue>([&] { (void)road->instantiateBuilder(model); });
  registry.registerType(road, collections, &Road::Builder::factory);
  EXPECT_EQ(registry.getBuilderFactory(road), &Road::Builder::factory);
  BuilderPtr const b = road->instantiateBuilder(model);
  EXPECT_EQ(b->getMetaClass(), road);
  EXPECT_EQ(b->getModel(), model);
  registry.registerType(road, collections, builders);
}

// --- createInto

template <class I, class W>
constexpr bool hasCreateIntoRoadSegments = requires(I& e, W w) {
  e.createIntoRoadSegments(w, {});
};
// A read-only containment has no createInto: a node's own segments come only through
// addRoadSegment.
static_assert(!hasCreateIntoRoadSegments<Node::Impl, RoadSegment::BuilderWrapper>);
// The counterpart that must be true. It shows that the line before is false for want of the member
// and not because the call is written wrongly.
static_assert(hasCreateIntoRoadSegments<Road::Impl, RoadSegment::BuilderWrapper>);
// These requires-expressions stand outside a template, where an invalid one is a compile error
// rather than false. That suits members that must exist; the ones that must not exist need the
// variable templates.
static_assert(requires(RoadNetwork::Impl & e, GeoReference::BuilderWrapper w) {
  e.createIntoGeoReference(w, {});
});
static_assert(requires(Road::Impl & e, RoadSegment::BuilderWrapper w) {
  e.createIntoRoadSegments(w, {});
});
static_assert(requires(RoadSegment::Impl & e, LaneBase::BuilderWrapper w) {
  e.createIntoLanes(w, {});
  e.createIntoLaneMarkings(MarkingBase::BuilderWrapper(), {});
});
static_assert(requires(MapMatching::Impl & e, Center::BuilderWrapper w) {
  e.createIntoCandidateCenters(w, {});
});
static_assert(requires(MarkingAggregated::Impl & e, MarkingBase::BuilderWrapper w) {
  e.createIntoMarkings(w, {});
});
template <class I>
constexpr bool hasCreateIntoNodes = requires(I& e) {
  e.createIntoNodes();
};
template <class I>
constexpr bool hasCreateIntoSegmentNodes = requires(I& e) {
  e.createIntoRoadSegmentNodes();
};
static_assert(!hasCreateIntoNodes<RoadNetwork::Impl>);
static_assert(!hasCreateIntoSegmentNodes<Road::Impl>);
// A wrapper takes builders of its class and subclasses by type only.
static_assert(std::is_convertible_v<LaneHOV::Builder&, LaneBase::BuilderWrapper>);
// This concerns implicit conversion only. An explicit construction of the wrapper from a node
// builder compiles, as a later test shows, and is then refused at run time.
static_assert(!std::is_convertible_v<Node::Builder&, RoadSegment::BuilderWrapper>);

TEST_F(Builders, CreateIntoMakesTheChildInsideAndRebindsTheBuilder) {
  Road const road = Road::create(model, {});
  // The builder starts out bound to the other model. createInto moves it to the model of the
  // owner, since a child must live where its container does, and it gives the builders without a
  // model further down one in the same way.
  RoadSegment::Builder s(other);
  s.setOrAdd(M().p_RoadSegment_ID, value(M().p_RoadSegment_ID, 3UL));
  RoadSegment const seg = road->createIntoRoadSegments(s, {});
  EXPECT_EQ(s.getModel(), model);
  EXPECT_EQ(seg->getModel(), model);
  EXPECT_EQ(seg->container(), road);
  EXPECT_EQ(entries(road->getRoadSegments()), Elements{seg});
  EXPECT_EQ(seg->getID(), 3u);

  RoadNetwork const net = RoadNetwork::create(model, {});
  GeoReference::Builder g;
  GeoReference const geo = net->createIntoGeoReference(g, {});
  EXPECT_EQ(net->getGeoReference(), geo);
  LaneShoulder::Builder lane;
  kelv::ModelElement const l = seg->createIntoLanes(lane, {});
  EXPECT_EQ(l.impl()->getMetaClass(), LaneShoulder::metaClass());
  MarkingAggregated const agg = MarkingAggregated::create(model, {});
  MarkingSolid::Builder solid;
  EXPECT_EQ(agg->createIntoMarkings(solid, {})->container(), agg);
  MapMatching const mm = MapMatching::create(model, {});
  Center::Builder c;
  EXPECT_EQ(mm->createIntoCandidateCenters(c, {})->container(), mm);
}

TEST_F(Builders, CreateIntoRefusesProxiesEmptyWrappersAndOtherClasses) {
  Road const road = Road::create(model, {});
  // The owner is refused as a proxy before the builder is rebound: the builder still names the
  // other model afterwards, and the owner's model has not grown.
  road->convertToProxy(kelv::ProxyId{kelv::ElementId{u"", u"nowhere"}, {}});
  RoadSegment::Builder s(other);
  std::size_t const before = model->size();
  expectRaises<tqk::messages::CannotModifyProxy>([&] { road->createIntoRoadSegments(s, {}); });
  EXPECT_EQ(model->size(), before);
  EXPECT_EQ(s.getModel(), other);

  Road const real = Road::create(model, {});
  std::size_t const now = model->size();
  expectRaises<tqk::messages::InvalidValue>(
      [&] { real->createIntoRoadSegments(RoadSegment::BuilderWrapper(), {}); });
  Node::Builder node(model);
  expectRaises<tqk::messages::InvalidValue>([&] { RoadSegment::BuilderWrapper{node}; });
  EXPECT_EQ(model->size(), now);
}

TEST_F(Builders, CreateIntoADestroyedOwnerIsRefusedBeforeAnythingChanges) {
  RoadNetwork const net = RoadNetwork::create(model, {});
  Road const road = Road::create(model, {});
  RoadSegment const seg = RoadSegment::create(model, {});
  MapMatching const mm = MapMatching::create(model, {});
  MarkingAggregated const agg = MarkingAggregated::create(model, {});
  // The handles stay and only the elements are destroyed, so each call below goes through an owner
  // that still exists as an object but is no longer valid.
  for (kelv::ModelElement const& owner : Elements{net, road, seg, mm, agg}) {
    owner.impl()->destroy();
  }
  GeoReference::Builder g;
  RoadSegment::Builder s(other);
  BuilderPtr lane = std::make_unique<LaneDriving::Builder>();
  s.setOrAdd(M().p_RoadSegment_Lanes, lane);
  LaneHOV::Builder l;
  MarkingDashed::Builder d;
  Center::Builder c;
  MarkingUnmarked::Builder u;
  struct Case {
    char const* what;
    std::function<void()> create;
  } const cases[] = {
      {"createIntoGeoReference", [&] { (void)net->createIntoGeoReference(g, {}); }},
      {"createIntoRoadSegments", [&] { (void)road->createIntoRoadSegments(s, {}); }},
      {"createIntoLanes", [&] { (void)seg->createIntoLanes(l, {}); }},
      {"createIntoLaneMarkings", [&] { (void)seg->createIntoLaneMarkings(d, {}); }},
      {"createIntoCandidateCenters", [&] { (void)mm->createIntoCandidateCenters(c, {}); }},
      {"createIntoMarkings", [&] { (void)agg->createIntoMarkings(u, {}); }},
  };
  for (Case const& row : cases) {
    SCOPED_TRACE(row.what);
    // Started after the owners were destroyed, so nothing from that is counted. Zero beginnings
    // then mean that the refusal comes before a transaction is opened. The size of 0 means that
    // the five destroyed owners are gone and nothing was added.
    JournalScope const scope;
    expectRaises<tqk::messages::InvalidValue>(row.create);
    EXPECT_EQ(model->size(), 0u);
    EXPECT_EQ(journal().count(Ev::TxBegin), 0u);
  }
  // Refused before the builder is bound to the owner's model.
  EXPECT_EQ(s.getModel(), other);
}

TEST_F(Builders, AChildThatCannotBeLinkedIsDestroyedEvenWhenTheCallerCommits) {
  // Every model test of the creation fails in turn, the last one at the link, inside a
  // transaction of the caller that then commits.
  int failures = 0;
  // The loop has no fixed end: the nth compatibility test fails until nth is larger than their
  // number, then the creation succeeds and the loop breaks. Two failures mean that the creation
  // makes two such tests and the third round passes.
  for (int nth = 1;; ++nth) {
    World w;
    Road const road = Road::create(w.model, {});
    RoadSegmentNode const sn = RoadSegmentNode::create(w.model, {});
    RoadSegment::Builder s(w.model);
    BuilderPtr lane = std::make_unique<LaneDriving::Builder>();
    s.setOrAdd(M().p_RoadSegment_Lanes, lane);
    // The segment node keeps the segment alive: it must be destroyed, not only dropped.
    s.setOrAdd(M().p_RoadSegment_StartNode, value(M().p_RoadSegment_StartNode, sn));
    bool failed = false;
    {
      kelv::Transaction tx = w.model->beginTransaction(false);
      {
        // Armed for the creation alone. The inner block disarms it before the commit, which is
        // meant to go through.
        ScopedFault const fault(Point::CheckCompatibleModel, nth);
        try {
          road->createIntoRoadSegments(s, {});
        } catch (std::runtime_error const&) {
          failed = true;
        }
      }
      tx.commit({});
    }
    if (!failed) {
      break;
    }
    ++failures;
    EXPECT_FALSE(road->hasRoadSegments());
    // The segment node may still list the segment, but whatever it lists must be invalid.
    for (kelv::ModelElement const& e : entries(sn->getOutgoingRoadSegments())) {
      EXPECT_FALSE(e) << nth;
    }
    for (kelv::ModelElement const& e : w.model->getElements()) {
      EXPECT_NE(e.impl()->getMetaClass(), RoadSegment::metaClass()) << nth;
      EXPECT_NE(e.impl()->getMetaClass(), LaneDriving::metaClass()) << nth;
    }
  }
  EXPECT_EQ(failures, 2);
}

// --- Failed creations leave nothing half-done

// A world of existing elements that a creation links to, and the creations swept over it.
struct Fixture : World {
  // The existing road already starts at a node. The tree's own node takes it over, so undoing has
  // something to give back, not only something to delete.
  Fixture() {
    a->setID(1);
    b->setID(2);
    road->setStartNode(a);
    sn1->setID(11);
  }
  Node a = Node::create(model, {});
  Node b = Node::create(model, {});
  Road road = Road::create(model, {});
  RoadSegmentNode sn1 = RoadSegmentNode::create(model, {});
  RoadSegmentNode sn2 = RoadSegmentNode::create(model, {});
  RoadSegment seg = RoadSegment::create(model, {});
  RoadNetwork net = RoadNetwork::create(model, {});
  MapMatching mm = MapMatching::create(model, {});
  MarkingAggregated agg = MarkingAggregated::create(model, {});
  BackingStoreManager store = BackingStoreManager::create(model, {});

  // Adds what ::state() leaves out: the segment counts at the segment nodes and the children of
  // the owners that the createInto calls add to. The digits of the last line run together, which
  // is enough for a comparison.
  std::string state() const {
    std::ostringstream out;
    out << ::state(model);
    for (kelv::ModelElement const& e : model->getElements()) {
      if (e.impl()->getMetaClass() == RoadSegmentNode::metaClass()) {
        out << as<RoadSegmentNode>(e)->getOutgoingRoadSegments().size() << ' '
            << as<RoadSegmentNode>(e)->getIncomingRoadSegments().size() << '\n';
      }
    }
    out << road->getRoadSegments().size() << seg->getLanes().size() << seg->getLaneMarkings().size()
        << mm->getCandidateCenters().size() << agg->getMarkings().size() << net->hasGeoReference();
    return out.str();
  }

  // A network with its reference, two roads between the nodes, each with a segment between
  // the existing segment nodes carrying a lane and a marking, and segment nodes of its own;
  // the network refers to the store and the map matching element.
  std::unique_ptr<RoadNetwork::Builder> tree() const {
    // Only the root is given a model; the builders below it are bound during the creation.
    auto n = std::make_unique<RoadNetwork::Builder>(model);
    BuilderPtr g = std::make_unique<GeoReference::Builder>();
    g->setOrAdd(M().p_GeoReference_HeightOrigin, value(M().p_GeoReference_HeightOrigin, 2.0));
    n->setOrAdd(M().p_RoadNetwork_GeoReference, g);
    n->setOrAdd(M().p_RoadNetwork_BackStore, value(M().p_RoadNetwork_BackStore, store));
    n->setOrAdd(M().p_RoadNetwork_MapMatch, value(M().p_RoadNetwork_MapMatch, mm));
    for (unsigned long id : {5UL, 6UL}) {
      auto r = std::make_unique<Road::Builder>();
      r->setOrAdd(M().p_Road_ID, value(M().p_Road_ID, id));
      r->setOrAdd(M().p_Road_StartNode, value(M().p_Road_StartNode, a));
      r->setOrAdd(M().p_Road_EndNode, value(M().p_Road_EndNode, b));
      r->setOrAdd(M().p_Road_CentersX, value(M().p_Road_CentersX, 1.0));
      auto s = std::make_unique<RoadSegment::Builder>();
      s->setOrAdd(M().p_RoadSegment_StartNode, value(M().p_RoadSegment_StartNode, sn1));
      s->setOrAdd(M().p_RoadSegment_EndNode, value(M().p_RoadSegment_EndNode, sn2));
      BuilderPtr lane = std::make_unique<LaneDriving::Builder>();
      s->setOrAdd(M().p_RoadSegment_Lanes, lane);
      BuilderPtr marking = std::make_unique<MarkingSolid::Builder>();
      s->setOrAdd(M().p_RoadSegment_LaneMarkings, marking);
      BuilderPtr sb = std::move(s);
      r->setOrAdd(M().p_Road_RoadSegments, sb);
      // Both roads get a segment node with identifier 1. The two do not clash, as each road files
      // its own.
      BuilderPtr own = withID<RoadSegmentNode::Builder>(M().p_RoadSegmentNode_ID, 1);
      r->setOrAdd(M().p_Road_RoadSegmentNodes, own);
      BuilderPtr rb = std::move(r);
      n->setOrAdd(M().p_RoadNetwork_Roads, rb);
    }
    BuilderPtr node = withID<Node::Builder>(M().p_Node_ID, 3);
    node->setOrAdd(M().p_Node_OutgoingRoads, value(M().p_Node_OutgoingRoads, road));
    n->setOrAdd(M().p_RoadNetwork_Nodes, node);
    return n;
  }

  std::unique_ptr<MapMatching::Builder> matching() const {
    auto m = std::make_unique<MapMatching::Builder>(model);
    m->setOrAdd(M().p_MapMatching_FoundRoadIDs, value(M().p_MapMatching_FoundRoadIDs, 4UL));
    for (int i = 0; i < 2; ++i) {
      BuilderPtr c = std::make_unique<Center::Builder>();
      c->setOrAdd(M().p_Center_Latitude, value(M().p_Center_Latitude, 1.5));
      m->setOrAdd(M().p_MapMatching_CandidateCenters, c);
    }
    return m;
  }
};

struct Creation {
  char const* what;
  std::function<void(Fixture&)> run;
};

// Each row makes its builders anew inside the call, from the fixture it is handed, so a round that
// failed leaves no used builder to the next.
std::vector<Creation> const& creations() {
  static std::vector<Creation> const rows = {
      {"network tree", [](Fixture& x) { (void)x.tree()->create({}); }},
      {"map matching with centres", [](Fixture& x) { (void)x.matching()->create({}); }},
      {"createIntoGeoReference",
       [](Fixture& x) {
         // Bound to the other model, so this row also covers the rebinding; the rows after it use
         // builders without a model.
         GeoReference::Builder g(x.other);
         (void)x.net->createIntoGeoReference(g, {});
       }},
      {"createIntoRoadSegments",
       [](Fixture& x) {
         RoadSegment::Builder s;
         s.setOrAdd(M().p_RoadSegment_StartNode, value(M().p_RoadSegment_StartNode, x.sn1));
         BuilderPtr lane = std::make_unique<LaneHOV::Builder>();
         s.setOrAdd(M().p_RoadSegment_Lanes, lane);
         (void)x.road->createIntoRoadSegments(s, {});
       }},
      {"createIntoLanes",
       [](Fixture& x) {
         LaneBicycle::Builder l;
         (void)x.seg->createIntoLanes(l, {});
       }},
      {"createIntoLaneMarkings",
       [](Fixture& x) {
         MarkingDashed::Builder d;
         (void)x.seg->createIntoLaneMarkings(d, {});
       }},
      {"createIntoCandidateCenters",
       [](Fixture& x) {
         Center::Builder c;
         c.setOrAdd(M().p_Center_Longitude, value(M().p_Center_Longitude, 2.0));
         (void)x.mm->createIntoCandidateCenters(c, {});
       }},
      {"createIntoMarkings",
       [](Fixture& x) {
         MarkingUnmarked::Builder u;
         (void)x.agg->createIntoMarkings(u, {});
       }},
  };
  return rows;
}

// Runs a creation on fresh worlds with the nth fault of one kind armed, for nth = 1, 2, ...
// until it no longer fails, alone or inside a transaction of the caller that commits after it.
// `armed(nth, run)` arms the fault around `run` and answers whether the creation failed. Every
// failure must leave the world as it was. Returns the number of failures.
template <class Armed>
int failEachTime(Creation const& c, bool enclosed, char const* kind, Armed&& armed) {
  // If the first three rounds fail and the fourth passes, nth is 4 and the result is 3. A fault
  // point that the creation does not pass gives 0, as the first round already succeeds.
  for (int nth = 1;; ++nth) {
    Fixture x;
    std::string const before = x.state();
    if (!runEnclosedOrNot(x.model, enclosed, [&] { return armed(nth, [&] { c.run(x); }); })) {
      return nth - 1;
    }
    EXPECT_EQ(x.state(), before) << c.what << (enclosed ? ", enclosed" : "") << ", failing at "
                                 << kind << " #" << nth;
  }
}

TEST(BuilderFaults, EveryCreationFailedAtEveryFaultPointLeavesTheWorldAsItWas) {
  (void)M();
  for (bool const enclosed : {false, true}) {
    for (Creation const& c : creations()) {
      int failures = 0;
      for (int p = 0; p < static_cast<int>(Point::Count); ++p) {
        Point const point = static_cast<Point>(p);
        failures +=
            failEachTime(c, enclosed, platform::probe::name(point), [&](int nth, auto const& run) {
              // Armed inside the lambda, so it is gone before the caller's transaction commits and
              // before the world is written out for the comparison.
              ScopedFault const fault(point, nth);
              try {
                run();
              } catch (std::runtime_error const& e) {
                // Tells the injected error from a genuine one of the same type, which would
                // otherwise count as an expected failure.
                EXPECT_STREQ(e.what(), "injected fault");
                return true;
              }
              return false;
            });
      }
      // Guards against a sweep that tests nothing: if the faults did not reach the creation, each
      // point would pass in its first round and the total would be 0.
      EXPECT_GT(failures, 3) << c.what;
    }
  }
  for (Creation const& c : creations()) {
    Fixture x;
    c.run(x);  // and unfailed, it changes the world
    EXPECT_NE(x.state(), Fixture().state()) << c.what;
  }
}

TEST(BuilderFaults, EveryCreationFailedAtEveryAllocationLeavesTheWorldAsItWas) {
  (void)M();
  for (bool const enclosed : {false, true}) {
    for (Creation const& c : creations()) {
      int const failures = failEachTime(c, enclosed, "allocation", [](int nth, auto const& run) {
        try {
          // Declared inside the try block, so it is destroyed while the exception unwinds. The
          // commit and the writing of the world that follow can allocate again.
          rntest::FailingAllocation const failing(nth);
          run();
        } catch (std::bad_alloc const&) {
          return true;
        }
        return false;
      });
      EXPECT_GT(failures, 3) << c.what;
    }
  }
}

}  // namespace
