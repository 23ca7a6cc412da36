// The lane and marking classes as the host meets them through the package's own class
// descriptions: what each class declares, the defaults it reads, the lane and marking methods
// reached through the host superclass, the kinds' Type literals, and the aggregated marking
// with its createInto method.
#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>
#include <cmath>
#include <limits>
#include <platform/probe/journal.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/model.hpp>
#include <string>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/proxy.hpp>
#include <vector>

#include "host_fixture.hpp"

namespace {

namespace host = platform::probe::host;
namespace probe = platform::probe;
namespace rn = driving::roadnetwork;
using matrix::from_veltra;

// The text ends with the dot, so a bare class name can be appended directly: "LaneBase" becomes
// "driving.roadnetwork.LaneBase".
std::string const kPackage = "driving.roadnetwork.";
// Kept in lower case, since one test compares it as text with boost::uuids::to_string, which
// writes lower-case hex digits.
char const kUuid[] = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Takes bare class names only. A name that is already qualified, such as "tq.kelv.ModelElement",
// must not pass through here or it would get a second package prefix.
std::string hostName(std::string const& cls) {
  return kPackage + cls;
}

using LanesMarkings = HostModelTest;

// An n-by-1 double array.
from_veltra column(std::vector<double> const& values) {
  // The class has to be vxDOUBLE_CLASS because vxGetData returns an untyped pointer that is then
  // written as double. An empty vector gives a 0-by-1 array and the copy writes nothing, which is
  // how the tests below build their "none" arguments.
  from_veltra a(vxCreateNumericMatrix(values.size(), 1, vxDOUBLE_CLASS, vxREAL));
  std::copy(values.begin(), values.end(), static_cast<double*>(vxGetData(a.get())));
  return a;
}

// --- Declarations, typed in from the package's reference tables of the lane and marking
// classes.

struct Prop {
  // A borrowed pointer: either a literal from the table or the c_str() of a name in a class
  // declaration, so a Prop must not outlive the declaration it was filled from.
  char const* name;
  std::string spec;
  // False for Type, for the collections, and for the two marking identifiers, which are changed
  // through setLeftMarkingID and setRightMarkingID instead.
  bool settable;
  // Lets whole property vectors be compared in one EXPECT_EQ. Converting one name to std::string
  // makes this a comparison of text; two plain char pointers would compare addresses.
  friend bool operator==(Prop const& a, Prop const& b) {
    return a.name == std::string(b.name) && a.spec == b.spec && a.settable == b.settable;
  }
};

struct ClassRow {
  char const* cls;
  // A bare name within the package, or a full name starting with "tq."; the declaration test uses
  // that prefix to decide whether to add the package.
  char const* super;
  // Only what the class itself declares, in declaration order, because the vectors are compared
  // element by element. LaneDriving therefore lists just Type, although Width also reads on it
  // through LaneKnown.
  std::vector<Prop> properties;
  // After the constructor and in the host's order; "StaticMetaClass" included.
  std::vector<std::string> methods;
};

// Builds the expected table: eleven rows written out, then seventeen leaf kinds added by the
// loops, which differ within a group only in their name. A new class needs a row here and a new
// total in the test that walks the table.
std::vector<ClassRow> declaredClasses() {
  std::string const u64 = "uint64 scalar";
  std::string const dbl = "double scalar";
  std::string const set = "tq.kelv.PrimitiveSet";
  // Both properties are called Type but have different enumeration classes, so lane rows and
  // marking rows must not share one Prop.
  Prop const laneType{"Type", hostName("LaneType"), false};
  Prop const markingType{"Type", hostName("MarkingType"), false};
  std::vector<std::string> const plain = {"StaticMetaClass"};
  std::vector<ClassRow> rows = {
      {"LaneBase",
       "tq.kelv.ModelElement",
       {{"ID", u64, true}, {"LeftMarkingID", u64, false}, {"RightMarkingID", u64, false}},
       {"StaticMetaClass", "setLeftMarkingID", "setRightMarkingID"}},
      {"LaneKnown",
       "LaneBase",
       {{"Direction", hostName("DirectionOfTravel"), true},
        {"Width", dbl, true},
        {"Strength", dbl, true},
        {"Color", set, false}},
       {"StaticMetaClass", "setColor"}},
      {"LaneUnknown", "LaneBase", {laneType}, plain},
      {"LaneUnsupported", "LaneBase", {laneType}, plain},
      {"LaneFactory", "tq.kelv.ModelElement", {}, {"StaticMetaClass", "createLane"}},
      {"MarkingBase", "tq.kelv.ModelElement", {{"ID", u64, true}}, plain},
      {"MarkingAggregatable", "MarkingBase", {{"SegmentRange", dbl, true}}, plain},
      {"MarkingLinear",
       "MarkingAggregatable",
       {{"Width", dbl, true},
        {"Strength", dbl, true},
        {"Color", set, false},
        {"PositionX", set, false},
        {"PositionY", set, false},
        {"PositionZ", set, false}},
       {"StaticMetaClass", "setPosition", "setColor"}},
      {"MarkingWithDashes", "MarkingLinear", {{"Length", dbl, true}, {"Space", dbl, true}}, plain},
      {"MarkingAggregated",
       "MarkingBase",
       {markingType, {"Markings", "tq.kelv.Set", false}},
       {"createIntoMarkings", "StaticMetaClass"}},
      {"MarkingFactory", "tq.kelv.ModelElement", {}, {"StaticMetaClass", "createMarking"}},
  };
  // The concrete known lanes add nothing to LaneKnown but their own read-only Type.
  for (char const* kind : {"LaneBicycle", "LaneBorder", "LaneDriving", "LaneExpress", "LaneHOV",
                           "LaneParking", "LaneRestricted", "LaneShoulder"}) {
    rows.push_back({kind, "LaneKnown", {laneType}, plain});
  }
  for (char const* kind : {"MarkingSolid", "MarkingDoubleSolid"}) {
    rows.push_back({kind, "MarkingLinear", {markingType}, plain});
  }
  // These four derive from MarkingWithDashes, so Length and Space are inherited and not listed
  // again; the two solid kinds above sit directly under MarkingLinear and have neither.
  for (char const* kind :
       {"MarkingDashed", "MarkingDoubleDashed", "MarkingSolidDashed", "MarkingDashedSolid"}) {
    rows.push_back({kind, "MarkingWithDashes", {markingType}, plain});
  }
  // These derive from MarkingAggregatable, not MarkingLinear, so they have SegmentRange but no
  // width, colour or position. OnlyKnownLanesAndLinearMarkingsHaveTheirMethods relies on the same
  // split.
  for (char const* kind : {"MarkingUnknown", "MarkingUnmarked", "MarkingUnsupported"}) {
    rows.push_back({kind, "MarkingAggregatable", {markingType}, plain});
  }
  return rows;
}

// Properties and methods are collected into vectors and compared whole, so a missing, extra or
// reordered entry fails just as a wrong one does.
TEST_F(LanesMarkings, EachClassDeclaresItsSuperclassConstructorPropertiesAndMethods) {
  std::vector<ClassRow> const rows = declaredClasses();
  // 11 written rows plus 8 lanes, 2 solid, 4 dashed and 3 other markings make 28. This stops a
  // shortened table from passing unnoticed.
  ASSERT_EQ(rows.size(), 28u);
  for (ClassRow const& row : rows) {
    SCOPED_TRACE(row.cls);
    host::ClassDecl const d = session->classDecl(hostName(row.cls));
    std::string const super =
        std::string(row.super).starts_with("tq.") ? std::string(row.super) : hostName(row.super);
    EXPECT_EQ(d.superclassNames, std::vector<std::string>{super});
    std::vector<Prop> properties;
    for (host::PropertyDecl const& p : d.properties) {
      // The stored pointer stays valid because d is declared before this vector in the same
      // iteration and is not changed while the vector is in use.
      properties.push_back({p.name.c_str(), p.typeSpec, p.settable});
      EXPECT_EQ(p.attributes, 0u) << p.name;
    }
    EXPECT_EQ(properties, row.properties);
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_FALSE(d.methods.empty());
    host::MethodDecl const& ctor = d.methods.front();
    EXPECT_EQ(ctor.name, row.cls);
    EXPECT_EQ(ctor.argumentNames, "model opt_init opt_uuid");
    EXPECT_EQ(ctor.outputs, std::vector<std::string>{hostName(row.cls)});
    EXPECT_EQ(ctor.inputs, (std::vector<std::string>{"tq.kelv.Model", "any", "any"}));
    // Two of the three inputs are optional, so the model alone is enough to construct an object.
    EXPECT_EQ(ctor.optionalInputs, 2);
    std::vector<std::string> methods;
    // Starts at 1 because entry 0 is the constructor, already checked above.
    for (std::size_t i = 1; i < d.methods.size(); ++i) {
      methods.push_back(d.methods[i].name);
    }
    EXPECT_EQ(methods, row.methods);
    EXPECT_TRUE(d.methodsByName.empty());
  }
}

// The methods of their own, with their attributes, signature and optional inputs.
TEST_F(LanesMarkings, TheOwnMethodsAreDeclaredWithTheirSpecs) {
  struct Row {
    char const* cls;
    char const* method;
    // 8 for the two static factory methods and 0 for the rest; the loop below expects isStatic
    // exactly where this is 8.
    std::uint32_t attributes;
    std::string output;
    // An instance method lists its own object first, typed as the class that declares it; the
    // static factory methods start with the model instead.
    std::vector<std::string> inputs;
    // Counts the inputs that may be left out. createIntoMarkings has three inputs and two optional
    // ones, so the aggregated marking by itself is a complete call.
    int optional;
  };
  std::string const lane = hostName("LaneBase");
  std::string const linear = hostName("MarkingLinear");
  std::string const v = "double vector";
  Row const rows[] = {
      {"LaneBase", "setLeftMarkingID", 0, "void", {lane, "uint64 scalar"}, 0},
      {"LaneBase", "setRightMarkingID", 0, "void", {lane, "uint64 scalar"}, 0},
      {"LaneKnown", "setColor", 0, "void", {hostName("LaneKnown"), v}, 0},
      {"MarkingLinear", "setPosition", 0, "void", {linear, v, v, v}, 0},
      {"MarkingLinear", "setColor", 0, "void", {linear, v}, 0},
      {"MarkingAggregated",
       "createIntoMarkings",
       0,
       hostName("MarkingBase"),
       {hostName("MarkingAggregated"), "any", "char"},
       2},
      {"LaneFactory", "createLane", 8, lane, {"tq.kelv.Model", hostName("LaneType")}, 0},
      {"MarkingFactory",
       "createMarking",
       8,
       hostName("MarkingBase"),
       {"tq.kelv.Model", hostName("MarkingType")},
       0},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(std::string(row.cls) + "." + row.method);
    host::ClassDecl const d = session->classDecl(hostName(row.cls));
    // Looked up by name because the position of each method is already checked by the declaration
    // test.
    auto const m = std::find_if(d.methods.begin(), d.methods.end(),
                                [&](host::MethodDecl const& x) { return x.name == row.method; });
    // Fatal, since m is dereferenced in the checks that follow.
    ASSERT_NE(m, d.methods.end());
    EXPECT_EQ(m->attributes, row.attributes);
    EXPECT_EQ(m->isStatic, row.attributes == 8);
    EXPECT_EQ(m->argumentNames, "");
    EXPECT_EQ(m->outputs, std::vector<std::string>{row.output});
    EXPECT_EQ(m->inputs, row.inputs);
    EXPECT_EQ(m->optionalInputs, row.optional);
  }
}

// --- Lanes

TEST_F(LanesMarkings, ADrivingLaneFromAModelAloneReadsItsDefaults) {
  from_veltra const lane = make(hostName("LaneDriving"));
  EXPECT_EQ(enumValue(get(lane.get(), "Direction").get()), 1);
  EXPECT_EQ(host::doubles(get(lane.get(), "Width").get()), std::vector<double>{3.6});
  EXPECT_EQ(host::doubles(get(lane.get(), "Strength").get()), std::vector<double>{1});
  EXPECT_EQ(enumValue(get(lane.get(), "Type").get()), 3);
  EXPECT_EQ(host::u64s(get(lane.get(), "ID").get()), std::vector<std::uint64_t>{0});
  // The declared type is tq.kelv.PrimitiveSet, while the value read back is of class
  // tq.kelv.PrimitiveSequence, so the declaration table and this expectation rightly differ.
  EXPECT_EQ(host::className(get(lane.get(), "Color").get()), "tq.kelv.PrimitiveSequence");
}

// The marking identifiers are stored as given, without transaction or notification, and
// change nothing else; they are reached on a leaf class through LaneBase.
TEST_F(LanesMarkings, TheMarkingIdentifiersAreStoredUnchangedAndAlone) {
  from_veltra const lane = make(hostName("LaneDriving"));
  // 17 differs from the default 0 and from the value written below, so a setter that touched ID by
  // mistake would be seen.
  from_veltra const id = host::u64({17});
  ASSERT_TRUE(session->setProperty(lane.get(), "ID", id.get()).ok());
  // 2^64 - 1 has no exact double: it would round to 2^64. The value comes back unchanged only if
  // no step on the way goes through double.
  std::uint64_t const largest = std::numeric_limits<std::uint64_t>::max();
  struct Row {
    char const* method;
    char const* property;
    char const* other;
  };
  Row const rows[] = {{"setLeftMarkingID", "LeftMarkingID", "RightMarkingID"},
                      {"setRightMarkingID", "RightMarkingID", "LeftMarkingID"}};
  for (Row const& row : rows) {
    // Read before the call instead of being written as a constant: in the second pass the left
    // identifier already holds the value stored by the first.
    std::vector<std::uint64_t> const other = host::u64s(get(lane.get(), row.other).get());
    from_veltra const value = host::u64({largest});
    // Opened after the ID write and the read above, directly before the call whose journal entries
    // are counted.
    probe::JournalScope const scope;
    host::Outcome const got = session->call(row.method, {lane.get(), value.get()});
    ASSERT_EQ(got.errorId(), "ok") << row.method;
    EXPECT_EQ(got.outCount, 0) << row.method;
    EXPECT_EQ(probe::journal().count(probe::Ev::TxBegin), 0u) << row.method;
    EXPECT_EQ(probe::journal().count(probe::Ev::Modifying), 0u) << row.method;
    EXPECT_EQ(host::u64s(get(lane.get(), row.property).get()), std::vector<std::uint64_t>{largest});
    EXPECT_EQ(host::u64s(get(lane.get(), row.other).get()), other) << row.method;
    EXPECT_EQ(host::u64s(get(lane.get(), "ID").get()), std::vector<std::uint64_t>{17});
    EXPECT_EQ(host::doubles(get(lane.get(), "Width").get()), std::vector<double>{3.6});
  }
}

// Reads the colour from the element itself and not through the host's Color property, so the check
// does not depend on the property read. The object must stand for a LaneKnown or a class derived
// from it.
std::vector<double> colorOf(vxArray_tag const* lane) {
  return HostModelTest::elementOf<rn::LaneKnown>(lane)->getColor().values();
}

// Three values in storage order, whatever the shape; any other count is refused and the
// earlier three stay.
TEST_F(LanesMarkings, SetColorTakesExactlyThreeValues) {
  from_veltra const lane = make(hostName("LaneDriving"));
  struct Row {
    char const* label;
    from_veltra value;
    char const* error;
    std::vector<double> color;
  };
  // One lane serves all rows, so their order matters. The second row stores 0.4, 0.5, 0.6, and
  // each refused row expects exactly those values to remain. Four values are refused too, not cut
  // down to three, and an empty array does not clear the colour.
  Row const rows[] = {
      {"1x3 row", host::num({0.1, 0.2, 0.3}), "ok", {0.1, 0.2, 0.3}},
      {"3x1 column", column({0.4, 0.5, 0.6}), "ok", {0.4, 0.5, 0.6}},
      {"two", host::num({1, 2}), "roadnetwork:exceptions:invalidColor", {0.4, 0.5, 0.6}},
      {"four", host::num({1, 2, 3, 4}), "roadnetwork:exceptions:invalidColor", {0.4, 0.5, 0.6}},
      {"none", column({}), "roadnetwork:exceptions:invalidColor", {0.4, 0.5, 0.6}},
  };
  for (Row const& row : rows) {
    EXPECT_EQ(session->call("setColor", {lane.get(), row.value.get()}).errorId(), row.error)
        << row.label;
    EXPECT_EQ(colorOf(lane.get()), row.color) << row.label;
  }
}

// Calls each method on a real object of the class, so an inherited method counts as present:
// LaneHOV gets setColor from LaneKnown. Where no class in the chain has it, the host itself
// answers host:NoSuchMethod.
TEST_F(LanesMarkings, OnlyKnownLanesAndLinearMarkingsHaveTheirMethods) {
  struct Row {
    char const* cls;
    char const* method;
    bool present;
  };
  Row const rows[] = {
      {"LaneBase", "setColor", false},
      {"LaneUnknown", "setColor", false},
      {"LaneUnsupported", "setColor", false},
      {"LaneKnown", "setColor", true},
      {"LaneHOV", "setColor", true},
      {"LaneUnsupported", "setLeftMarkingID", true},
      {"MarkingBase", "setPosition", false},
      {"MarkingAggregatable", "setColor", false},
      {"MarkingUnknown", "setPosition", false},
      {"MarkingAggregated", "setColor", false},
      {"MarkingDashed", "setPosition", true},
      {"MarkingSolid", "setColor", true},
  };
  from_veltra const three = host::num({1, 2, 3});
  from_veltra const one = host::num({1});  // a marking identifier is one value
  for (Row const& row : rows) {
    from_veltra const object = make(hostName(row.cls));
    // The identifier setter gets the single double 1, although its declared input is a uint64
    // scalar, and the row still expects ok.
    bool const identifier = std::string(row.method) == "setLeftMarkingID";
    std::vector<vxArray_tag const*> args{object.get(), identifier ? one.get() : three.get()};
    if (std::string(row.method) == "setPosition") {
      // setPosition needs x, y and z, so the same three-value array is passed three times, giving
      // four arguments with the object.
      args.insert(args.end(), {three.get(), three.get()});
    }
    EXPECT_EQ(session->call(row.method, args).errorId(), row.present ? "ok" : "host:NoSuchMethod")
        << row.cls << "." << row.method;
  }
}

// Each kind reads its own literal; the host cannot assign it.
TEST_F(LanesMarkings, EachKindReadsItsOwnTypeLiteral) {
  struct Row {
    char const* cls;
    std::int32_t type;
  };
  // Lane and marking literals are numbered separately, so 1 is the unknown kind in both. The lane
  // values are not contiguous: they go from 7 to 9.
  Row const rows[] = {
      {"LaneUnknown", 1},
      {"LaneUnsupported", 2},
      {"LaneDriving", 3},
      {"LaneShoulder", 4},
      {"LaneBicycle", 5},
      {"LaneParking", 6},
      {"LaneHOV", 7},
      {"LaneExpress", 9},
      {"LaneBorder", 10},
      {"LaneRestricted", 11},
      {"MarkingUnknown", 1},
      {"MarkingUnsupported", 2},
      {"MarkingUnmarked", 3},
      {"MarkingSolid", 4},
      {"MarkingDashed", 5},
      {"MarkingDoubleSolid", 6},
      {"MarkingDoubleDashed", 7},
      {"MarkingSolidDashed", 8},
      {"MarkingDashedSolid", 9},
      {"MarkingAggregated", 10},
  };
  for (Row const& row : rows) {
    from_veltra const object = make(hostName(row.cls));
    from_veltra const type = get(object.get(), "Type");
    EXPECT_EQ(host::className(type.get()),
              hostName(std::string(row.cls).starts_with("Lane") ? "LaneType" : "MarkingType"))
        << row.cls;
    EXPECT_EQ(enumValue(type.get()), row.type) << row.cls;
    // Writes back the very value just read, so the refusal cannot come from a wrong class or an
    // invalid literal, only from the property not being settable.
    EXPECT_EQ(session->setProperty(object.get(), "Type", type.get()).errorId(), "host:Refused")
        << row.cls;
  }
}

// A write of the value a double property holds opens no transaction; a NaN is always a change.
TEST_F(LanesMarkings, WritingTheSameDoubleOpensNoTransactionButANaNAlwaysDoes) {
  struct Row {
    char const* cls;
    double value;
    std::size_t transactions;
  };
  double const nan = std::numeric_limits<double>::quiet_NaN();
  // The rows build on each other. 3.6 and 0.15 are the defaults, so those writes change nothing.
  // The first NaN replaces 0.15; the second meets a stored NaN and still counts as a change, since
  // NaN compares unequal even to itself.
  Row const rows[] = {{"LaneDriving", 3.6, 0},
                      {"MarkingWithDashes", 0.15, 0},
                      {"MarkingWithDashes", nan, 1},
                      {"MarkingWithDashes", nan, 1}};
  from_veltra const lane = make(hostName("LaneDriving"));
  from_veltra const marking = make(hostName("MarkingWithDashes"));
  for (Row const& row : rows) {
    vxArray_tag const* object = row.cls[0] == 'L' ? lane.get() : marking.get();
    from_veltra const value = host::num({row.value});
    // A new scope for each row: the two NaN rows each expect a count of 1, not a running total.
    probe::JournalScope const scope;
    EXPECT_EQ(session->setProperty(object, "Width", value.get()).errorId(), "ok");
    EXPECT_EQ(probe::journal().count(probe::Ev::TxBegin), row.transactions)
        << row.cls << " " << row.value;
  }
}

// A lane whose element is gone: every property access and method is refused before anything
// is converted, and no setter runs.
TEST_F(LanesMarkings, ADestroyedLaneRefusesPropertiesAndMethods) {
  from_veltra const lane = make(hostName("LaneDriving"));
  // Destroys only the element; the host object stays and is now a handle to nothing.
  elementOf<rn::LaneDriving>(lane.get())->destroy();
  // Both arguments are valid for the calls below, so the dead handle is the one reason left for a
  // refusal.
  from_veltra const id = host::u64({5});
  from_veltra const three = host::num({1, 2, 3});
  // Opened after destroy(), so that what the destruction itself records is not mixed with the
  // refused calls.
  probe::JournalScope const scope;
  char const dead[] = "VELTRA:class:InvalidHandle";
  EXPECT_EQ(session->getProperty(lane.get(), "Width").errorId(), dead);
  EXPECT_EQ(session->setProperty(lane.get(), "ID", id.get()).errorId(), dead);
  EXPECT_EQ(session->call("setLeftMarkingID", {lane.get(), id.get()}).errorId(), dead);
  EXPECT_EQ(session->call("setColor", {lane.get(), three.get()}).errorId(), dead);
  EXPECT_EQ(probe::journal().count(probe::Ev::Modifying), 0u);
  EXPECT_EQ(probe::journal().count(probe::Ev::TxBegin), 0u);
}

// --- Markings

TEST_F(LanesMarkings, AMarkingWithDashesFromAModelAloneReadsItsDefaults) {
  from_veltra const marking = make(hostName("MarkingWithDashes"));
  EXPECT_EQ(host::u64s(get(marking.get(), "ID").get()), std::vector<std::uint64_t>{0});
  struct Row {
    char const* property;
    double value;
  };
  // The defaults come from three levels: SegmentRange from MarkingAggregatable, Width and Strength
  // from MarkingLinear, Length and Space from MarkingWithDashes itself.
  Row const rows[] = {
      {"SegmentRange", 1}, {"Width", 0.15}, {"Strength", 1}, {"Length", 3}, {"Space", 9}};
  for (Row const& row : rows) {
    EXPECT_EQ(host::doubles(get(marking.get(), row.property).get()), std::vector<double>{row.value})
        << row.property;
  }
  rn::MarkingWithDashes const m = elementOf<rn::MarkingWithDashes>(marking.get());
  EXPECT_TRUE(m->getColor().values().empty());
  EXPECT_TRUE(m->getPositionX().values().empty());
  EXPECT_TRUE(m->getPositionY().values().empty());
  EXPECT_TRUE(m->getPositionZ().values().empty());
  // The host still reads a collection object for each of these, even though the element holds no
  // values in them.
  for (char const* p : {"Color", "PositionX", "PositionY", "PositionZ"}) {
    EXPECT_EQ(host::className(get(marking.get(), p).get()), "tq.kelv.PrimitiveSequence") << p;
  }
}

// Points of one length replace the earlier ones, whatever the shapes; lengths that differ are
// refused and the earlier points stay.
TEST_F(LanesMarkings, SetPositionTakesPointsOfOneLength) {
  from_veltra const marking = make(hostName("MarkingDashed"));
  // A handle of the base type to the dashed marking's element; it stays valid over all rows and
  // shows what each call really stored.
  rn::MarkingLinear const m = elementOf<rn::MarkingLinear>(marking.get());
  struct Row {
    char const* label;
    from_veltra x, y, z;
    char const* error;
    std::vector<double> px, py, pz;
  };
  char const refused[] = "roadnetwork:exceptions:invalidPosition";
  // The refused rows pass zeros of the right length in the other coordinates, so a setter that
  // stored x before checking z would leave 0, 0, 0 instead of 1, 2, 3. Three empty arrays have
  // equal lengths and are accepted, which clears the position; setColor, by contrast, refuses an
  // empty array.
  Row const rows[] = {
      {"1x3 and 3x1",
       host::num({1, 2, 3}),
       column({4, 5, 6}),
       column({7, 8, 9}),
       "ok",
       {1, 2, 3},
       {4, 5, 6},
       {7, 8, 9}},
      {"z of two",
       host::num({0, 0, 0}),
       host::num({0, 0, 0}),
       host::num({0, 0}),
       refused,
       {1, 2, 3},
       {4, 5, 6},
       {7, 8, 9}},
      {"y of two",
       host::num({0, 0, 0}),
       host::num({0, 0}),
       host::num({0, 0, 0}),
       refused,
       {1, 2, 3},
       {4, 5, 6},
       {7, 8, 9}},
      {"two points",
       host::num({1, 2}),
       host::num({3, 4}),
       host::num({5, 6}),
       "ok",
       {1, 2},
       {3, 4},
       {5, 6}},
      {"none", column({}), column({}), column({}), "ok", {}, {}, {}},
  };
  for (Row const& row : rows) {
    EXPECT_EQ(session->call("setPosition", {marking.get(), row.x.get(), row.y.get(), row.z.get()})
                  .errorId(),
              row.error)
        << row.label;
    EXPECT_EQ(m->getPositionX().values(), row.px) << row.label;
    EXPECT_EQ(m->getPositionY().values(), row.py) << row.label;
    EXPECT_EQ(m->getPositionZ().values(), row.pz) << row.label;
  }
}

TEST_F(LanesMarkings, StaticMetaClassOfAKindAnswersItsOwnMetaClass) {
  // Called on the class without an object. MarkingLinear declares a StaticMetaClass as well, so
  // this also shows that the kind's own one is chosen.
  host::Outcome const got = session->callStatic(hostName("MarkingDashed"), "StaticMetaClass", {});
  ASSERT_EQ(got.errorId(), "ok");
  // Compares element addresses; the cast brings the metaclass pointer to the base type that
  // host::elementOf is compared in.
  EXPECT_EQ(host::elementOf(got.out()),
            static_cast<tq::kelv::ElementImpl const*>(rn::MarkingDashed::metaClass().impl()));
}

// --- MarkingAggregated

rn::MarkingAggregated aggregatedOf(vxArray_tag const* object) {
  // Fetches the handle anew on each call. Once the element is destroyed the result tests false,
  // which the last test uses to see that a contained marking is gone.
  return HostModelTest::elementOf<rn::MarkingAggregated>(object);
}

TEST_F(LanesMarkings, ANewAggregatedMarkingIsEmpty) {
  from_veltra const aggregated = make(hostName("MarkingAggregated"));
  EXPECT_EQ(enumValue(get(aggregated.get(), "Type").get()), 10);
  EXPECT_EQ(host::u64s(get(aggregated.get(), "ID").get()), std::vector<std::uint64_t>{0});
  // As with Color, the declared type (tq.kelv.Set) is not the class of the value read
  // (tq.kelv.Sequence).
  EXPECT_EQ(host::className(get(aggregated.get(), "Markings").get()), "tq.kelv.Sequence");
  EXPECT_TRUE(aggregatedOf(aggregated.get())->getMarkings().empty());
}

// Each call appends a new plain marking after the earlier ones; a uuid given alone or after
// a struct is the new element's.
TEST_F(LanesMarkings, CreateIntoMarkingsAppendsANewMarking) {
  from_veltra const aggregated = make(hostName("MarkingAggregated"));
  from_veltra const id = host::uuidText(kUuid);
  from_veltra const other = host::uuidText("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  from_veltra const initial = host::structOf({});
  struct Row {
    char const* label;
    // Raw pointers to arrays owned by the locals above, which must therefore stay alive until the
    // last row has run.
    std::vector<vxArray_tag const*> optional;
    // Null when the call gives no uuid; then the test only asks that the new element has one that
    // is not nil.
    char const* uuid;
  };
  Row const rows[] = {
      {"alone", {}, nullptr},
      {"alone again", {}, nullptr},
      {"uuid", {id.get()}, kUuid},
      {"struct, uuid", {initial.get(), other.get()}, "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
  };
  // Element addresses in the order of creation, compared later with the contents of Markings.
  std::vector<void const*> made;
  for (Row const& row : rows) {
    std::vector<vxArray_tag const*> args{aggregated.get()};
    args.insert(args.end(), row.optional.begin(), row.optional.end());
    host::Outcome const got = session->call("createIntoMarkings", args);
    ASSERT_EQ(got.errorId(), "ok") << row.label;
    EXPECT_EQ(host::className(got.out()), hostName("MarkingBase")) << row.label;
    rn::MarkingBase const child = elementOf<rn::MarkingBase>(got.out());
    ASSERT_TRUE(child) << row.label;
    EXPECT_FALSE(child->getUuid().is_nil()) << row.label;
    if (row.uuid != nullptr) {
      EXPECT_EQ(boost::uuids::to_string(child->getUuid()), row.uuid) << row.label;
    }
    made.push_back(child.impl());
  }
  std::vector<void const*> held;
  for (rn::MarkingBase const& m : aggregatedOf(aggregated.get())->getMarkings()) {
    held.push_back(m.impl());
  }
  // Equal vectors prove the order as well as the contents: a child inserted at the front, or one
  // created but not added, would fail.
  EXPECT_EQ(held, made);
  EXPECT_NE(made[0], made[1]);
}

// Refusals create nothing and leave Markings as they were.
TEST_F(LanesMarkings, CreateIntoMarkingsRefusedLeavesEverythingAsItWas) {
  from_veltra const aggregated = make(hostName("MarkingAggregated"));
  // One child is put in first, so that "unchanged" means a size of 1 and a lost child would show
  // as well as an extra one.
  ASSERT_TRUE(session->call("createIntoMarkings", {aggregated.get()}).ok());
  from_veltra const number = host::num({7});
  from_veltra const id = host::uuidText(kUuid);
  std::size_t const before = countOf(rn::MarkingBase::metaClass());
  // The number stands where the struct of initial values belongs, and the uuid after it is well
  // formed, so the number is what gets refused.
  EXPECT_EQ(
      session->call("createIntoMarkings", {aggregated.get(), number.get(), id.get()}).errorId(),
      "tqk:messages:InvalidValue");
  EXPECT_EQ(aggregatedOf(aggregated.get())->getMarkings().size(), 1u);
  EXPECT_EQ(countOf(rn::MarkingBase::metaClass()), before);

  // An owner that is a proxy is refused before the child is made.
  aggregatedOf(aggregated.get())
      ->convertToProxy(tq::kelv::ProxyId{tq::kelv::ElementId{u"", u"elsewhere"}, {}});
  EXPECT_EQ(session->call("createIntoMarkings", {aggregated.get()}).errorId(),
            "tqk:messages:CannotModifyProxy");
  // The count was taken before the conversion to a proxy, so neither the conversion nor the
  // refused call may change it.
  EXPECT_EQ(countOf(rn::MarkingBase::metaClass()), before);
}

// A builder of another class, from the factory the metamodel holds for MarkingBase, is
// refused before anything is created.
TEST_F(LanesMarkings, CreateIntoMarkingsRefusesABuilderOfAnotherClass) {
  from_veltra const aggregated = make(hostName("MarkingAggregated"));
  // The registry is one shared instance, so the change made below would reach every later test in
  // the process if it were not undone.
  tq::kelv::meta::MetaRegistry& registry = tq::kelv::meta::MetaRegistry::getInstance();
  tq::kelv::meta::Type const type = rn::MarkingBase::metaClass();
  auto const collections = registry.getCollectionFactory(type);
  // Kept so that the registration can be put back; the collection factory is passed through
  // unchanged both times.
  auto const builders = registry.getBuilderFactory(type);
  registry.registerType(type, collections, &rn::LaneDriving::Builder::factory);
  // Counts live elements of all classes, because the wrong builder would make a lane, which a
  // count of MarkingBase elements would miss.
  std::size_t const live = probe::liveElements();
  host::Outcome const got = session->call("createIntoMarkings", {aggregated.get()});
  // Restored before the first check, with no fatal assertion in between that could leave the test
  // early and keep the lane builder registered for MarkingBase.
  registry.registerType(type, collections, builders);
  EXPECT_EQ(got.errorId(), "tqk:messages:InvalidValue");
  EXPECT_EQ(probe::liveElements(), live);
  EXPECT_TRUE(aggregatedOf(aggregated.get())->getMarkings().empty());
}

// A marking added through the Markings object is contained by the aggregated marking and
// destroyed with it.
TEST_F(LanesMarkings, AMarkingAddedThroughMarkingsIsContainedAndDestroyedWithIt) {
  from_veltra const aggregated = make(hostName("MarkingAggregated"));
  // 4 is the literal that MarkingSolid reads as its Type, so the factory is asked for a solid
  // marking.
  from_veltra const solidType = enumOf(hostName("MarkingType"), {4});
  host::Outcome const solid = session->callStatic(hostName("MarkingFactory"), "createMarking",
                                                  {model.get(), solidType.get()});
  ASSERT_EQ(solid.errorId(), "ok");
  // This object works on the aggregated marking's own collection: what is added through it appears
  // in getMarkings() below.
  from_veltra const markings = get(aggregated.get(), "Markings");
  ASSERT_EQ(session->call("add", {markings.get(), solid.out()}).errorId(), "ok");
  // Taken before the owner is destroyed, so that the same handle can be tested afterwards; it
  // turns false when its element goes.
  rn::MarkingBase const part = elementOf<rn::MarkingBase>(solid.out());
  EXPECT_EQ(part->container().impl(), aggregatedOf(aggregated.get()).impl());
  ASSERT_EQ(aggregatedOf(aggregated.get())->getMarkings().size(), 1u);
  EXPECT_EQ((*aggregatedOf(aggregated.get())->getMarkings().begin()).impl(), part.impl());
  aggregatedOf(aggregated.get())->destroy();
  EXPECT_FALSE(part);
}

// An aggregated marking cannot hold itself or a marking that holds it: the add is refused
// before anything changes, and destroying the marking ends.
TEST_F(LanesMarkings, AnAggregatedMarkingRefusesItselfAndItsContainers) {
  from_veltra const outer = make(hostName("MarkingAggregated"));
  from_veltra const inner = make(hostName("MarkingAggregated"));
  from_veltra const outerMarkings = get(outer.get(), "Markings");
  from_veltra const innerMarkings = get(inner.get(), "Markings");
  // Sets up the containment the rows try to turn into a cycle: outer holds inner, and inner holds
  // nothing.
  ASSERT_EQ(session->call("add", {outerMarkings.get(), inner.get()}).errorId(), "ok");
  struct Row {
    char const* label;
    vxArray_tag const* collection;
    vxArray_tag const* added;
  };
  // Each row would close a loop of containment: outer in outer, outer in the inner marking it
  // already holds, and inner in inner.
  Row const rows[] = {{"itself", outerMarkings.get(), outer.get()},
                      {"its container", innerMarkings.get(), outer.get()},
                      {"inner itself", innerMarkings.get(), inner.get()}};
  for (Row const& row : rows) {
    probe::JournalScope const scope;
    EXPECT_EQ(session->call("add", {row.collection, row.added}).errorId(),
              "tqk:messages:InvalidValue")
        << row.label;
    // No bracket was opened, so the refusal came before the change began and nothing had to be
    // rolled back.
    EXPECT_EQ(probe::journal().count(probe::Ev::BracketOpen), 0u) << row.label;
    EXPECT_EQ(aggregatedOf(outer.get())->getMarkings().size(), 1u) << row.label;
    EXPECT_TRUE(aggregatedOf(inner.get())->getMarkings().empty()) << row.label;
  }
  // Had the second row gone through, outer would now have inner as its container.
  EXPECT_FALSE(aggregatedOf(outer.get())->container().impl());
  // Destruction passes from a marking to the markings it contains, so it ends only because no loop
  // was made; inner goes with outer.
  aggregatedOf(outer.get())->destroy();
  EXPECT_FALSE(aggregatedOf(inner.get()));
}

}  // namespace
