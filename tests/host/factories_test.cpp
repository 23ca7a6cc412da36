// The static factory methods as the host meets them: the class a code names, the inputs that
// give no model or no code, and the output slot the host may leave out.
#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>
#include <platform/probe/journal.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/host/elements.hpp>
#include <roadnetwork/model.hpp>
#include <string>
#include <vector>
#include <vobj/classes.hpp>

#include "host_fixture.hpp"

namespace {

namespace host = platform::probe::host;
namespace probe = platform::probe;
namespace vi = tq::kelv::vi;
namespace rn = driving::roadnetwork;
using matrix::from_veltra;
using vobj::internal::makeInterned;

char const kLaneFactory[] = "driving.roadnetwork.LaneFactory";
char const kMarkingFactory[] = "driving.roadnetwork.MarkingFactory";
char const kLaneType[] = "driving.roadnetwork.LaneType";
char const kMarkingType[] = "driving.roadnetwork.MarkingType";

// One factory: its host class, method, enumeration class and the class of its fallback.
struct Factory {
  char const* hostClass;
  char const* method;
  char const* enumeration;
  char const* fallback;
  tq::kelv::meta::Class const& (*root)();
};

Factory const kLanes{kLaneFactory, "createLane", kLaneType, "driving.roadnetwork.LaneUnsupported",
                     &rn::LaneBase::metaClass};
Factory const kMarkings{kMarkingFactory, "createMarking", kMarkingType,
                        "driving.roadnetwork.MarkingUnsupported", &rn::MarkingBase::metaClass};

class Factories : public HostModelTest {
 public:
  host::Outcome create(Factory const& f, vxArray_tag const* code, bool withOutputs = true) {
    return session->callStatic(f.hostClass, f.method, {model.get(), code}, withOutputs);
  }
  static from_veltra codes(Factory const& f, std::initializer_list<std::int32_t> values) {
    return enumOf(f.enumeration, values);
  }
};

// The class each code makes; codes without a class of their own, and codes past the last
// literal, make the fallback.
TEST_F(Factories, EachCodeMakesTheClassItNames) {
  struct Row {
    Factory factory;
    std::int32_t code;
    char const* made;
  };
  Row const rows[] = {
      {kLanes, 1, "driving.roadnetwork.LaneUnknown"},
      {kLanes, 2, "driving.roadnetwork.LaneUnsupported"},
      {kLanes, 3, "driving.roadnetwork.LaneDriving"},
      {kLanes, 4, "driving.roadnetwork.LaneShoulder"},
      {kLanes, 5, "driving.roadnetwork.LaneBicycle"},
      {kLanes, 6, "driving.roadnetwork.LaneParking"},
      {kLanes, 7, "driving.roadnetwork.LaneHOV"},
      {kLanes, 8, "driving.roadnetwork.LaneUnsupported"},
      {kLanes, 9, "driving.roadnetwork.LaneExpress"},
      {kLanes, 10, "driving.roadnetwork.LaneBorder"},
      {kLanes, 11, "driving.roadnetwork.LaneRestricted"},
      {kLanes, 0, "driving.roadnetwork.LaneUnsupported"},
      {kLanes, 12, "driving.roadnetwork.LaneUnsupported"},
      {kLanes, -1, "driving.roadnetwork.LaneUnsupported"},
      {kMarkings, 1, "driving.roadnetwork.MarkingUnknown"},
      {kMarkings, 2, "driving.roadnetwork.MarkingUnsupported"},
      {kMarkings, 3, "driving.roadnetwork.MarkingUnmarked"},
      {kMarkings, 4, "driving.roadnetwork.MarkingSolid"},
      {kMarkings, 5, "driving.roadnetwork.MarkingDashed"},
      {kMarkings, 6, "driving.roadnetwork.MarkingDoubleSolid"},
      {kMarkings, 7, "driving.roadnetwork.MarkingDoubleDashed"},
      {kMarkings, 8, "driving.roadnetwork.MarkingSolidDashed"},
      {kMarkings, 9, "driving.roadnetwork.MarkingDashedSolid"},
      {kMarkings, 10, "driving.roadnetwork.MarkingAggregated"},
      {kMarkings, 0, "driving.roadnetwork.MarkingUnsupported"},
      {kMarkings, 11, "driving.roadnetwork.MarkingUnsupported"},
      {kMarkings, -1, "driving.roadnetwork.MarkingUnsupported"},
  };
  for (Row const& row : rows) {
    std::size_t const before = countOf(row.factory.root());
    from_veltra const code = codes(row.factory, {row.code});
    host::Outcome const got = create(row.factory, code.get());
    ASSERT_EQ(got.errorId(), "ok") << row.factory.method << " " << row.code;
    EXPECT_EQ(got.outCount, 1) << row.code;
    EXPECT_EQ(host::className(got.out()), row.made) << row.factory.method << " " << row.code;
    auto const* made = static_cast<tq::kelv::ElementImpl const*>(host::elementOf(got.out()));
    ASSERT_NE(made, nullptr) << row.code;
    EXPECT_EQ(static_cast<tq::kelv::ModelElement::Impl const*>(made)->getModel(),
              tq::kelv::Model(modelImpl()));
    EXPECT_EQ(countOf(row.factory.root()), before + 1) << row.code;
    // A free element: contained by nothing, so in no segment's Lanes or LaneMarkings.
    EXPECT_FALSE(static_cast<tq::kelv::ModelElement::Impl const*>(made)->container().impl())
        << row.code;
    ASSERT_TRUE(session->release(got.out()).ok());
  }
}

// What a factory makes has its class's defaults.
TEST_F(Factories, TheMadeMarkingsHaveTheirClassesDefaults) {
  from_veltra const solidCode = codes(kMarkings, {4});
  host::Outcome const solid = create(kMarkings, solidCode.get());
  ASSERT_EQ(solid.errorId(), "ok");
  EXPECT_EQ(host::doubles(get(solid.out(), "Width").get()), std::vector<double>{0.15});
  EXPECT_EQ(enumValue(get(solid.out(), "Type").get()), 4);
  from_veltra const aggregatedCode = codes(kMarkings, {10});
  host::Outcome const aggregated = create(kMarkings, aggregatedCode.get());
  ASSERT_EQ(aggregated.errorId(), "ok");
  EXPECT_EQ(enumValue(get(aggregated.out(), "Type").get()), 10);
  EXPECT_TRUE(elementOf<rn::MarkingAggregated>(aggregated.out())->getMarkings().empty());
  from_veltra const drivingCode = codes(kLanes, {3});
  host::Outcome const lane = create(kLanes, drivingCode.get());
  ASSERT_EQ(lane.errorId(), "ok");
  EXPECT_EQ(enumValue(get(lane.out(), "Type").get()), 3);
}

// Only the first value counts; an input that is no object of the enumeration class reads 0.
TEST_F(Factories, TheFirstCodeCountsAndAnythingElseReadsAsNoCode) {
  from_veltra const drivingBorder = codes(kLanes, {3, 10});
  host::Outcome const lane = create(kLanes, drivingBorder.get());
  ASSERT_EQ(lane.errorId(), "ok");
  EXPECT_EQ(host::className(lane.out()), "driving.roadnetwork.LaneDriving");
  from_veltra const dashedSolid = codes(kMarkings, {5, 4});
  host::Outcome const marking = create(kMarkings, dashedSolid.get());
  ASSERT_EQ(marking.errorId(), "ok");
  EXPECT_EQ(host::className(marking.out()), "driving.roadnetwork.MarkingDashed");

  for (Factory const& f : {kLanes, kMarkings}) {
    from_veltra const none = host::emptyOf(f.enumeration);
    host::Outcome const empty = create(f, none.get());
    ASSERT_EQ(empty.errorId(), "ok") << f.method;
    EXPECT_EQ(host::className(empty.out()), f.fallback);

    // A number reaches the method only past the dispatcher, which converts by the spec.
    vobj::KLSClass* cls = vobj::KLSClass::getClass(makeInterned(f.hostClass));
    vobj::KLSMethodInfo* method = cls->methods().back().get();
    ASSERT_STREQ(method->getName(), f.method);
    from_veltra const three = host::num({3});
    std::uint64_t ins[] = {vi::wordOf(model.get()), vi::wordOf(three.get())};
    std::uint64_t outs[1] = {0};
    int outCount = 0;
    method->invoke(nullptr, &outCount, outs, 2, ins);
    from_veltra const made(vi::arrayOf(outs[0]));
    EXPECT_EQ(outCount, 1);
    EXPECT_EQ(host::className(made.get()), f.fallback);
    ASSERT_TRUE(session->release(made.get()).ok());
  }
}

// Text holding no name names no code: the host's conversion refuses it before the factory is
// called, where an empty array of the enumeration class reads as no code.
TEST_F(Factories, TextHoldingNoNameIsRefused) {
  for (Factory const& f : {kLanes, kMarkings}) {
    from_veltra const noStrings(host::makeStringObject({}));
    from_veltra const noCells = host::cell({});
    for (vxArray_tag const* text : {noStrings.get(), noCells.get()}) {
      SCOPED_TRACE(std::string(f.method) + " with an empty " + host::className(text));
      std::size_t const before = countOf(f.root());
      probe::JournalScope const scope;
      EXPECT_EQ(create(f, text).errorId(), "tqk:messages:CannotCastIncompatibleTypes");
      EXPECT_EQ(probe::journal().count(probe::Ev::Born), 0u);
      EXPECT_EQ(countOf(f.root()), before);
    }
  }
}

// The creation is committed although no host object is made; the element, held by nothing
// after the call, then leaves the model.
TEST_F(Factories, WithoutAnOutputSlotTheElementIsCreatedAllTheSame) {
  for (Factory const& f : {kLanes, kMarkings}) {
    from_veltra const code = codes(f, {4});
    probe::JournalScope const scope;
    host::Outcome const got = create(f, code.get(), false);
    ASSERT_EQ(got.errorId(), "ok") << f.method;
    EXPECT_EQ(got.outCount, 1) << f.method;
    EXPECT_EQ(probe::journal().count(probe::Ev::Born), 1u) << f.method;
    EXPECT_EQ(probe::journal().count(probe::Ev::TxCommit), 1u) << f.method;
    EXPECT_EQ(probe::journal().count(probe::Ev::Announce), 0u) << f.method;
  }
}

// The factories pass the nil uuid; the framework gives each element a fresh one.
TEST_F(Factories, TwoCallsMakeTwoElementsWithDistinctUuids) {
  for (Factory const& f : {kLanes, kMarkings}) {
    from_veltra const code = codes(f, {3});
    host::Outcome const a = create(f, code.get());
    host::Outcome const b = create(f, code.get());
    ASSERT_TRUE(a.ok() && b.ok()) << f.method;
    auto uuidOf = [](vxArray_tag const* object) {
      return static_cast<tq::kelv::ElementImpl const*>(host::elementOf(object))->getUuid();
    };
    EXPECT_NE(host::elementOf(a.out()), host::elementOf(b.out())) << f.method;
    EXPECT_FALSE(uuidOf(a.out()).is_nil()) << f.method;
    EXPECT_NE(uuidOf(a.out()), uuidOf(b.out())) << f.method;
  }
}

// A first input that yields no usable model reaches the model's creation, which refuses it
// before any transaction; nothing is created anywhere and the model reference is given back.
TEST_F(Factories, WithoutAUsableModelNothingIsCreated) {
  UnusableModels const models = unusableModels();
  ASSERT_NE(models.closed.get(), nullptr);
  struct Row {
    char const* label;
    vxArray_tag const* model;
  };
  Row const rows[] = {{"empty", models.empty.get()},
                      {"bound to nothing", models.unbound.get()},
                      {"closed", models.closed.get()}};
  for (Factory const& f : {kLanes, kMarkings}) {
    from_veltra const code = codes(f, {3});
    for (Row const& row : rows) {
      std::size_t const live = probe::liveElements();
      EXPECT_EQ(session->callStatic(f.hostClass, f.method, {row.model, code.get()}).errorId(),
                "tqk:messages:CannotCreateWithoutModel")
          << f.method << " " << row.label;
      EXPECT_EQ(probe::liveElements(), live) << f.method << " " << row.label;
    }
  }
}

}  // namespace
