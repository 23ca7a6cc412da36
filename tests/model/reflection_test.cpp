// Reflection of the model classes: every property of every class read, tested and written
// through hasPropertyValue, getPropertyValue and setPropertyValue under each access tag, the
// look-up by number, and the cases around proxies and the framework base.
#include <gtest/gtest.h>

#include <cstdint>
#include <foundation/core/except/except.hpp>
#include <functional>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/model.hpp>
#include <set>
#include <string>
#include <tq/kelv/model_impl.hpp>
#include <tq/kelv/reference_collection.hpp>

#include "support.hpp"

namespace {

using namespace model_test;

using Tag = kelv::ModelElement::Impl::ReflectionPrivateTag;
using Property = kelv::meta::Property;

// A tag object that is none of the framework's three.
Tag const otherTag{};

// The tag is held by address because the tests tell tags apart by address, as in `tag ==
// &Tag::PUBLIC_ACCESS`; a copied tag would no longer compare equal. The name only labels failure
// traces.
struct NamedTag {
  char const* name;
  Tag const* tag;
};
// The last entry shares its address with none of the framework's tags, so each row is also run
// with a tag the classes cannot recognise. The expectations treat it like the two non-public ones:
// a hidden property is reachable under it.
std::vector<NamedTag> const tags = {{"PUBLIC_ACCESS", &Tag::PUBLIC_ACCESS},
                                    {"IN_MEMORY_ONLY", &Tag::IN_MEMORY_ONLY},
                                    {"NO_PROXY_RESOLVE", &Tag::NO_PROXY_RESOLVE},
                                    {"another tag", &otherTag}};

// The text of the framework error that `f` raises; "" when it raises none.
template <class F>
std::string errorOf(F&& f) {
  // Only the framework's message exceptions are turned into text. Anything else, such as the
  // std::runtime_error of an injected fault, passes through, which is why the fault cases use
  // EXPECT_THROW instead.
  try {
    f();
  } catch (foundation::core::except::IMsgIDException const& error) {
    return error.what();
  }
  return "";
}

// Builds the refusal text from the declaring class's full name:
// "driving.roadnetwork.Node.PositionX" gives
// "tqk:messages:CannotSetReadOnlyProperty(driving.roadnetwork.Node.PositionX)".
std::string readOnlyError(std::string const& qualifiedName) {
  return "tqk:messages:CannotSetReadOnlyProperty(" + qualifiedName + ")";
}
std::string const invalidValue = "tqk:messages:InvalidValue";

// A single value of the property's type without payload.
kelv::Value withoutPayload(Property const& property) {
  // Type and flags are filled in so that the value gets past the type check and the absent payload
  // is what the setter meets. Scalars then become zero and references become null.
  kelv::Value value;
  value.meta.type = property->getType();
  value.meta.flags = kelv::VALUE_SINGLE;
  return value;
}

kelv::Value read(kelv::ModelElement const& e, Property const& p, Tag const& tag) {
  return e.impl()->getPropertyValue(p, tag);
}

// The element a single-valued reference's value holds, as stored.
kelv::ModelElement::Impl* held(kelv::Value const& value) {
  // The raw pointer owns nothing and serves for identity comparison only. It is nullptr for an
  // empty reference, and asking for it resolves no proxy.
  return value.getValue<kelv::ModelElement>().impl();
}

// The entries of a collection read through its view, proxies included.
std::vector<kelv::ModelElement> viewed(kelv::Value const& view) {
  // `data` is an untyped pointer, so it first goes back to AbstractOwnedCollection and only then
  // across to the wanted interface. The dynamic_cast yields null for a collection of primitives,
  // and the next line dereferences the result: pass views of reference collections only.
  auto const* collection = dynamic_cast<kelv::ReferenceCollection const*>(
      static_cast<kelv::AbstractOwnedCollection const*>(view.data));
  return collection->getAllValuesAndProxies();
}

// Converts the element in place, so handles already taken to it now refer to a proxy. The id is
// made of an empty first part and `name`; a later scriptProxy call must build exactly the same id
// to reach this proxy.
void makeProxy(kelv::ModelElement const& element, char16_t const* name) {
  element.impl()->convertToProxy(kelv::ProxyId{kelv::ElementId{u"", name}, {}});
}

// GoogleTest builds a new fixture for each test, so each one starts with a model of its own.
// Within a test the model is shared, which matters where the same proxy id is used again in
// several loop rounds.
class Reflection : public ::testing::Test {
 protected:
  // The result is dropped on purpose: the call is made so that no test body is the first to call
  // M().
  void SetUp() override { (void)M(); }
  kelv::Model model = kelv::Model::create(u"model");
};

// --- Every property of every class

TEST_F(Reflection, EveryPropertyIsTestedReadAndWrittenByItsKindUnderEveryTag) {
  // Names are collected in a set because a row comes round once for each tag, and an inherited
  // property can appear in several classes. Under its declaring class's name it counts once.
  std::set<std::string> refusedReadOnly;
  for (auto const& row : model_expected::reflectionRows()) {
    for (NamedTag const& named : tags) {
      char const* const tagName = named.name;
      Tag const* const tag = named.tag;
      SCOPED_TRACE(std::string(row.cls) + "." + row.name + " under " + tagName);
      // A new element for each tag, since the writes below would otherwise leave their value
      // behind for the next round.
      kelv::ModelElement const e = row.create(model);
      Property const p = e.impl()->getPropertyByIndex(row.number);
      // `number` counts within the class, `slot` within the whole table of M(); both must lead to
      // the same property. A mismatch ends the whole test, as everything after it would examine
      // the wrong property.
      ASSERT_EQ(p, M().slot(row.slot));
      // Only the public tag hides a property. Under the other three a hidden one falls through to
      // the checks for its treatment like any other.
      if (row.hidden && tag == &Tag::PUBLIC_ACCESS) {
        // Not the class's own then: the framework base knows nothing of it.
        EXPECT_FALSE(e.impl()->hasPropertyValue(p, *tag));
        EXPECT_EQ(errorOf([&] { (void)read(e, p, *tag); }), invalidValue);
        kelv::Value const other = row.other(p, model);
        EXPECT_EQ(errorOf([&] { e.impl()->setPropertyValue(p, other, *tag); }), invalidValue);
        // The refused write must also have left the element's value alone.
        EXPECT_FALSE(row.holdsOther(e));
        continue;
      }
      // Read before anything is written, so this is the value of a newly created element; for a
      // reference that is the null handle checked below.
      kelv::Value const value = read(e, p, *tag);
      EXPECT_TRUE(row.holds(e, value));
      if (row.treatment == "scalar" || row.treatment == "read-only") {
        EXPECT_TRUE(e.impl()->hasPropertyValue(p, *tag));
        EXPECT_EQ(value.meta.type, p->getType());
        EXPECT_EQ(value.meta.flags, kelv::VALUE_SINGLE);
        EXPECT_FALSE(value.meta.property);
        // A deleter means that the value owns its payload, in contrast to the collection views
        // further down, which have none.
        EXPECT_NE(value.deleter, nullptr);
        kelv::Value const other = row.other(p, model);
        if (row.treatment == "scalar") {
          e.impl()->setPropertyValue(p, other, *tag);
          EXPECT_TRUE(row.holdsOther(e));
          // The same predicate passed before the write, so it measures the value against what the
          // element holds now and not against a fixed default.
          EXPECT_TRUE(row.holds(e, read(e, p, *tag)));
        } else {
          EXPECT_EQ(errorOf([&] { e.impl()->setPropertyValue(p, other, *tag); }),
                    readOnlyError(row.qualifiedName));
          // The error alone is not enough: a setter that stored first and refused afterwards would
          // be caught here.
          EXPECT_FALSE(row.holdsOther(e));
          refusedReadOnly.insert(row.qualifiedName);
        }
      } else if (row.treatment == "reference") {
        EXPECT_FALSE(e.impl()->hasPropertyValue(p, *tag));
        EXPECT_EQ(held(value), nullptr);
        kelv::Value const other = row.other(p, model);
        kelv::ModelElement const target = other.getValue<kelv::ModelElement>();
        e.impl()->setPropertyValue(p, other, *tag);
        EXPECT_TRUE(e.impl()->hasPropertyValue(p, *tag));
        EXPECT_EQ(held(read(e, p, *tag)), target.impl());
        // A value without payload is the null handle: the reference is emptied, which also
        // takes the element out of the other end's collection.
        e.impl()->setPropertyValue(p, withoutPayload(p), *tag);
        EXPECT_FALSE(e.impl()->hasPropertyValue(p, *tag));
      } else {
        // A view of the element's own collection, through which it is read and changed.
        EXPECT_FALSE(e.impl()->hasPropertyValue(p, *tag));
        // Unlike a scalar, a view names its property and carries the property's kind as flags in
        // place of VALUE_SINGLE.
        EXPECT_EQ(value.meta.property, p);
        EXPECT_EQ(value.meta.type, p->getType());
        EXPECT_EQ(value.meta.flags, p->getKind());
        // With no deleter, cloner or hasher the value is a bare pointer into the element. The
        // element therefore has to outlive the view; here `e` is declared before `value` and is
        // destroyed after it.
        EXPECT_EQ(value.deleter, nullptr);
        EXPECT_EQ(value.cloner, nullptr);
        EXPECT_EQ(value.hasher, nullptr);
        {
          // The copy is destroyed at the end of this block while `value` is still used below, so a
          // copy that released the collection would show up.
          kelv::Value const copy(value);  // shares the collection, owns nothing
          EXPECT_EQ(copy.data, value.data);
        }
        if (row.treatment == "sequence") {
          auto* values = dynamic_cast<kelv::AbstractPrimitiveCollection*>(
              static_cast<kelv::AbstractOwnedCollection*>(value.data));
          ASSERT_NE(values, nullptr);
        }
        // Collections are never set reflectively: the framework base refuses them.
        EXPECT_EQ(errorOf([&] { e.impl()->setPropertyValue(p, value, *tag); }),
                  row.readOnly ? readOnlyError(row.qualifiedName) : invalidValue);
      }
    }
  }
  // Guards the table itself: a row that is lost or changes its treatment alters the count even
  // when the remaining rows pass.
  EXPECT_EQ(refusedReadOnly.size(), 31u) << "the read-only scalars, by declaring class";
}

TEST_F(Reflection, NumbersBeyondAClasssOwnReachItsParentsAndTheBase) {
  struct Case {
    kelv::ModelElement element;
    unsigned long number;
    int slot;  // -1: none
  };
  // Numbers start at 1, so 0 finds nothing. Road's two hits lie at 207 + number (1 gives 208, 9
  // gives 216), but there is no such formula in general: for LaneBicycle number 8 is slot 61 while
  // the smaller number 4 is slot 75.
  Case const cases[] = {
      {Road::create(model, {}), 9, 216},
      {Road::create(model, {}), 1, 208},
      {Road::create(model, {}), 0, -1},
      {Road::create(model, {}), 12, -1},
      {LaneBicycle::create(model, {}), 8, 61},
      {LaneBicycle::create(model, {}), 4, 75},
      {LaneBicycle::create(model, {}), 2, 54},
      {LaneBicycle::create(model, {}), 9, -1},
      {MarkingDashed::create(model, {}), 11, 134},
      {MarkingDashed::create(model, {}), 9, 169},
      {MarkingDashed::create(model, {}), 2, 127},
      {LaneFactory::create(model, {}), 1, -1},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " of slot " + std::to_string(c.slot));
    Property const p = c.element.impl()->getPropertyByIndex(c.number);
    // The -1 has to be sorted out before the cast below, which would turn it into the largest
    // unsigned number and look up a slot that does not exist.
    if (c.slot < 0) {
      EXPECT_FALSE(p);
    } else {
      EXPECT_EQ(p, M().slot(static_cast<unsigned>(c.slot)));
    }
  }
}

// --- Values by type

TEST_F(Reflection, AnEnumerationTravelsAsItsValueSignExtendedIntoEightBytes) {
  Road const road = Road::create(model, {});
  Property const& direction = M().p_Road_Direction;
  road->setDirection(DirectionOfTravel::Backward);
  kelv::Value const value = read(road, direction, Tag::PUBLIC_ACCESS);
  // The payload is read as an unsigned long and expected to be eight bytes wide. Where that type
  // has four bytes, as on 64-bit Windows, this stops the build instead of letting the checks below
  // mislead.
  static_assert(sizeof(unsigned long) == 8);
  EXPECT_EQ(*static_cast<unsigned long const*>(value.data), 2u);
  // Deleter and hasher are those of a plain unsigned long: the enumeration type is gone from the
  // payload, and getValue converts back to it.
  EXPECT_EQ(value.deleter, &kelv::Value::genericDeleter<unsigned long>);
  EXPECT_EQ(value.hasher, &kelv::Value::genericHasher<unsigned long>);
  EXPECT_EQ(value.getValue<DirectionOfTravel>(), DirectionOfTravel::Backward);
  EXPECT_EQ(value.meta.type, direction->getType());

  // Any 32-bit value is kept; a negative one is sign-extended.
  road->setDirection(static_cast<DirectionOfTravel>(-5));
  // -5 becomes 2^64 - 5; filling up with zeros would give 0x00000000FFFFFFFB. The pointer is
  // followed within the same expression because the value owns the payload and is destroyed at the
  // end of it.
  EXPECT_EQ(*static_cast<unsigned long const*>(read(road, direction, Tag::PUBLIC_ACCESS).data),
            0xFFFFFFFFFFFFFFFBu);
}

TEST_F(Reflection, AnEnumerationTakesAnyValueAndNoPayloadAsZero) {
  Road const road = Road::create(model, {});
  Property const& direction = M().p_Road_Direction;
  road->setPropertyValue(direction, kelv::Value::createPrimitiveValue<unsigned long>(direction, 99),
                         Tag::PUBLIC_ACCESS);
  // 99 is stored as it comes, so code that switches over a direction has to expect values without
  // a name.
  EXPECT_EQ(static_cast<int>(road->getDirection()), 99);
  road->setPropertyValue(direction, withoutPayload(direction), Tag::PUBLIC_ACCESS);
  EXPECT_EQ(static_cast<int>(road->getDirection()), 0);
}

TEST_F(Reflection, AValueOfAnotherTypeIsRefusedAndAMissingPayloadIsZero) {
  Road const road = Road::create(model, {});
  Property const& weight = M().p_Road_Weight;
  // A value other than zero, so that an untouched weight (4.5) can be told from one overwritten by
  // a missing payload (0.0).
  road->setWeight(4.5);
  {
    // Opened after setWeight, so that only the refused write runs inside it.
    JournalScope const scope;
    kelv::Value const text =
        kelv::Value::createPrimitiveValue<std::u16string>(M().p_Road_Name, u"x");
    EXPECT_EQ(errorOf([&] { road->setPropertyValue(weight, text, Tag::PUBLIC_ACCESS); }),
              "tqk:messages:CannotCastIncompatibleTypes(String)");
    EXPECT_EQ(road->getWeight(), 4.5);
    // The type is checked before a transaction is begun, so a refused value costs no rollback.
    EXPECT_EQ(journal().count(Ev::TxBegin), 0u);
  }
  road->setPropertyValue(weight, withoutPayload(weight), Tag::PUBLIC_ACCESS);
  EXPECT_EQ(road->getWeight(), 0.0);

  // A wrong type is refused for identifiers, strings, flags and references too.
  Node const node = Node::create(model, {});
  kelv::Value const real = kelv::Value::createPrimitiveValue<double>(weight, 1.0);
  // One property each for identifier, string and flag. They are written under IN_MEMORY_ONLY,
  // which shows that this tag does not get round the type check.
  for (Property const* p : {&M().p_Node_ID, &M().p_Node_Name, &M().p_Node_hasPositionIndicator}) {
    EXPECT_EQ(errorOf([&] { node->setPropertyValue(*p, real, Tag::IN_MEMORY_ONLY); }),
              "tqk:messages:CannotCastIncompatibleTypes(Real)");
  }
  EXPECT_EQ(node->getID(), 0u);
  EXPECT_TRUE(node->getName().empty());
  EXPECT_FALSE(node->getHasPositionIndicator());
  // Node.OutgoingRoads lends the value its type, Road, whereas Road.StartNode takes a Node. The
  // error names the type that was offered, not the one expected.
  kelv::Value const aRoad = kelv::Value::createElementValue<Road>(M().p_Node_OutgoingRoads, road);
  EXPECT_EQ(
      errorOf([&] { road->setPropertyValue(M().p_Road_StartNode, aRoad, Tag::PUBLIC_ACCESS); }),
      "tqk:messages:CannotCastIncompatibleTypes(driving.roadnetwork.Road)");
  EXPECT_FALSE(road->hasStartNode());
}

TEST_F(Reflection, AnIdentifierTakesAnEnumerationsPayload) {
  Road const road = Road::create(model, {});
  kelv::Value const e =
      kelv::Value::createPrimitiveValue<unsigned long>(M().p_Road_Direction, 0xFFFFFFFF00000002u);
  road->setPropertyValue(M().p_Road_DSID, e, Tag::PUBLIC_ACCESS);
  // All 64 bits arrive: cut down to the enumeration's 32 bits the identifier would be 2. Unlike
  // the Real refused above, an enumeration's value is accepted here although its property is a
  // different one.
  EXPECT_EQ(road->getDSID(), 0xFFFFFFFF00000002u);
}

// --- What the classes leave to the framework base

TEST_F(Reflection, ReadOnlyPropertiesAreNamedByTheirDeclaringClass) {
  Road const road = Road::create(model, {});
  LaneBicycle const lane = LaneBicycle::create(model, {});
  Node const node = Node::create(model, {});
  // One Real value is offered to properties of quite different types. That the answer is still the
  // read-only or invalid-value error, and not the one about incompatible types, shows that the
  // type is never reached.
  kelv::Value const any = kelv::Value::createPrimitiveValue<double>(M().p_Node_PositionX, 1.0);
  EXPECT_EQ(errorOf([&] {
              // The element is a LaneBicycle, but the message names LaneBase, which declares the
              // property; the next check has one that LaneBicycle declares itself.
              lane->setPropertyValue(M().p_LaneBase_LeftMarkingID, any, Tag::PUBLIC_ACCESS);
            }),
            "tqk:messages:CannotSetReadOnlyProperty(driving.roadnetwork.LaneBase.LeftMarkingID)");
  EXPECT_EQ(
      errorOf([&] { lane->setPropertyValue(M().p_LaneBicycle_Type, any, Tag::PUBLIC_ACCESS); }),
      "tqk:messages:CannotSetReadOnlyProperty(driving.roadnetwork.LaneBicycle.Type)");
  // Whatever the value holds: it is not looked at.
  EXPECT_EQ(errorOf([&] {
              node->setPropertyValue(M().p_Node_PositionX, kelv::Value(), Tag::PUBLIC_ACCESS);
            }),
            "tqk:messages:CannotSetReadOnlyProperty(driving.roadnetwork.Node.PositionX)");
  EXPECT_EQ(errorOf([&] { road->setPropertyValue(M().p_Road_CentersX, any, Tag::PUBLIC_ACCESS); }),
            "tqk:messages:CannotSetReadOnlyProperty(driving.roadnetwork.Road.CentersX)");
  // RoadSegments is not declared read-only, so the base answers with the general error. CentersX
  // above and OutgoingRoads below are, and are therefore named.
  EXPECT_EQ(
      errorOf([&] { road->setPropertyValue(M().p_Road_RoadSegments, any, Tag::PUBLIC_ACCESS); }),
      invalidValue);
  EXPECT_EQ(
      errorOf([&] { node->setPropertyValue(M().p_Node_OutgoingRoads, any, Tag::PUBLIC_ACCESS); }),
      "tqk:messages:CannotSetReadOnlyProperty(driving.roadnetwork.Node.OutgoingRoads)");
}

TEST_F(Reflection, TheHiddenIndicatorIsTheBasesUnderPublicAccess) {
  Node const node = Node::create(model, {});
  Property const& indicator = M().p_Node_hasPositionIndicator;
  EXPECT_EQ(indicator, M().slot(180));
  kelv::Value const yes = kelv::Value::createPrimitiveValue<bool>(indicator, true);
  EXPECT_FALSE(node->hasPropertyValue(indicator, Tag::PUBLIC_ACCESS));
  EXPECT_EQ(errorOf([&] { node->setPropertyValue(indicator, yes, Tag::PUBLIC_ACCESS); }),
            invalidValue);
  EXPECT_FALSE(node->getHasPositionIndicator());
  // The very value refused a moment ago is taken now, so the tag alone made the difference.
  node->setPropertyValue(indicator, yes, Tag::IN_MEMORY_ONLY);
  EXPECT_TRUE(node->getHasPositionIndicator());
  EXPECT_TRUE(read(node, indicator, Tag::NO_PROXY_RESOLVE).getValue<bool>());
}

TEST_F(Reflection, APropertyOfAnotherClassOrNoneIsTheBases) {
  Road const road = Road::create(model, {});
  kelv::Value const id = kelv::Value::createPrimitiveValue<unsigned long>(M().p_Node_ID, 3);
  // A property of another class and the empty property must be answered alike.
  for (Property const& p : {M().p_Node_ID, Property()}) {
    EXPECT_FALSE(road->hasPropertyValue(p, Tag::PUBLIC_ACCESS));
    EXPECT_EQ(errorOf([&] { (void)read(road, p, Tag::PUBLIC_ACCESS); }), invalidValue);
    EXPECT_EQ(errorOf([&] { road->setPropertyValue(p, id, Tag::PUBLIC_ACCESS); }), invalidValue);
  }
  // Road has an ID of its own, yet Node's ID property must not reach it: properties are matched by
  // identity, not by name. A match by name would have left 3 here.
  EXPECT_EQ(road->getID(), 0u);
}

// --- Collections

// Two-way references count both ways; the road lets go of its ends when a world ends.
void release(Road const& road) {
  // Emptying the road's side is enough to break the circle of road and node holding each other.
  // Call it after the last check, because the ends are gone afterwards.
  road->basicSetStartNode(Node());
  road->basicSetEndNode(Node());
}

TEST_F(Reflection, ACollectionIsHandedOutLive) {
  Node const node = Node::create(model, {});
  Road const road = Road::create(model, {});
  // Taken while the collection is still empty and not read again: the road that appears below
  // through the same view proves that it is no snapshot.
  kelv::Value const view = read(node, M().p_Node_OutgoingRoads, Tag::PUBLIC_ACCESS);
  EXPECT_TRUE(viewed(view).empty());
  road->setStartNode(node);
  EXPECT_EQ(viewed(view), std::vector<kelv::ModelElement>{road});
  EXPECT_TRUE(node->hasPropertyValue(M().p_Node_OutgoingRoads, Tag::PUBLIC_ACCESS));

  kelv::Value const centres = read(road, M().p_Road_CentersX, Tag::PUBLIC_ACCESS);
  EXPECT_FALSE(road->hasPropertyValue(M().p_Road_CentersX, Tag::PUBLIC_ACCESS));
  // CentersX is read-only for setPropertyValue, but that covers only replacing the collection. A
  // change through the view goes straight into the element, as the next check shows.
  static_cast<kelv::PrimitiveSequence<double>*>(
      static_cast<kelv::AbstractOwnedCollection*>(centres.data))
      ->push_back(1.5);
  EXPECT_EQ(road->getCentersX().values(), std::vector<double>{1.5});
  EXPECT_TRUE(road->hasPropertyValue(M().p_Road_CentersX, Tag::PUBLIC_ACCESS));
  release(road);
}

TEST_F(Reflection, AKeyedMapIsResolvedFirstUnlessTheTagForbidsIt) {
  RoadNetwork const net = RoadNetwork::create(model, {});
  Road const target = Road::create(model, {});
  target->setID(8);
  Road const proxy = Road::create(model, {});
  makeProxy(proxy, u"road 8");
  kelv::ProxyId const id{kelv::ElementId{u"", u"road 8"}, {}};
  {
    // The proxy is added under the hold and before its id is scripted, so that it enters the map
    // unresolved. The count of zero below confirms that nothing resolved it on the way in.
    platform::probe::ResolutionHold const hold(model, 1);
    net->getRoads().getGenericInterface()->genericAdd(proxy);
  }
  model->scriptProxy(id, target);
  // These two reads must precede the public one, which puts the target in the proxy's place and
  // would leave them nothing to find.
  for (Tag const* tag : {&Tag::IN_MEMORY_ONLY, &Tag::NO_PROXY_RESOLVE}) {
    EXPECT_EQ(viewed(read(net, M().p_RoadNetwork_Roads, *tag)),
              std::vector<kelv::ModelElement>{proxy});
  }
  EXPECT_EQ(model->resolveCount(id), 0u);
  EXPECT_EQ(viewed(read(net, M().p_RoadNetwork_Roads, Tag::PUBLIC_ACCESS)),
            std::vector<kelv::ModelElement>{target});
  // Exactly one resolution, caused by the public read alone.
  EXPECT_EQ(model->resolveCount(id), 1u);
}

// A two-way sequence asks the element's end whether it names the owner.
TEST_F(Reflection, ATwoWaySequenceContainsWhatNamesItsOwner) {
  Node const a = Node::create(model, {});
  Node const b = Node::create(model, {});
  Road const r = Road::create(model, {});
  Road const s = Road::create(model, {});
  r->setStartNode(a);
  s->setStartNode(b);
  EXPECT_TRUE(a->getOutgoingRoads().contains(r));
  EXPECT_FALSE(a->getOutgoingRoads().contains(s));
  // The road names `a` as its start only. Each of the two collections looks at its own reference,
  // so the incoming one must say no.
  EXPECT_FALSE(a->getIncomingRoads().contains(r));
  r->setEndNode(a);
  EXPECT_TRUE(a->getIncomingRoads().contains(r));
  // Moving the start takes the road out of the old node's outgoing collection and into the new
  // one's; setting the end earlier had no part in it.
  r->setStartNode(b);
  EXPECT_FALSE(a->getOutgoingRoads().contains(r));
  EXPECT_TRUE(b->getOutgoingRoads().contains(r));

  RoadSegment const segment = RoadSegment::create(model, {});
  RoadSegmentNode const p = RoadSegmentNode::create(model, {});
  segment->setEndNode(p);
  EXPECT_TRUE(p->getIncomingRoadSegments().contains(segment));
  EXPECT_FALSE(p->getOutgoingRoadSegments().contains(segment));
  segment->basicSetEndNode(RoadSegmentNode());
  release(r);
  release(s);
}

// --- Single references over proxies

// The four two-way single references, each with the collection that lists the element at the
// other end.
struct End {
  char const* name;
  std::function<kelv::ModelElement(kelv::Model const&)> owner;
  std::function<kelv::ModelElement(kelv::Model const&)> other;  // of the referenced class
  // Bound to the entries M() hands out, not copied, so those must live as long as the End does;
  // copies of an End refer to the same entries.
  Property const& property;
  Property const& opposite;
  std::function<kelv::ModelElement(kelv::ModelElement const&)> get;  // the resolving getter
  // Sets this end and leaves the collection at the other end alone. It must accept a null handle,
  // with which ProxyWorld empties the reference.
  std::function<void(kelv::ModelElement const&, kelv::ModelElement const&)> basicSet;
};

// Start goes with outgoing and end with incoming. If a pair were crossed, listOwner would enter
// the owner in the wrong collection and the resolving getter would keep the proxy.
std::vector<End> ends() {
  auto road = [](kelv::Model const& m) -> kelv::ModelElement { return Road::create(m, {}); };
  auto node = [](kelv::Model const& m) -> kelv::ModelElement { return Node::create(m, {}); };
  auto segment = [](kelv::Model const& m) -> kelv::ModelElement {
    return RoadSegment::create(m, {});
  };
  auto segmentNode = [](kelv::Model const& m) -> kelv::ModelElement {
    return RoadSegmentNode::create(m, {});
  };
  return {
      {"Road.StartNode", road, node, M().p_Road_StartNode, M().p_Node_OutgoingRoads,
       [](auto const& e) { return as<Road>(e)->getStartNode(); },
       [](auto const& e, auto const& v) { as<Road>(e)->basicSetStartNode(as<Node>(v)); }},
      {"Road.EndNode", road, node, M().p_Road_EndNode, M().p_Node_IncomingRoads,
       [](auto const& e) { return as<Road>(e)->getEndNode(); },
       [](auto const& e, auto const& v) { as<Road>(e)->basicSetEndNode(as<Node>(v)); }},
      {"RoadSegment.StartNode", segment, segmentNode, M().p_RoadSegment_StartNode,
       M().p_RoadSegmentNode_OutgoingRoadSegments,
       [](auto const& e) { return as<RoadSegment>(e)->getStartNode(); },
       [](auto const& e, auto const& v) {
         as<RoadSegment>(e)->basicSetStartNode(as<RoadSegmentNode>(v));
       }},
      {"RoadSegment.EndNode", segment, segmentNode, M().p_RoadSegment_EndNode,
       M().p_RoadSegmentNode_IncomingRoadSegments,
       [](auto const& e) { return as<RoadSegment>(e)->getEndNode(); },
       [](auto const& e, auto const& v) {
         as<RoadSegment>(e)->basicSetEndNode(as<RoadSegmentNode>(v));
       }},
  };
}

// An element holding a proxy for `target` in one end, raw, as a loader leaves it.
struct ProxyWorld {
  ProxyWorld(End const& end, kelv::Model const& model)
      : end(end),
        owner(end.owner(model)),
        target(end.other(model)),
        proxy(end.other(model)),
        id{kelv::ElementId{u"", u"the other end"}, {}} {
    makeProxy(proxy, u"the other end");
    // The basic setter leaves the target unaware of the owner. A new world is therefore one in
    // which resolution is not kept, until listOwner is called.
    end.basicSet(owner, proxy);
    // Each world uses the same id, so within one model the newest world's target takes over.
    // Resolve counts by id run on from world to world.
    model->scriptProxy(id, target);
  }
  // Empties whatever the end holds by now, be it proxy, target or a newly written element, and so
  // breaks the circle that listOwner or a write may have closed.
  ~ProxyWorld() { end.basicSet(owner, kelv::ModelElement()); }
  // The target lists the owner at its end, raw.
  void listOwner() const {
    kelv::Value const view = read(target, end.opposite, Tag::IN_MEMORY_ONLY);
    // Adds to the target's collection alone; the owner goes on holding the proxy. An ordinary add
    // would risk changing the very end under test.
    target.impl()->_basicAdd(dynamic_cast<kelv::ReferenceCollection*>(
                                 static_cast<kelv::AbstractOwnedCollection*>(view.data)),
                             owner);
  }
  // Reads under the tag that forbids resolution, so that looking does not alter the state. The
  // resolving getter could replace the proxy it was meant to report.
  kelv::ModelElement stored() const {
    return read(owner, end.property, Tag::IN_MEMORY_ONLY).getValue<kelv::ModelElement>();
  }
  // Only a reference: the list from ends() has to outlive the world. The range-for loops keep it
  // alive for all their rounds.
  End const& end;
  kelv::ModelElement owner, target, proxy;
  kelv::ProxyId id;
};

TEST_F(Reflection, AResolvedProxyIsKeptOnlyWhenTheOtherEndListsTheElement) {
  for (End const& end : ends()) {
    SCOPED_TRACE(end.name);
    {
      ProxyWorld const x(end, model);
      EXPECT_EQ(end.get(x.owner), x.proxy) << "the other end does not list the element";
      EXPECT_EQ(x.stored(), x.proxy);
    }
    {
      ProxyWorld const x(end, model);
      x.listOwner();
      EXPECT_EQ(end.get(x.owner), x.target);
      EXPECT_EQ(x.stored(), x.target);
    }
  }
}

TEST_F(Reflection, AReferenceIsReadAsHeldOnlyUnderTheTagsThatForbidResolution) {
  for (End const& end : ends()) {
    SCOPED_TRACE(end.name);
    ProxyWorld const x(end, model);
    x.listOwner();
    // Earlier rounds of this loop have already resolved the same id in the same model, so the
    // count is compared with its current level and not with zero.
    std::size_t const resolved = model->resolveCount(x.id);
    for (Tag const* tag : {&Tag::IN_MEMORY_ONLY, &Tag::NO_PROXY_RESOLVE}) {
      kelv::Value const value = read(x.owner, end.property, *tag);
      EXPECT_EQ(held(value), x.proxy.impl());
      EXPECT_EQ(value.meta.type, x.proxy.impl()->getMetaClass());
    }
    // Asking whether a value is present counts the proxy as one and does not resolve it, even
    // under the public tag; the unchanged count below proves it.
    EXPECT_TRUE(x.owner.impl()->hasPropertyValue(end.property, Tag::PUBLIC_ACCESS));
    EXPECT_EQ(model->resolveCount(x.id), resolved) << "nothing was resolved";
    // Has to come last, since this read replaces the stored proxy by the target.
    EXPECT_EQ(held(read(x.owner, end.property, Tag::PUBLIC_ACCESS)), x.target.impl());
    EXPECT_EQ(x.stored(), x.target);
  }
}

TEST_F(Reflection, WritingOverAProxyUnderInMemoryOnlyDropsItWithoutResolving) {
  for (End const& end : ends()) {
    SCOPED_TRACE(end.name);
    ProxyWorld const x(end, model);
    std::size_t const resolved = model->resolveCount(x.id);
    kelv::ModelElement const fresh = end.other(model);
    x.owner.impl()->setPropertyValue(
        end.property, kelv::Value::createElementValue<kelv::ModelElement>(end.property, fresh),
        Tag::IN_MEMORY_ONLY);
    EXPECT_EQ(x.stored(), fresh);
    EXPECT_EQ(model->resolveCount(x.id), resolved);
    // The tag suppresses resolution, not the two-way upkeep: the new element lists the owner
    // without listOwner having been called.
    EXPECT_EQ(viewed(read(fresh, end.opposite, Tag::IN_MEMORY_ONLY)),
              std::vector<kelv::ModelElement>{x.owner});
    end.basicSet(x.owner, kelv::ModelElement());
  }
}

// The setter's refusals come before the proxy is dropped, and a setter that fails afterwards
// leaves it in place, as does an abandoned transaction.
TEST_F(Reflection, AFailedWriteOverAProxyKeepsTheProxy) {
  kelv::Model const elsewhere = kelv::Model::create(u"elsewhere");
  for (End const& end : ends()) {
    SCOPED_TRACE(end.name);
    {
      ProxyWorld const x(end, model);
      // Created in the second model, which is all that makes it unacceptable; its class is the
      // right one.
      kelv::ModelElement const foreign = end.other(elsewhere);
      JournalScope const scope;
      EXPECT_EQ(errorOf([&] {
                  x.owner.impl()->setPropertyValue(
                      end.property,
                      kelv::Value::createElementValue<kelv::ModelElement>(end.property, foreign),
                      Tag::IN_MEMORY_ONLY);
                }),
                "tqk:messages:CannotCreateCrossModelAssociation");
      EXPECT_EQ(x.stored(), x.proxy);
      EXPECT_EQ(journal().count(Ev::TxBegin), 0u) << "refused before any change";
    }
    {
      ProxyWorld const x(end, model);
      kelv::ModelElement const fresh = end.other(model);
      // Done only after the world is built, so that the owner already holds its proxy when it
      // becomes one itself. The refusal is then about the owner, not about the reference's value.
      makeProxy(x.owner, u"the owner");
      JournalScope const scope;
      EXPECT_EQ(errorOf([&] {
                  x.owner.impl()->setPropertyValue(
                      end.property,
                      kelv::Value::createElementValue<kelv::ModelElement>(end.property, fresh),
                      Tag::NO_PROXY_RESOLVE);
                }),
                "tqk:messages:CannotModifyProxy");
      EXPECT_EQ(x.stored(), x.proxy);
      EXPECT_EQ(journal().count(Ev::TxBegin), 0u) << "refused before any change";
    }
    {
      ProxyWorld const x(end, model);
      kelv::ModelElement const fresh = end.other(model);
      {
        // Makes the write fail partway, after the checks that refuse it beforehand. The fault ends
        // with its block, so the checks afterwards run undisturbed.
        ScopedFault const fault(Point::InverseAddThis, 1);
        EXPECT_THROW(x.owner.impl()->setPropertyValue(
                         end.property,
                         kelv::Value::createElementValue<kelv::ModelElement>(end.property, fresh),
                         Tag::IN_MEMORY_ONLY),
                     std::runtime_error);
      }
      EXPECT_EQ(x.stored(), x.proxy);
      // Both ends are examined: the proxy is back, and the new element keeps no half-made entry
      // for the owner.
      EXPECT_TRUE(viewed(read(fresh, end.opposite, Tag::IN_MEMORY_ONLY)).empty());
    }
    {
      // Inside a caller's transaction, whose end alone decides, and which commits.
      ProxyWorld const x(end, model);
      kelv::ModelElement const fresh = end.other(model);
      {
        // The outer transaction commits despite the failure, so its rollback cannot be what brings
        // the proxy back. The failed write has to undo its own part.
        kelv::Transaction transaction = model->beginTransaction(false);
        ScopedFault const fault(Point::InverseAddThis, 1);
        EXPECT_THROW(x.owner.impl()->setPropertyValue(
                         end.property,
                         kelv::Value::createElementValue<kelv::ModelElement>(end.property, fresh),
                         Tag::IN_MEMORY_ONLY),
                     std::runtime_error);
        transaction.commit(kelv::optional<kelv::Value>());
      }
      EXPECT_EQ(x.stored(), x.proxy);
    }
    {
      ProxyWorld const x(end, model);
      kelv::ModelElement const fresh = end.other(model);
      {
        // It needs a name to last until the end of the block; an unnamed one would end at once and
        // the write would run outside it. Leaving the block without commit undoes the write.
        kelv::Transaction const abandoned = model->beginTransaction(false);
        x.owner.impl()->setPropertyValue(
            end.property, kelv::Value::createElementValue<kelv::ModelElement>(end.property, fresh),
            Tag::IN_MEMORY_ONLY);
        // Inside the transaction the write is already visible, which shows that the proxy found
        // below was restored and not simply left in place.
        EXPECT_EQ(x.stored(), fresh);
      }
      EXPECT_EQ(x.stored(), x.proxy);
      EXPECT_TRUE(viewed(read(fresh, end.opposite, Tag::IN_MEMORY_ONLY)).empty());
    }
  }
}

}  // namespace
