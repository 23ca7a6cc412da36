// The lane and marking kinds and the classes they share, checked against the package's
// reference class tables: class and Type slots, property numbers, builder masks, defaults, the
// read-only Type under reflection and in builders, the static query terms, the invalidate hook,
// the undo of generated setters and the reflective sets that the framework's base refuses.
#include <gtest/gtest.h>

#include <map>
#include <platform/probe/tqk.hpp>
#include <string>
#include <tq/kelv/builder.hpp>
#include <tq/kelv/model_impl.hpp>

#include "kinds.hpp"

namespace {

using namespace kinds_test;
using Property = kelv::meta::Property;

// GoogleTest builds a new fixture object for each test, so each test works on a model of its own
// and elements made in one cannot turn up in another. M() is called before the body, which keeps
// that call out of a JournalScope the body opens.
class Kinds : public ::testing::Test {
 protected:
  void SetUp() override { (void)M(); }
  kelv::Model model = kelv::Model::create(u"kinds");
};

// The value of Type a kind's builder is given: another kind's literal.
std::uint32_t otherType(Kind const& k) {
  // Picks a literal that differs from the kind's own: lanes get 5 and markings 4, unless that is
  // already the kind's type, in which case 3 is used. A lane of type 5 is offered 3, while a lane
  // of type 3 is offered 5.
  std::uint32_t const other = isLane(k) ? 5 : 4;
  return k.type == other ? 3 : other;
}

// The raw code has to be cast to the enumeration that the property holds, LaneType for lanes and
// MarkingType for markings, because the boxed value carries that type.
kelv::Value typeValue(Kind const& k, Property const& p, std::uint32_t code) {
  return isLane(k) ? boxed(p, static_cast<LaneType>(code))
                   : boxed(p, static_cast<MarkingType>(code));
}

TEST_F(Kinds, EachKindHasItsSlotsNumbersMaskAndDefaults) {
  // Fixes the size of the table first, so that an empty or shortened one cannot let the loops over
  // the kinds pass without checking anything.
  ASSERT_EQ(kinds().size(), 20u);
  for (Kind const& k : kinds()) {
    SCOPED_TRACE(k.name);
    kelv::ModelElement const made = k.create(model);
    // The same checks run on an element from create and on one from a builder that was given
    // nothing, since the two ways of creation must end in the same defaults.
    BuilderPtr const builder = k.builder(model);
    EXPECT_EQ(builder->getMetaClass(), M().slot(k.slot)) << "X::metaClass()";
    // Property numbers start at 1 and index the mask directly, so the mask has one bit more than
    // the class has properties; number 0 answers a null property below.
    EXPECT_EQ(builder->getSetMask().size(), k.count + 1);
    kelv::ModelElement const built = builder->create({});
    for (kelv::ModelElement const& e : {made, built}) {
      EXPECT_EQ(e.impl()->getMetaClass(), M().slot(k.slot));
      // A kind's Type property sits in the slot right after the kind's class, so the slot of the
      // class is enough to find both.
      Property const type = propertyAt(k.slot + 1);
      EXPECT_EQ(type->getName(), u"Type");
      EXPECT_EQ(e.impl()->getPropertyByIndex(k.typeNumber), type);
      EXPECT_EQ(e.impl()->getPropertyByIndex(k.count + 1), Property()) << "the framework's";
      EXPECT_EQ(e.impl()->getPropertyByIndex(0), Property());
      // Nobody has set Type at this point; the default that comes with the class counts as a
      // value.
      EXPECT_TRUE(e.impl()->hasPropertyValue(type, Tag::PUBLIC_ACCESS));
      EXPECT_EQ(k.typeOf(e), k.type);
      expectInherited(k.family, e);
    }
  }
}

// The four offers end in the same refusal, so the read-only check has to come before the value is
// looked at: an equal value, a wrong type or a missing payload must not change the answer.
TEST_F(Kinds, TypeRefusesEveryReflectiveSetWithItsClasssNameAndNoTransaction) {
  for (Kind const& k : kinds()) {
    kelv::ModelElement const e = k.create(model);
    Property const type = propertyAt(k.slot + 1);
    struct Offer {
      char const* what;
      kelv::Value value;
    } const offers[] = {
        {"the current value", typeValue(k, type, k.type)},
        {"another literal", typeValue(k, type, otherType(k))},
        {"a value of another type", kelv::Value::createPrimitiveValue(M().p_LaneKnown_Width, 2.0)},
        {"a value without payload", withoutPayload(type)},
    };
    for (Offer const& offer : offers) {
      SCOPED_TRACE(std::string(k.name) + ", " + offer.what);
      // Opened after the element exists, so the transaction of its creation is not counted against
      // the refused set.
      JournalScope const scope;
      // The arguments of the exception are compared too: the class named is the kind itself and
      // not the shared class it derives from.
      EXPECT_EQ(argumentsOf<tqk::messages::CannotSetReadOnlyProperty>(
                    [&] { e.impl()->setPropertyValue(type, offer.value, Tag::PUBLIC_ACCESS); }),
                readOnly(k.name, "Type"));
      EXPECT_EQ(transactions(), 0u);
      EXPECT_TRUE(modified().empty());
      EXPECT_EQ(k.typeOf(e), k.type);
    }
  }
}

// A builder does not hold Type to its own kind. It accepts a literal that belongs to another kind,
// although the finished element refuses even its own through the reflective setter.
TEST_F(Kinds, ABuilderStoresWhateverTypeItIsGivenAndZeroForNoPayload) {
  for (Kind const& k : kinds()) {
    SCOPED_TRACE(k.name);
    Property const type = propertyAt(k.slot + 1);
    BuilderPtr const other = k.builder(model);
    other->setOrAdd(type, typeValue(k, type, otherType(k)));
    // The stored property marks its own bit and no other, so the mask tells exactly what was given
    // to the builder.
    EXPECT_TRUE(other->getSetMask().test(k.typeNumber));
    EXPECT_EQ(other->getSetMask().count(), 1u);
    EXPECT_EQ(k.typeOf(other->create({})), otherType(k));

    // A value without payload is stored as 0 and replaces the default; the kind's own type does
    // not come back.
    BuilderPtr const none = k.builder(model);
    none->setOrAdd(type, withoutPayload(type));
    EXPECT_EQ(k.typeOf(none->create({})), 0u);

    // A value of another type is refused before anything is stored.
    BuilderPtr const wrong = k.builder(model);
    expectRaises<tqk::messages::CannotCastIncompatibleTypes>([&] {
      wrong->setOrAdd(type, kelv::Value::createPrimitiveValue(M().p_LaneKnown_Width, 2.0));
    });
    // The clear bit and the unchanged default show that the cast fails before the field or the
    // mask is touched.
    EXPECT_FALSE(wrong->getSetMask().test(k.typeNumber));
    EXPECT_EQ(k.typeOf(wrong->create({})), k.type);
  }
  // The two cases the reference tables name.
  LaneDriving::Builder driving(model);
  driving.setOrAdd(M().p_LaneDriving_Type, boxed(M().p_LaneDriving_Type, LaneType::Bicycle));
  // The cast back to LaneDriving still works: the class of the element comes from the builder, and
  // the stored Type has no say in it.
  EXPECT_EQ(as<LaneDriving>(driving.create({}))->getType(), LaneType::Bicycle);
  MarkingDoubleDashed::Builder dashed(model);
  dashed.setOrAdd(M().p_MarkingDoubleDashed_Type,
                  boxed(M().p_MarkingDoubleDashed_Type, MarkingType::Solid));
  EXPECT_EQ(as<MarkingDoubleDashed>(dashed.create({}))->getType(), MarkingType::Solid);
}

// The shared classes are concrete too: made directly, they hold the defaults their kinds
// inherit.
TEST_F(Kinds, SharedClassesHoldTheirDefaultsFromCreateAndAnEmptyBuilder) {
  // Holds the two ways to create one class behind functions of a common signature, so that
  // unrelated class types can stand in one table.
  struct Shared {
    char const* name;
    Family family;
    std::function<kelv::ModelElement(kelv::Model const&)> create;
    std::function<BuilderPtr(kelv::Model const&)> builder;
  };
  // The class is passed as an empty std::type_identity object because a lambda's parameter can
  // carry a type only through an argument. X is read back from the tag, and the inner lambdas need
  // no capture.
  auto shared = [](char const* name, Family family, auto tag) {
    using X = typename decltype(tag)::type;
    return Shared{name, family,
                  [](kelv::Model const& m) -> kelv::ModelElement { return X::create(m, {}); },
                  [](kelv::Model const& m) -> BuilderPtr {
                    return std::make_unique<typename X::Builder>(m);
                  }};
  };
  // Each shared class is paired with the family whose defaults it supplies; MarkingLinear, for
  // example, is held to the same expectations as the solid markings.
  Shared const rows[] = {
      shared("LaneKnown", Family::KnownLane, std::type_identity<LaneKnown>{}),
      shared("MarkingAggregatable", Family::PlainMarking,
             std::type_identity<MarkingAggregatable>{}),
      shared("MarkingLinear", Family::Solid, std::type_identity<MarkingLinear>{}),
      shared("MarkingWithDashes", Family::Dashed, std::type_identity<MarkingWithDashes>{}),
  };
  for (Shared const& row : rows) {
    SCOPED_TRACE(row.name);
    expectInherited(row.family, row.create(model));
    expectInherited(row.family, row.builder(model)->create({}));
  }
}

// The reference term counts per class; each term is one object, whatever the call.
TEST(KindTerms, TheTermsOfTheLaneAndMarkingClassesEachAnswerOneObject) {
  // The classes that are no kinds are written out here, and the loop below adds the kinds from
  // their table. The factories are expected to have no term at all.
  std::map<std::string, std::size_t> expected = {{"LaneKnown", 6},           {"LaneFactory", 0},
                                                 {"MarkingAggregatable", 2}, {"MarkingLinear", 4},
                                                 {"MarkingWithDashes", 6},   {"MarkingFactory", 0}};
  for (Kind const& k : kinds()) {
    expected[k.name] = k.terms;
  }
  std::map<std::string, std::size_t> found;
  std::size_t total = 0;
  for (auto const& row : model_expected::termRows()) {
    // The term table covers further classes; rows whose class was not expected are left out of
    // both counts.
    if (expected.count(row.className) == 0) {
      continue;
    }
    SCOPED_TRACE(std::string(row.className) + "::" + row.name);
    // Asking a row twice must give the same object, which shows that a term is not built anew for
    // each call.
    EXPECT_EQ(row.object(), row.object());
    EXPECT_EQ(row.property().impl(), M().slot(row.slot).impl());
    ++found[row.className];
    ++total;
  }
  for (auto const& [name, count] : expected) {
    // Indexing found creates a zero for a class that had no row, so the factories compare as 0 and
    // a class lost from the table shows up as a mismatch.
    EXPECT_EQ(found[name], count) << name;
  }
  // The shared classes account for 6 + 2 + 4 + 6 = 18 terms, which leaves 114 for the twenty
  // kinds.
  EXPECT_EQ(total, 132u);
  // The derived class has a term object of its own although the property is inherited: two
  // addresses, yet both lead to slot 53. The casts to void allow the comparison even if the two
  // terms differ in type.
  EXPECT_NE(static_cast<void const*>(&LaneDriving::iD()),
            static_cast<void const*>(&LaneKnown::iD()));
  EXPECT_EQ(LaneDriving::iD().getProperty(), M().slot(53));
  EXPECT_EQ(LaneKnown::iD().getProperty(), M().slot(53));
}

// invalidate names each owned collection to the framework's hook, in property order.
TEST_F(Kinds, InvalidateReportsTheOwnedCollectionsInOrder) {
  MarkingSolid const solid = MarkingSolid::create(model, {});
  MarkingDashed const dashed = MarkingDashed::create(model, {});
  MarkingAggregated const aggregated = MarkingAggregated::create(model, {});
  MarkingUnknown const unknown = MarkingUnknown::create(model, {});
  LaneHOV const hov = LaneHOV::create(model, {});
  using Call = platform::probe::CallbackRecorder::Call;
  // Builds the calls expected of a marking with a line: its colour, then the X, Y and Z positions.
  // Each call pairs the element with the address of the collection, so the identity of the
  // collection is compared and not its content.
  auto line = [](MarkingLinear::Impl* e) {
    return std::vector<Call>{{e, &e->getColor()},
                             {e, &e->getPositionX()},
                             {e, &e->getPositionY()},
                             {e, &e->getPositionZ()}};
  };
  struct Case {
    char const* what;
    kelv::ModelElement element;
    std::vector<Call> calls;
  } const cases[] = {
      {"MarkingSolid", solid, line(solid.impl())},
      {"MarkingDashed", dashed, line(dashed.impl())},
      {"MarkingAggregated", aggregated, {{aggregated.impl(), &aggregated->getMarkings()}}},
      {"MarkingUnknown", unknown, {}},
      {"LaneHOV", hov, {{hov.impl(), &hov->getColor()}}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // A new recorder for each case keeps the calls of earlier elements out of the comparison.
    platform::probe::CallbackRecorder const recorder;
    c.element.impl()->invalidate();
    EXPECT_EQ(recorder.calls(), c.calls);
    // The handle still refers to the object but tests false, since validity is what its conversion
    // to bool answers.
    EXPECT_FALSE(c.element);
  }
}

// A generated setter's change, abandoned with its caller's transaction, is undone.
TEST_F(Kinds, AbandonedSetterChangesComeBack) {
  LaneHOV const hov = LaneHOV::create(model, {});
  MarkingDashed const dashed = MarkingDashed::create(model, {});
  MarkingUnmarked const unmarked = MarkingUnmarked::create(model, {});
  struct Case {
    char const* what;
    std::function<void()> change;
    std::function<double()> read;
    // The class default, which is also what the element holds when the change begins.
    double old;
  } const cases[] = {
      {"LaneHOV Width", [&] { hov->setWidth(5); }, [&] { return hov->getWidth(); }, 3.6},
      {"MarkingDashed Space", [&] { dashed->setSpace(4); }, [&] { return dashed->getSpace(); },
       9.0},
      {"MarkingDashed Length", [&] { dashed->setLength(1); }, [&] { return dashed->getLength(); },
       3.0},
      {"MarkingUnmarked SegmentRange", [&] { unmarked->setSegmentRange(0.5); },
       [&] { return unmarked->getSegmentRange(); }, 1.0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The transaction is not committed, so leaving the block abandons it.
      kelv::Transaction tx = model->beginTransaction(false);
      c.change();
      // Makes sure the setter did change the value inside the transaction; without this the
      // comparison after the block would also pass for a setter that does nothing.
      EXPECT_NE(c.read(), c.old);
    }
    EXPECT_EQ(c.read(), c.old);
  }
}

TEST_F(Kinds, AReflectiveSetOnAProxyLaneIsRefusedWithoutTransaction) {
  LaneDriving const lane = LaneDriving::create(model, {});
  lane->convertToProxy(kelv::ProxyId{kelv::ElementId{u"", u"elsewhere"}, {}});
  // Starts after the creation and the conversion, so that the count at the end speaks of the
  // refused set alone.
  JournalScope const scope;
  expectRaises<tqk::messages::CannotModifyProxy>([&] {
    lane->setPropertyValue(M().p_LaneKnown_Width, boxed(M().p_LaneKnown_Width, 2.5),
                           Tag::PUBLIC_ACCESS);
  });
  // A scalar getter still answers on a proxy, here with the untouched default.
  EXPECT_EQ(lane->getWidth(), 3.6);
  EXPECT_EQ(transactions(), 0u);
}

// What no level of a class takes goes to the framework's base: a read-only property of any
// multiplicity is refused with the declaring class's name, anything else as an invalid value.
TEST_F(Kinds, TheFrameworksBaseRefusesWhatNoLevelTakes) {
  LaneDriving const lane = LaneDriving::create(model, {});
  MarkingSolid const solid = MarkingSolid::create(model, {});
  solid->setPosition({1, 2}, {3, 4}, {5, 6});
  MarkingAggregated const aggregated = MarkingAggregated::create(model, {});
  // A Width value is offered to collection properties on purpose: the refusal as read-only must
  // not depend on whether the value would fit.
  kelv::Value const one = boxed(M().p_LaneKnown_Width, 1.0);
  // The lane is a LaneDriving, but the message names LaneKnown, the class that declares Color.
  EXPECT_EQ(argumentsOf<tqk::messages::CannotSetReadOnlyProperty>(
                [&] { lane->setPropertyValue(M().p_LaneKnown_Color, one, Tag::PUBLIC_ACCESS); }),
            readOnly("LaneKnown", "Color"));
  EXPECT_FALSE(lane->hasColor());
  EXPECT_EQ(argumentsOf<tqk::messages::CannotSetReadOnlyProperty>([&] {
              solid->setPropertyValue(M().p_MarkingLinear_PositionX, one, Tag::PUBLIC_ACCESS);
            }),
            readOnly("MarkingLinear", "PositionX"));
  // The positions set before the refused call are still complete, so the refusal neither cleared
  // nor extended them.
  EXPECT_EQ(values(solid->getPositionX()), (std::vector<double>{1, 2}));
  EXPECT_EQ(values(solid->getPositionY()).size(), 2u);
  EXPECT_EQ(values(solid->getPositionZ()).size(), 2u);
  // Markings is not read-only, so even a value of the right element type ends as an invalid value
  // here, and nothing is added.
  expectRaises<tqk::messages::InvalidValue>([&] {
    aggregated->setPropertyValue(
        M().p_MarkingAggregated_Markings,
        kelv::Value::createElementValue(M().p_MarkingAggregated_Markings, MarkingBase(solid)),
        Tag::PUBLIC_ACCESS);
  });
  EXPECT_FALSE(aggregated->hasMarkings());

  // Another kind's Type is no property of this builder.
  MarkingDashed::Builder dashed(model);
  expectRaises<tqk::messages::InvalidValue>([&] {
    dashed.setOrAdd(M().p_MarkingSolid_Type, boxed(M().p_MarkingSolid_Type, MarkingType::Solid));
  });
  EXPECT_FALSE(dashed.getSetMask().test(11));
  // A lane builder is no marking: the aggregated marking's builder leaves it with the caller.
  MarkingAggregated::Builder group(model);
  BuilderPtr lanes = std::make_unique<LaneDriving::Builder>(model);
  // Remembers the raw pointer so that the check after the refusal can tell that lanes still owns
  // the same builder and was not moved from.
  kelv::ModelElement::Builder* const offered = lanes.get();
  expectRaises<tqk::messages::InvalidValue>(
      [&] { group.setOrAdd(M().p_MarkingAggregated_Markings, lanes); });
  EXPECT_EQ(lanes.get(), offered);
  EXPECT_FALSE(group.getSetMask().test(3));
}

}  // namespace
