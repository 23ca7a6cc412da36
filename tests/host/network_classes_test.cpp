// The network classes as host classes, through the host session: what each declares, the
// package's registrations, and the frame's refusals and pass-through on their objects. The
// program links the product and opens it again, so both are one instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <platform/probe/host.hpp>
#include <platform/probe/host_reporter.hpp>
#include <platform/probe/host_session.hpp>
#include <platform/probe/journal.hpp>
#include <roadnetwork/model.hpp>
#include <string>
#include <vector>
#include <vobj/classes.hpp>

#include "host_fixture.hpp"

namespace {

namespace host = platform::probe::host;
namespace probe = platform::probe;
namespace rn = driving::roadnetwork;
using matrix::from_veltra;
using vobj::internal::makeInterned;
using Names = std::vector<std::string>;

// Prefix that turns the short names used below into full host class names. It is initialised
// before the tests run, and classTables() builds its table on first use, so hostName() sees a
// finished string.
std::string const kRn = "driving.roadnetwork.";
// These spec strings are compared character for character with what the host declares, and
// valueOf() also uses them as keys to choose a sample value. Changing one letter breaks both.
char const kD[] = "double scalar";
char const kU[] = "uint64 scalar";
char const kL[] = "logical scalar";
char const kS[] = "VobjFactoryString scalar";
char const kDv[] = "double vector";
char const kUv[] = "uint64 vector";
char const kSv[] = "VobjFactoryString vector";
// In the table below, properties with either of these two specs are listed as read-only; changes
// to such collections go through methods such as addRoad or setGeometry.
char const kPset[] = "tq.kelv.PrimitiveSet";
char const kSet[] = "tq.kelv.Set";
bool const kRw = true;
bool const kRo = false;

std::string hostName(char const* name) {
  return kRn + name;
}

// Rows are filled positionally as name, spec, settable, so reordering the fields silently changes
// the meaning of the table or stops it compiling.
struct Property {
  std::string name;
  // Either a type with its shape, such as "double scalar", or the full name of a class for
  // objects, enumerations and sets.
  std::string spec;
  bool settable;
};

// The expected shape of one method, again filled positionally. expectedMethods() turns it into the
// host's full declaration.
struct Method {
  std::string name;
  // A single entry even for a method that returns nothing: the host declares that case as the one
  // output "void", not as an empty list.
  std::string output;
  // expectedMethods() puts the object's own class in front, so listing it here would make it
  // appear twice.
  Names inputs;  // after the object
};

// What a class declares, as its host table gives it.
struct ClassTable {
  // The short name. It also serves as the constructor's method name, which is how the
  // destroyed-element test recognises and skips the constructor.
  char const* name;
  std::vector<Property> properties;
  // Only name and output are read from these rows. The inputs are the same for each createInto
  // method and are supplied by expectedMethods().
  std::vector<Method> createInto;  // output: the child's class
  std::vector<Method> operations;
  // Compared as a whole with the declaration's methodsByName, a list separate from the ordinary
  // methods; an empty list here requires an empty list there.
  Names byName;
};

// The expected declarations, in the host's own order: the tests compare by index, so the position
// of a row matters as much as its content. A class added here also enters the "destroy" check and
// the destroyed-element test, and the latter needs make() to be able to create an object of it.
std::vector<ClassTable> const& classTables() {
  // Built once on the first call and handed out by reference, so callers may keep references to
  // rows for the whole run.
  static std::vector<ClassTable> const tables = {
      {"RoadNetwork",
       {{"GeoReference", hostName("GeoReference"), kRw},
        {"AxesOrientation", hostName("AxesOrientationType"), kRw},
        {"BackStore", hostName("BackingStoreManager"), kRw},
        {"MapMatch", hostName("MapMatching"), kRw},
        {"Roads", kSet, kRo},
        {"Nodes", kSet, kRo},
        {"Objects", kSet, kRo}},
       {{"createIntoGeoReference", hostName("GeoReference"), {}}},
       {{"addRoad", "void", {hostName("Road")}},
        {"addNode", "void", {hostName("Node")}},
        {"addObject", "void", {hostName("Object")}},
        {"predecessors", kUv, {kU}},
        {"successors", kUv, {kU}},
        {"createAllNodes", "void", {kUv, kSv, kDv}},
        {"createAllRoads", "void", {kUv, kSv, kDv, kDv, kUv, kUv}}},
       {"getDigraph"}},
      {"GeoReference",
       {{"LatitudeOrigin", kD, kRo}, {"LongitudeOrigin", kD, kRo}, {"HeightOrigin", kD, kRo}},
       {},
       {{"setOrigin", "void", {kD, kD, kD}}},
       {}},
      {"Center", {{"Latitude", kPset, kRo}, {"Longitude", kPset, kRo}}, {}, {}, {}},
      {"BackingStoreManager",
       {{"DatabaseName", kS, kRw}},
       {},
       {{"attachAndSyncWithDataStore", "void", {kS}},
        {"attachAndSyncWithModelAndDatasource", "void", {kS}},
        {"resetDataSource", "void", {}},
        {"destroyAllContents", "void", {}},
        {"findRoadIDsByNodeLocation", kUv, {kD, kD, kD, kD}},
        {"findRoadsByNodeLocation", hostName("Road"), {kD, kD, kD, kD}},
        {"findNodesByLocation", hostName("Node"), {kD, kD, kD, kD}},
        {"findObjectsByLocation", hostName("Object"), {kD, kD, kD, kD}},
        {"findNodeByIDs", hostName("Node"), {kUv}},
        {"findRoadByIDs", hostName("Road"), {kUv}},
        {"findRoadByDSIDs", hostName("Road"), {kUv}},
        {"findRoadSegmentByIDs", hostName("RoadSegment"), {kUv}},
        {"findObjectByIDs", hostName("Object"), {kUv}}},
       {}},
      {"MapMatching",
       {{"DoTrimming", kL, kRw},
        {"DoBridging", kL, kRw},
        {"TrimThreshold", kU, kRw},
        {"OutputGPSCandidates", kL, kRw},
        {"OutputCorrectedGPSPoints", kL, kRw},
        {"OutputRoadCenters", kL, kRw},
        {"OutputDistances", kL, kRw},
        {"FoundRoadIDs", kPset, kRo},
        {"FoundDistances", kPset, kRo},
        {"GpsCorrectedLatitude", kPset, kRo},
        {"GpsCorrectedLongitude", kPset, kRo},
        {"RoadSegmentCentersX", kPset, kRo},
        {"RoadSegmentCentersY", kPset, kRo},
        {"CandidateCenters", kSet, kRo}},
       {{"createIntoCandidateCenters", hostName("Center"), {}}},
       {{"findRoadsByNodeProximityInM", "void", {kDv, kDv, kD, kD}},
        {"findRoadsByNodeProximityInDeg", "void", {kDv, kDv, kD, kD}},
        {"approxGreatCircleDistance", kDv, {kD, kD, kDv, kDv, kD, kD}},
        {"approxNorm", kD, {kD, kD}}},
       {}},
      {"Object",
       {{"ID", kU, kRw},
        {"Name", kS, kRw},
        {"Type", hostName("ObjectType"), kRw},
        {"PositionX", kD, kRo},
        {"PositionY", kD, kRo},
        {"PositionZ", kD, kRo},
        {"Length", kD, kRw},
        {"Width", kD, kRw},
        {"Height", kD, kRw},
        {"Roll", kD, kRw},
        {"Pitch", kD, kRw},
        {"Yaw", kD, kRw},
        {"Color", kPset, kRo}},
       {},
       {{"setPosition", "void", {kD, kD, kD}}, {"setColor", "void", {kDv}}},
       {}},
      {"Road",
       {{"ID", kU, kRw},
        {"DSID", kU, kRw},
        {"Name", kS, kRw},
        {"Weight", kD, kRw},
        {"Direction", hostName("DirectionOfTravel"), kRw},
        {"StartNode", hostName("Node"), kRw},
        {"EndNode", hostName("Node"), kRw},
        {"CentersX", kPset, kRo},
        {"CentersY", kPset, kRo},
        {"RoadSegments", kSet, kRo},
        {"RoadSegmentNodes", kSet, kRo}},
       {{"createIntoRoadSegments", hostName("RoadSegment"), {}}},
       {{"addRoadSegment", "void", {hostName("RoadSegment")}},
        {"createAllRoadSegmentNodes", "void", {kUv}},
        {"createAllRoadSegments", "void", {kUv, kUv, kUv}},
        {"setGeometry", "void", {kDv, kDv}}},
       {}},
      {"RoadSegment",
       {{"ID", kU, kRw},
        {"StartNode", hostName("RoadSegmentNode"), kRw},
        {"EndNode", hostName("RoadSegmentNode"), kRw},
        {"CentersX", kPset, kRo},
        {"CentersY", kPset, kRo},
        {"CentersZ", kPset, kRo},
        {"BankingAngles", kPset, kRo},
        {"Headings", kPset, kRo},
        {"Lanes", kSet, kRo},
        {"LaneMarkings", kSet, kRo}},
       {{"createIntoLanes", hostName("LaneBase"), {}},
        {"createIntoLaneMarkings", hostName("MarkingBase"), {}}},
       {{"setGeometry", "void", {kDv, kDv, kDv, kDv, kDv}},
        {"getLaneMarkingByID", hostName("MarkingBase"), {kU}}},
       {}},
      {"RoadSegmentNode",
       {{"ID", kU, kRw},
        {"TaperShape", hostName("TaperType"), kRw},
        {"TaperLength", kD, kRw},
        {"OutgoingRoadSegments", kSet, kRo},
        {"IncomingRoadSegments", kSet, kRo},
        {"ForwardIndexes", kPset, kRo},
        {"BackwardIndexes", kPset, kRo}},
       {},
       {{"setForwardIndexes", "void", {kUv}},
        {"setBackwardIndexes", "void", {kUv}},
        {"getForwardIndexes", kUv, {kU}},
        {"getBackwardIndexes", kUv, {kU}}},
       {}},
      {"Node",
       {{"ID", kU, kRw},
        {"Name", kS, kRw},
        {"PositionX", kD, kRo},
        {"PositionY", kD, kRo},
        {"PositionZ", kD, kRo},
        {"OutgoingRoads", kSet, kRo},
        {"IncomingRoads", kSet, kRo},
        {"RoadSegments", kSet, kRo}},
       {},
       {{"setPosition", "void", {kDv}},
        {"hasPosition", kL, {}},
        {"getPosition", kDv, {}},
        {"addRoadSegment", "void", {hostName("RoadSegment")}}},
       {}},
  };
  return tables;
}

// The methods a class declares, in the host's order: constructor, createInto methods,
// "StaticMetaClass", operations.
std::vector<host::MethodDecl> expectedMethods(ClassTable const& t) {
  // The full class name is the constructor's output and the first input of the other methods,
  // apart from the static one.
  std::string const self = hostName(t.name);
  // The fields are name, attributes, argument names, outputs, inputs, number of optional inputs,
  // static, hidden. The 2 counts from the end of the inputs: of model, opt_init and opt_uuid only
  // the model is required.
  std::vector<host::MethodDecl> methods = {{t.name,
                                            0,
                                            "model opt_init opt_uuid",
                                            {self},
                                            {"tq.kelv.Model", "any", "any"},
                                            2,
                                            false,
                                            false}};
  // Three inputs with the last two optional, so a call with just the object is complete.
  // ADestroyedRoadAndAProxyRoadCreateNothing calls createIntoRoadSegments that way.
  for (Method const& m : t.createInto) {
    methods.push_back({m.name, 0, "", {m.output}, {self, "any", "char"}, 2, false, false});
  }
  // The one static entry: it takes no object, hence the empty inputs. It must stay between the two
  // loops, because the methods are compared by index. RoadNetwork, for example, expects 1
  // constructor, 1 createInto method, this entry and 7 operations, 10 in total.
  methods.push_back({"StaticMetaClass", 0x208, "", {"tq.kelv.meta.Class"}, {}, 0, true, false});
  for (Method const& m : t.operations) {
    // The object comes first, then the listed inputs. setOrigin, listed with three doubles, is
    // therefore expected with four inputs, the first being the GeoReference class, and none
    // optional.
    Names inputs{self};
    inputs.insert(inputs.end(), m.inputs.begin(), m.inputs.end());
    methods.push_back({m.name, 0, "", {m.output}, inputs, 0, false, false});
  }
  return methods;
}

// Non-fatal checks, so one run reports each field that differs rather than stopping at the first.
// The caller passes the method's name as where, since the comparison itself has no other context.
void expectMethod(host::MethodDecl const& got, host::MethodDecl const& want,
                  std::string const& where) {
  EXPECT_EQ(got.name, want.name) << where;
  EXPECT_EQ(got.attributes, want.attributes) << where;
  EXPECT_EQ(got.argumentNames, want.argumentNames) << where;
  EXPECT_EQ(got.outputs, want.outputs) << where;
  EXPECT_EQ(got.inputs, want.inputs) << where;
  EXPECT_EQ(got.optionalInputs, want.optionalInputs) << where;
  EXPECT_EQ(got.isStatic, want.isStatic) << where;
  EXPECT_EQ(got.hidden, want.hidden) << where;
}

// Adds access to the native element behind a host object and a count of model elements. The tests
// use them to change an element behind the host's back and then to show that a refused call left
// the model alone.
class NetworkClasses : public HostModelTest {
 public:
  // The cast is unchecked, so the object must be one that is bound to a model element, as those
  // from make() are here.
  static tq::kelv::ModelElement::Impl* nativeOf(vxArray_tag const* object) {
    return static_cast<tq::kelv::ModelElement::Impl*>(boundTo(object));
  }
  // Meaningful only as a difference: take it right before the call under test and compare
  // afterwards.
  std::size_t elementCount() const { return countOf(tq::kelv::ModelElement::metaClass()); }
};

TEST_F(NetworkClasses, EachClassDeclaresItsHostTableInOrder) {
  for (ClassTable const& t : classTables()) {
    // Adds the class to each failure message in this iteration, as the checks below name at most
    // the member.
    SCOPED_TRACE(t.name);
    host::ClassDecl const d = session->classDecl(hostName(t.name));
    // Fatal, so that the superclass entry read next is there. A fatal failure leaves the whole
    // test, so later classes in the table are not checked in that run.
    ASSERT_EQ(d.superclassNames, Names{"tq.kelv.ModelElement"});
    EXPECT_EQ((std::vector<int>{d.superclasses[0].a, d.superclasses[0].b, d.superclasses[0].c}),
              (std::vector<int>{1, 0, 1}));
    // The sizes must agree before the loop indexes both lists with the same i. A missing or extra
    // property stops here instead of reading past the end.
    ASSERT_EQ(d.properties.size(), t.properties.size());
    for (std::size_t i = 0; i < t.properties.size(); ++i) {
      Property const& want = t.properties[i];
      EXPECT_EQ(d.properties[i].name, want.name);
      EXPECT_EQ(d.properties[i].typeSpec, want.spec) << want.name;
      EXPECT_EQ(d.properties[i].settable, want.settable) << want.name;
      EXPECT_EQ(d.properties[i].attributes, 0u) << want.name;
    }
    // The expected list is built from the table row, so the constructor and StaticMetaClass are
    // checked too although the table does not mention them.
    std::vector<host::MethodDecl> const methods = expectedMethods(t);
    // The same guard as for the properties: equal lengths first, then a comparison position by
    // position, which also fixes the order.
    ASSERT_EQ(d.methods.size(), methods.size());
    for (std::size_t i = 0; i < methods.size(); ++i) {
      expectMethod(d.methods[i], methods[i], methods[i].name);
    }
    EXPECT_EQ(d.methodsByName, t.byName);
  }
}

// Left out: operations with an output argument, those not public, a property whose accessors
// are not public; no class has a host method "destroy".
TEST_F(NetworkClasses, WhatTheHostIsNotTold) {
  struct Row {
    char const* cls;
    char const* member;
  };
  // Pairs of class and member that must be absent. The name is searched for among both methods and
  // properties, so a row need not say which kind the member would be.
  Row const rows[] = {{"RoadNetwork", "findIntersectionNode"},
                      {"RoadNetwork", "computePredecessorSuccessor"},
                      {"Road", "addRoadSegmentNode"},
                      {"Road", "getRoadSegmentNodeByID"},
                      {"Node", "hasPositionIndicator"}};
  for (Row const& row : rows) {
    host::ClassDecl const d = session->classDecl(hostName(row.cls));
    for (host::MethodDecl const& m : d.methods) {
      EXPECT_NE(m.name, row.member) << row.cls;
    }
    for (host::PropertyDecl const& p : d.properties) {
      EXPECT_NE(p.name, row.member) << row.cls;
    }
  }
  // Runs over the classes of the table, not only those in the rows above, because the absence of
  // "destroy" is a rule for all of them.
  for (ClassTable const& t : classTables()) {
    for (host::MethodDecl const& m : session->classDecl(hostName(t.name)).methods) {
      EXPECT_NE(m.name, "destroy") << t.name;
    }
  }
}

TEST_F(NetworkClasses, ThePackageRegistersTheClassesThenTheEnumerations) {
  // The 38 classes come first in alphabetical order, then the 6 enumerations, alphabetical again.
  // A new class belongs at its sorted place in the first group, not at the end of the list.
  Names const reference = {"BackingStoreManager",
                           "Center",
                           "GeoReference",
                           "LaneBase",
                           "LaneBicycle",
                           "LaneBorder",
                           "LaneDriving",
                           "LaneExpress",
                           "LaneFactory",
                           "LaneHOV",
                           "LaneKnown",
                           "LaneParking",
                           "LaneRestricted",
                           "LaneShoulder",
                           "LaneUnknown",
                           "LaneUnsupported",
                           "MapMatching",
                           "MarkingAggregatable",
                           "MarkingAggregated",
                           "MarkingBase",
                           "MarkingDashed",
                           "MarkingDashedSolid",
                           "MarkingDoubleDashed",
                           "MarkingDoubleSolid",
                           "MarkingFactory",
                           "MarkingLinear",
                           "MarkingSolid",
                           "MarkingSolidDashed",
                           "MarkingUnknown",
                           "MarkingUnmarked",
                           "MarkingUnsupported",
                           "MarkingWithDashes",
                           "Node",
                           "Object",
                           "Road",
                           "RoadNetwork",
                           "RoadSegment",
                           "RoadSegmentNode",
                           "AxesOrientationType",
                           "DirectionOfTravel",
                           "LaneType",
                           "MarkingType",
                           "ObjectType",
                           "TaperType"};
  // Guards the list itself: dropping or doubling a name by accident fails here, before the package
  // is looked at. Adding a type means raising this number as well.
  ASSERT_EQ(reference.size(), 44u);
  Names registered;
  vobj::KLSPackage* p = vobj::KLSPackage::getPackage(makeInterned("driving.roadnetwork"));
  // Takes the names in the order in which the package holds them, without sorting, because that
  // order is part of what is tested.
  for (auto const& entry : p->classes()) {
    registered.push_back(entry.info->getFullName());
  }
  Names expected;
  for (std::string const& name : reference) {
    expected.push_back(kRn + name);
  }
  // Comparing whole vectors catches a missing, extra, repeated or misplaced registration in one
  // step.
  EXPECT_EQ(registered, expected);
}

// --- The frame on the classes' objects

// A value of each input spec the host converts; an object array of the class for a class
// name.
from_veltra valueOf(std::string const& spec) {
  // Filled outside the table of makers because a handle is moved into the cell array. The last
  // maker empties this vector, so it can be used once; that is enough, as each call to valueOf()
  // starts with a new one.
  std::vector<from_veltra> cells;
  cells.push_back(host::str(u"a"));
  // Makers rather than finished values, so that only the array asked for is created. Entry i
  // belongs to entry i of specs, so both lists must keep the same length and order.
  std::function<from_veltra()> const make[] = {[] { return host::num({1}); },
                                               [] { return host::u64({1}); },
                                               [] { return host::logical(true); },
                                               [] { return host::str(u"a"); },
                                               [] {
                                                 return host::num({1, 2, 3});
                                               },
                                               [] {
                                                 return host::u64({1, 2});
                                               },
                                               [&] { return host::cell(std::move(cells)); }};
  char const* const specs[] = {kD, kU, kL, kS, kDv, kUv, kSv};
  for (std::size_t i = 0; i < std::size(specs); ++i) {
    // Compares the text, not the pointers, since spec is a std::string.
    if (spec == specs[i]) {
      return make[i]();
    }
  }
  // Anything that is not one of the seven specs is taken as a class name, including the
  // enumeration classes of settable properties such as Direction.
  return host::emptyOf(spec);
}

// Every method and property of each class on the object of a destroyed element: the dead
// object is refused before anything is converted or changed, nothing is given back, the
// model's elements and the host's bindings are as they were.
TEST_F(NetworkClasses, EveryMemberOfADestroyedElementsObjectRaisesInvalidHandle) {
  for (ClassTable const& t : classTables()) {
    // One object per class serves all the calls below; since each of them is refused, no call can
    // affect the next.
    from_veltra const object = make(hostName(t.name));
    // Destroys the element natively, not through the host, so the host's object remains and now
    // refers to a dead element.
    nativeOf(object.get())->destroy();
    host::ClassDecl const d = session->classDecl(hostName(t.name));
    // Both baselines are taken after the destruction, so whatever that step changed is already
    // included and only the refused calls can cause a difference.
    std::size_t const elements = elementCount();
    std::size_t const bindings = host::bindings();
    // The same checks apply to method calls, reads and writes. It reads the journal as it stands,
    // so the caller has to clear it right before the call.
    auto expectRefused = [&](host::Outcome const& done, std::string const& what) {
      std::string const where = std::string(t.name) + "." + what;
      EXPECT_EQ(done.errorId(), "VELTRA:class:InvalidHandle") << where;
      EXPECT_TRUE(done.outs.empty()) << where;
      EXPECT_EQ(done.outCount, 0) << where;
      // No transaction begun and no modification announced: the refusal comes before the model is
      // touched, rather than being rolled back afterwards.
      EXPECT_EQ(probe::journal().count(probe::Ev::TxBegin), 0u) << where;
      EXPECT_EQ(probe::journal().count(probe::Ev::Modifying), 0u) << where;
      EXPECT_EQ(elementCount(), elements) << where;
      EXPECT_EQ(host::bindings(), bindings) << where;
    };
    for (host::MethodDecl const& m : d.methods) {
      // Neither of these takes the object as input: StaticMetaClass has no inputs and the
      // constructor starts with a model, so a dead object could not be passed to them as intended.
      if (m.isStatic || m.name == t.name) {
        continue;
      }
      // The object, then each input that is not optional.
      std::vector<from_veltra> values;
      // Holds plain pointers, while values owns the arrays behind them. Both must therefore live
      // until the call returns.
      std::vector<vxArray_tag const*> inputs{object.get()};
      // Starts at 1 because the object is input 0, and stops before the optional ones. With 4
      // inputs and none optional, as for setOrigin, i runs from 1 to 3; with 3 inputs and 2
      // optional, as for createInto methods, the loop adds nothing.
      for (std::size_t i = 1; i + m.optionalInputs < m.inputs.size(); ++i) {
        values.push_back(valueOf(m.inputs[i]));
        inputs.push_back(values.back().get());
      }
      // Cleared after the inputs are made, so that only events of the call itself are counted.
      probe::journal().clear();
      expectRefused(session->call(m.name, inputs), m.name);
    }
    for (host::PropertyDecl const& p : d.properties) {
      probe::journal().clear();
      expectRefused(session->getProperty(object.get(), p.name), "get " + p.name);
      // A write is tried only where the host declares one; otherwise the refusal could be for the
      // missing setter instead of the dead object.
      if (p.settable) {
        from_veltra const value = valueOf(p.typeSpec);
        probe::journal().clear();
        expectRefused(session->setProperty(object.get(), p.name, value.get()), "set " + p.name);
      }
    }
  }
}

// A destroyed road refuses a read and a write before converting; createInto on a proxy road
// refuses before the child exists.
TEST_F(NetworkClasses, ADestroyedRoadAndAProxyRoadCreateNothing) {
  from_veltra const dead = make(hostName("Road"));
  nativeOf(dead.get())->destroy();
  // A valid value for Weight, so the error can only stem from the dead object and not from the
  // conversion.
  from_veltra const weight = host::num({2.5});
  EXPECT_EQ(session->getProperty(dead.get(), "Name").errorId(), "VELTRA:class:InvalidHandle");
  EXPECT_EQ(session->setProperty(dead.get(), "Weight", weight.get()).errorId(),
            "VELTRA:class:InvalidHandle");

  // This road is alive but is turned into a proxy for an element named "nowhere". The expected
  // error is therefore a different one: the handle is good, the element may not be modified.
  from_veltra const proxy = make(hostName("Road"));
  nativeOf(proxy.get())
      ->convertToProxy(tq::kelv::ProxyId{tq::kelv::ElementId{u"", u"nowhere"}, {}});
  // Two counts, taken after the conversion: the first shows that no segment was made, the second
  // that no other element was left behind either.
  std::size_t const segments = countOf(rn::RoadSegment::metaClass());
  std::size_t const elements = elementCount();
  host::Outcome const made = session->call("createIntoRoadSegments", {proxy.get()});
  EXPECT_EQ(made.errorId(), "tqk:messages:CannotModifyProxy");
  EXPECT_TRUE(made.outs.empty());
  EXPECT_EQ(countOf(rn::RoadSegment::metaClass()), segments);
  EXPECT_EQ(elementCount(), elements);
}

// Results and property values of new elements as the host receives them: numbers and
// vectors as n-by-1 arrays of their class, enumerations as objects of their class, element
// vectors as object arrays of the declared class, none as an object bound to nothing.
TEST_F(NetworkClasses, ResultsReachTheHostInTheirDeclaredForms) {
  // Selects how the result is checked: element by element as doubles, as one int32, or only by the
  // number of objects.
  enum class Read { Numbers, Enumeration, Objects };
  using Make = std::function<from_veltra()>;
  struct Row {
    char const* cls;
    char const* member;  // a property when it starts with a capital
    // Makers, called once the row is reached. Each captures plain numbers and creates a new array,
    // so the table itself holds no host arrays.
    std::vector<Make> inputs;
    std::string outClass;
    Read read;
    std::vector<double> values;  // the numbers, or the object count
    // Empty means that the dimensions are not checked, as for DatabaseName.
    std::vector<std::size_t> dims;
  };
  auto num = [](double v) -> Make { return [v] { return host::num({v}); }; };
  // The list is copied into a vector because its storage ends with the expression that made it,
  // long before the returned maker runs.
  auto u64 = [](std::initializer_list<std::uint64_t> v) -> Make {
    std::vector<std::uint64_t> const values(v);
    return [values] {
      // Made by hand as n-by-1; for u64({}) this gives a 0-by-1 array, and the copy below then
      // does nothing.
      from_veltra a(vxCreateNumericMatrix(values.size(), 1, vxUINT64_CLASS, vxREAL));
      std::copy(values.begin(), values.end(), static_cast<std::uint64_t*>(vxGetData(a.get())));
      return a;
    };
  };
  // Three forms of "nothing" are told apart here: an empty id list is 0-by-1, an empty element
  // vector is a 0-by-0 object array of the declared class, and a single element that was not found
  // is still one object, so getLaneMarkingByID expects a count of 1.
  std::vector<Row> const rows = {
      {"RoadNetwork", "predecessors", {u64({99})}, "uint64", Read::Numbers, {}, {0, 1}},
      {"RoadNetwork",
       "AxesOrientation",
       {},
       hostName("AxesOrientationType"),
       Read::Enumeration,
       {1},
       {1, 1}},
      {"GeoReference", "LatitudeOrigin", {}, "double", Read::Numbers, {0}, {1, 1}},
      {"Center", "Latitude", {}, "tq.kelv.PrimitiveSequence", Read::Objects, {1}, {1, 1}},
      {"BackingStoreManager",
       "findNodeByIDs",
       {u64({})},
       hostName("Node"),
       Read::Objects,
       {0},
       {0, 0}},
      {"BackingStoreManager",
       "findRoadIDsByNodeLocation",
       {num(0), num(0), num(0), num(0)},
       "uint64",
       Read::Numbers,
       {},
       {0, 1}},
      {"BackingStoreManager",
       "findRoadsByNodeLocation",
       {num(0), num(0), num(0), num(0)},
       hostName("Road"),
       Read::Objects,
       {0},
       {0, 0}},
      {"BackingStoreManager", "DatabaseName", {}, "char", Read::Numbers, {}, {}},
      {"MapMatching", "approxNorm", {num(3), num(4)}, "double", Read::Numbers, {5.043}, {1, 1}},
      {"MapMatching", "approxNorm", {num(1), num(10)}, "double", Read::Numbers, {10.097}, {1, 1}},
      {"MapMatching", "DoTrimming", {}, "logical", Read::Numbers, {1}, {1, 1}},
      {"MapMatching", "OutputDistances", {}, "logical", Read::Numbers, {0}, {1, 1}},
      {"Object", "Type", {}, hostName("ObjectType"), Read::Enumeration, {1}, {1, 1}},
      {"Object", "Length", {}, "double", Read::Numbers, {4.7}, {1, 1}},
      {"Object", "Color", {}, "tq.kelv.PrimitiveSequence", Read::Objects, {1}, {1, 1}},
      {"Road", "Direction", {}, hostName("DirectionOfTravel"), Read::Enumeration, {3}, {1, 1}},
      {"Road", "Weight", {}, "double", Read::Numbers, {1}, {1, 1}},
      {"Road", "RoadSegments", {}, "tq.kelv.Sequence", Read::Objects, {1}, {1, 1}},
      {"RoadSegment",
       "getLaneMarkingByID",
       {u64({5})},
       hostName("MarkingBase"),
       Read::Objects,
       {1},
       {1, 1}},
      {"RoadSegmentNode", "getForwardIndexes", {u64({5})}, "uint64", Read::Numbers, {5}, {1, 1}},
      {"RoadSegmentNode", "TaperShape", {}, hostName("TaperType"), Read::Enumeration, {1}, {1, 1}},
      {"Node", "getPosition", {}, "double", Read::Numbers, {0, 0, 0}, {3, 1}},
      {"Node", "hasPosition", {}, "logical", Read::Numbers, {0}, {1, 1}},
  };
  for (Row const& row : rows) {
    std::string const where = std::string(row.cls) + "." + row.member;
    // A new object for each row, so the expected values are those of an untouched element and the
    // order of rows does not matter.
    from_veltra const object = make(hostName(row.cls));
    std::vector<from_veltra> values;
    std::vector<vxArray_tag const*> inputs{object.get()};
    for (Make const& m : row.inputs) {
      values.push_back(m());
      inputs.push_back(values.back().get());
    }
    // The cast is needed because std::isupper is undefined for negative char values. A capital
    // first letter sends the row to getProperty, where its inputs are not used.
    bool const property = std::isupper(static_cast<unsigned char>(row.member[0])) != 0;
    host::Outcome const got = property ? session->getProperty(object.get(), row.member)
                                       : session->call(row.member, inputs);
    // Fatal, because out() is read next and a failed call has no result to inspect.
    ASSERT_EQ(got.errorId(), "ok") << where;
    ASSERT_EQ(got.outCount, 1) << where;
    vxArray_tag const* out = got.out();
    EXPECT_EQ(host::className(out), row.outClass) << where;
    if (!row.dims.empty()) {
      EXPECT_EQ(out->dims, row.dims) << where;
    }
    switch (row.read) {
      case Read::Numbers: {
        std::vector<double> const read = host::doubles(out);
        // The length check keeps the loop within both vectors. Rows with no values, such as
        // predecessors of the unknown id 99, pass by having an empty result.
        ASSERT_EQ(read.size(), row.values.size()) << where;
        for (std::size_t i = 0; i < read.size(); ++i) {
          // The tolerance accepts rounding of the listed figures but not a different formula:
          // approxNorm of 3 and 4 must give about 5.043, and the exact norm 5 would fail.
          EXPECT_NEAR(read[i], row.values[i], 5e-4) << where;
        }
        break;
      }
      case Read::Enumeration:
        // Compares a whole one-element vector, so an enumeration array with more than one value
        // fails too.
        EXPECT_EQ(host::int32s(out),
                  std::vector<std::int32_t>{static_cast<std::int32_t>(row.values.at(0))})
            << where;
        break;
      case Read::Objects:
        EXPECT_EQ(vxGetElementCount(out), static_cast<std::size_t>(row.values.at(0))) << where;
        break;
    }
  }
}

// The model's errors reach the host unchanged, with no output and nothing created or bound.
TEST_F(NetworkClasses, TheModelsErrorsPassUnchanged) {
  // Owns the arrays to which the rows below hold only plain pointers, so it has to outlive the
  // loop over them.
  std::vector<from_veltra> keep;
  // Stores the array in keep and returns its pointer, which lets the rows be written inline. The
  // pointer refers to the array, not to the handle's place in the vector, so it is meant to
  // survive the vector's growth.
  auto value = [&](from_veltra v) -> vxArray_tag const* {
    keep.push_back(std::move(v));
    return keep.back().get();
  };
  // A cell array of n equal names; only the count matters to the rows that use it.
  auto names = [&](std::size_t n) {
    std::vector<from_veltra> cells;
    for (std::size_t i = 0; i < n; ++i) {
      cells.push_back(host::str(u"n"));
    }
    return value(host::cell(std::move(cells)));
  };
  struct Row {
    char const* cls;
    char const* method;
    std::vector<vxArray_tag const*> inputs;  // after the object
    std::string error;
    std::string what;  // the record's arguments, as the host words them; empty: not checked
  };
  // Each row breaks one rule. Two ids need 2 x 3 = 6 position numbers, so 5 give the factor error;
  // with 6 positions but 3 names for the 2 ids, the plain dimension error follows. Latitude 90.5
  // lies just past 90, and a road with 3 values in one vector and 2 in the other is uneven.
  std::vector<Row> const rows = {
      {"RoadNetwork",
       "createAllNodes",
       {value(host::u64({1, 2})), names(2), value(host::num({1, 2, 3, 4, 5}))},
       "roadnetwork:exceptions:invalidDimensionsForArgumentsFactor",
       "roadnetwork:exceptions:invalidDimensionsForArgumentsFactor(position, 3, ids)"},
      {"RoadNetwork",
       "createAllNodes",
       {value(host::u64({1, 2})), names(3), value(host::num({1, 2, 3, 4, 5, 6}))},
       "roadnetwork:exceptions:invalidDimensionsForArguments",
       ""},
      {"GeoReference",
       "setOrigin",
       {value(host::num({90.5})), value(host::num({0})), value(host::num({0}))},
       "roadnetwork:exceptions:invalidLatitude",
       ""},
      {"Road",
       "setGeometry",
       {value(host::num({1, 2, 3})), value(host::num({1, 2}))},
       "roadnetwork:exceptions:invalidRoadGeometry",
       ""},
      {"RoadSegment",
       "setGeometry",
       {value(host::num({1})), value(host::num({1})), value(host::num({})), value(host::num({1})),
        value(host::num({}))},
       "roadnetwork:exceptions:invalidRoadSegmentGeometry",
       ""},
      {"Node",
       "setPosition",
       {value(host::num({1, 2}))},
       "roadnetwork:exceptions:invalidPositionVector",
       ""},
      {"Object", "setColor", {value(host::num({1, 2}))}, "roadnetwork:exceptions:invalidColor", ""},
      {"MapMatching",
       "findRoadsByNodeProximityInDeg",
       {value(host::num({1})), value(host::num({1})), value(host::num({10})),
        value(host::num({150}))},
       "tqk:messages:InvalidValue",
       ""},
  };
  for (Row const& row : rows) {
    std::string const where = std::string(row.cls) + "." + row.method;
    from_veltra const object = make(hostName(row.cls));
    std::vector<vxArray_tag const*> inputs{object.get()};
    inputs.insert(inputs.end(), row.inputs.begin(), row.inputs.end());
    // Counted after the object was made, so that object and its binding belong to the baseline and
    // an unchanged count means that the failed call added nothing.
    std::size_t const elements = elementCount();
    std::size_t const bindings = host::bindings();
    host::Outcome const done = session->call(row.method, inputs);
    // Fatal, because the error is dereferenced below for its text. A call that wrongly succeeds
    // stops the test here.
    ASSERT_TRUE(done.error.has_value()) << where;
    EXPECT_EQ(done.errorId(), row.error) << where;
    // Where given, the text also shows that the error's arguments arrive: the name position, the
    // factor 3 and the name ids.
    if (!row.what.empty()) {
      EXPECT_EQ(done.error->what, row.what) << where;
    }
    EXPECT_TRUE(done.outs.empty()) << where;
    EXPECT_EQ(done.outCount, 0) << where;
    EXPECT_EQ(elementCount(), elements) << where;
    EXPECT_EQ(host::bindings(), bindings) << where;
  }
}

}  // namespace
