// The class wrapper frame as the host meets it, over the generated wrappers: the class
// answers and declarations, constructors and createInto methods, the call frame,
// property adapters, "StaticMetaClass", release, and the conversions by type spec. The
// program links the product and opens it again, so both are one instance.
#include <gtest/gtest.h>

#include <boost/uuid/nil_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <functional>
#include <optional>
#include <platform/probe/faults.hpp>
#include <platform/probe/host.hpp>
#include <platform/probe/host_reporter.hpp>
#include <platform/probe/host_session.hpp>
#include <platform/probe/journal.hpp>
#include <roadnetwork/host/wrappers/geo_reference_wrapper.hpp>
#include <roadnetwork/model.hpp>
#include <string>
#include <vector>
#include <vobj/classes.hpp>

#include "host_fixture.hpp"

namespace {

namespace host = platform::probe::host;
namespace vi = tq::kelv::vi;
namespace rn = driving::roadnetwork;
using host::HostSession;
using matrix::from_veltra;
using vobj::internal::makeInterned;

// The three names serve both as what the tests ask the host for and as the text they expect back
// from className and the declarations, so a change here moves both sides together.
char const kGeo[] = "driving.roadnetwork.GeoReference";
char const kNetwork[] = "driving.roadnetwork.RoadNetwork";
// A fixed uuid that is not nil, in the lower-case form boost's to_string writes. expectCreated
// compares the two as text, so an upper-case digit here would make an element that kept the uuid
// look as if it had not.
char const kUuid[] = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The two helpers are public and static because free functions of this file use them without an
// object of the fixture: initial calls structWith, and sweepCreateInto calls elementOf.
class Frame : public HostModelTest {
 public:
  // A 1-by-1 struct with one field.
  static from_veltra structWith(char const* field, from_veltra value) {
    // The field is added with emplace_back because an initializer list would copy the value
    // instead of moving it.
    std::vector<std::pair<std::string, from_veltra>> fields;
    fields.emplace_back(field, std::move(value));
    return host::structOf(std::move(fields));
  }
  // The caller names X, as it cannot be deduced from the host object. The handle returned holds a
  // reference of its own, so the tests that compare use counts take their handles before they read
  // the first count.
  template <class X>
  static X elementOf(vxArray_tag const* object) {
    return vi::elementFromHostArray<X>(object);
  }
};

// One call of a constructor or createInto method: its optional inputs after the first, the
// outcome, and what the new element holds.
using Make = std::function<from_veltra()>;
// A row stores functions that make its inputs, not the inputs, so each call gets new arrays and
// one maker can stand twice in a row, as in "model, uuid, uuid". With an error other than "ok" the
// latitude and keepsUuid are fillers that no check reads.
struct CreationRow {
  char const* label;
  std::vector<Make> optional;
  std::string error;
  double latitude;
  // True if the element must carry kUuid, false if it must carry another uuid that is not nil.
  bool keepsUuid;
};

// 12.5 has an exact binary form, so the tests can compare the latitude for equality, and it
// differs from the 0 expected when no struct is passed.
from_veltra initial() {
  return Frame::structWith("LatitudeOrigin", host::num({12.5}));
}
from_veltra uuid() {
  return host::uuidText(kUuid);
}
// An input that is neither a struct nor uuid text, and so fits neither optional role.
from_veltra number() {
  return host::num({7});
}

// The inputs of a row: `first`, then the row's optional inputs made into `arguments`.
std::vector<vxArray_tag const*> inputsOf(vxArray_tag const* first, CreationRow const& row,
                                         std::vector<from_veltra>& arguments) {
  // The result holds bare pointers. The arrays belong to the caller, through `first` and
  // `arguments`, so both must live until the host call that uses the result has returned.
  std::vector<vxArray_tag const*> inputs{first};
  for (Make const& m : row.optional) {
    arguments.push_back(m());
    inputs.push_back(arguments.back().get());
  }
  return inputs;
}

// A failed ASSERT leaves only this function, which is enough to keep a null handle from being
// dereferenced in the lines after it.
void expectCreated(rn::GeoReference const& geo, CreationRow const& row) {
  ASSERT_TRUE(geo) << row.label;
  EXPECT_EQ(geo->getLatitudeOrigin(), row.latitude) << row.label;
  EXPECT_FALSE(geo->getUuid().is_nil()) << row.label;
  // Two truth values are compared, so the check works both ways: a row that passes kUuid must find
  // it in the element, and a row that passes none must not.
  EXPECT_EQ(boost::uuids::to_string(geo->getUuid()) == kUuid, row.keepsUuid) << row.label;
}

// The description is fetched from the registered class by its full name, so the test sees what the
// host would see after registration. The two pointer answers are checked apart, since the table
// below holds numbers.
TEST_F(Frame, TheClassDescriptionAnswersTheHostsQuestions) {
  vobj::KLSClassInfo const* info = vobj::KLSClass::getClass(makeInterned(kGeo))->info();
  EXPECT_STREQ(info->getName(), "GeoReference");
  EXPECT_STREQ(info->getFullName(), kGeo);
  EXPECT_STREQ(info->getClassName(), kGeo);
  EXPECT_EQ(info->postInitializeQuery(), nullptr);
  EXPECT_EQ(info->getModule(), nullptr);
  // The question text serves only the failure message. The loop checks with EXPECT, so one run
  // reports every wrong answer and not just the first.
  struct Answer {
    char const* question;
    int answer;
    int expected;
  };
  Answer const answers[] = {
      {"getAccess", info->getAccess(), 0},
      {"postUpdateQuery", info->postUpdateQuery(), 1},
      {"isHidden", info->isHidden(), 0},
      {"isCompatibleInexactProperties", info->isCompatibleInexactProperties(), 0},
      {"isFullNameDisplayed", info->isFullNameDisplayed(), 0},
      {"isHandleClass", info->isHandleClass(), 1},
      {"isHandleCompatible", info->isHandleCompatible(), 0},
      {"isEnumeration", info->isEnumeration(), 0},
      {"getConnectAccess", info->getConnectAccess(), 0},
      {"getConnectivity", info->getConnectivity(), 0},
      {"areChildrenSaved", info->areChildrenSaved(), 1},
      {"isAbstract", info->isAbstract(), 0},
      {"useClassDefaultsOnLoad", info->useClassDefaultsOnLoad(), 0},
      {"isSealed", info->isSealed(), 0},
      {"isPropertyTruncationAllowed", info->isPropertyTruncationAllowed(), 0},
      {"isConstructedOnLoad", info->isConstructedOnLoad(), 1},
      {"arePropertiesCaseInsensitive", info->arePropertiesCaseInsensitive(), 0},
      {"isInstanceLeaf", info->isInstanceLeaf(), 1},
      {"isDestructible", info->isDestructible(), 1},
      {"isLocked", info->isLocked(), 1},
      {"areClassFunctionsAllowed", info->areClassFunctionsAllowed(), 0},
      {"areExtensionMethodsAllowed", info->areExtensionMethodsAllowed(), 0},
      {"usesRootRecords", info->usesRootRecords(), 0},
      {"doEventsHaveSeparateNamespace", info->doEventsHaveSeparateNamespace(), 0},
      {"doesInexactPropertyNameIssueWarning", info->doesInexactPropertyNameIssueWarning(), 0},
      {"usesCustomChildrenList", info->usesCustomChildrenList(), 0},
      {"getArrayNature", info->getArrayNature(), 0},
      {"allowInstanceUpdates", info->allowInstanceUpdates(), 0},
      {"isIDConsistent", info->isIDConsistent(), 0},
  };
  for (Answer const& a : answers) {
    EXPECT_EQ(a.answer, a.expected) << a.question;
  }
}

TEST_F(Frame, InitialisingAClassDeclaresItInTheHostsOrder) {
  EXPECT_TRUE(vobj::factory::detail::stringDataTypesReady());
  host::ClassDecl const d = session->classDecl(kGeo);
  // This check is fatal because the next one indexes the first superclass.
  ASSERT_EQ(d.superclassNames, std::vector<std::string>{"tq.kelv.ModelElement"});
  EXPECT_EQ((std::vector<int>{d.superclasses[0].a, d.superclasses[0].b, d.superclasses[0].c}),
            (std::vector<int>{1, 0, 1}));
  struct Property {
    char const* name;
    char const* spec;
  };
  // The names are collected in declared order and compared as one list, so a property that is
  // missing, added or moved fails the test.
  std::vector<std::string> names;
  for (host::PropertyDecl const& p : d.properties) {
    names.push_back(p.name);
    EXPECT_EQ(p.typeSpec, "double scalar") << p.name;
    EXPECT_EQ(p.attributes, 0u) << p.name;
    EXPECT_FALSE(p.settable) << p.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"LatitudeOrigin", "LongitudeOrigin", "HeightOrigin"}));
  // The constructor has three inputs of which two are optional, so the model alone is required.
  // setOrigin is not static and lists the object itself as its first input, before the three
  // numbers; the static StaticMetaClass has no input.
  std::vector<host::MethodDecl> const expected = {
      {"GeoReference",
       0,
       "model opt_init opt_uuid",
       {kGeo},
       {"tq.kelv.Model", "any", "any"},
       2,
       false,
       false},
      {"StaticMetaClass", 0x208, "", {"tq.kelv.meta.Class"}, {}, 0, true, false},
      {"setOrigin",
       0,
       "",
       {"void"},
       {kGeo, "double scalar", "double scalar", "double scalar"},
       0,
       false,
       false},
  };
  // The loop below indexes both lists with one counter, so their sizes must agree before it
  // starts.
  ASSERT_EQ(d.methods.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    host::MethodDecl const& m = d.methods[i];
    host::MethodDecl const& e = expected[i];
    EXPECT_EQ(m.name, e.name);
    EXPECT_EQ(m.attributes, e.attributes) << e.name;
    EXPECT_EQ(m.argumentNames, e.argumentNames) << e.name;
    EXPECT_EQ(m.outputs, e.outputs) << e.name;
    EXPECT_EQ(m.inputs, e.inputs) << e.name;
    EXPECT_EQ(m.optionalInputs, e.optionalInputs) << e.name;
    EXPECT_EQ(m.isStatic, e.isStatic) << e.name;
    EXPECT_EQ(m.hidden, e.hidden) << e.name;
  }
  EXPECT_TRUE(d.methodsByName.empty());
}

// The declarations of every class in full are the network classes' tests'; here the forms
// of a createInto method and of a method by name.
TEST_F(Frame, ARootWithAContainmentDeclaresItsCreateIntoAndItsMethodByName) {
  // The network class has what GeoReference lacks: a createInto method, and a method that is
  // declared by its name alone, without a signature.
  host::ClassDecl const d = session->classDecl(kNetwork);
  ASSERT_GE(d.methods.size(), 2u);
  host::MethodDecl const& createInto = d.methods[1];
  EXPECT_EQ(createInto.name, "createIntoGeoReference");
  // The last input is "char" where the constructor declares "any" for both optional inputs. That
  // fits the fixed order here: with two optional inputs, the uuid can only be the second.
  EXPECT_EQ(createInto.inputs, (std::vector<std::string>{kNetwork, "any", "char"}));
  EXPECT_EQ(createInto.outputs, std::vector<std::string>{kGeo});
  EXPECT_EQ(createInto.optionalInputs, 2);
  EXPECT_EQ(createInto.attributes, 0u);
  // getDigraph appears here by name only, and a later test shows that calling it through the host
  // gives "host:NoSuchMethod".
  EXPECT_EQ(d.methodsByName, std::vector<std::string>{"getDigraph"});
  vobj::KLSPackage* p = vobj::KLSPackage::getPackage(makeInterned("driving.roadnetwork"));
  for (auto const& entry : p->classes()) {
    EXPECT_EQ(entry.flag, 2) << entry.info->getFullName();
  }
}

// A description the host cannot allocate is the out-of-memory error; the package is left as
// it was.
TEST_F(Frame, ARegistrationWithoutMemoryAddsNothing) {
  // The package is already registered when the test starts, so the size is compared with what it
  // was and not with zero.
  vobj::KLSPackage* package = vobj::KLSPackage::getPackage(makeInterned("driving.roadnetwork"));
  std::size_t const before = package->classes().size();
  platform::probe::ScopedFault const fault(platform::probe::Point::Calloc, 1);
  // The wrapper is called directly and not through the session, so the C++ exception itself
  // arrives here. Through the session, an exception shows up as an error id instead.
  EXPECT_THROW(rn::vi::GeoReferenceWrapper::registerClass(package), std::bad_alloc);
  EXPECT_EQ(package->classes().size(), before);
}

// The optional inputs of a constructor: one struct of initial values and one uuid, in either
// order, each at most once.
TEST_F(Frame, TheConstructorTakesAStructAndAUuidInEitherOrder) {
  // The field name is a valid one and only the 2-by-1 shape is wrong, so a refusal of this input
  // must come from its size.
  auto twoByOne = [] { return from_veltra(vxCreateStructMatrix(2, 1, {"LatitudeOrigin"})); };
  // In "model, uuid, number" the first optional input is good and the second is not: the call must
  // still be refused as a whole, with no element left over from the part that was in order.
  std::vector<CreationRow> const rows = {
      {"model", {}, "ok", 0, false},
      {"model, struct", {initial}, "ok", 12.5, false},
      {"model, uuid", {uuid}, "ok", 0, true},
      {"model, struct, uuid", {initial, uuid}, "ok", 12.5, true},
      {"model, uuid, struct", {uuid, initial}, "ok", 12.5, true},
      {"model, uuid, uuid", {uuid, uuid}, "tqk:messages:InvalidValue", 0, false},
      {"model, struct, struct", {initial, initial}, "tqk:messages:InvalidValue", 0, false},
      {"model, 2x1 struct", {twoByOne}, "tqk:messages:InvalidValue", 0, false},
      {"model, number", {number}, "tqk:messages:InvalidValue", 0, false},
      {"model, uuid, number", {uuid, number}, "tqk:messages:InvalidValue", 0, false},
  };
  for (CreationRow const& row : rows) {
    // Declared inside the loop, so the row's input arrays live through the call and are gone
    // before the next row makes its own.
    std::vector<from_veltra> arguments;
    std::size_t const before = countOf(rn::GeoReference::metaClass());
    host::Outcome const made = session->construct(kGeo, inputsOf(model.get(), row, arguments));
    ASSERT_EQ(made.errorId(), row.error) << row.label;
    if (!made.ok()) {
      // The count is the same whether the refusal comes before the element is made or the element
      // is taken back afterwards; either way nothing may stay in the model.
      EXPECT_EQ(countOf(rn::GeoReference::metaClass()), before) << row.label;
      continue;
    }
    rn::GeoReference const geo = elementOf<rn::GeoReference>(made.out());
    expectCreated(geo, row);
    EXPECT_EQ(geo->getModel(), tq::kelv::Model(modelImpl())) << row.label;
    // The host's binding is released first and the element destroyed after it. The handle `geo`
    // keeps the element usable between the two steps, and the next row then starts without this
    // row's element.
    ASSERT_TRUE(session->release(made.out()).ok());
    geo->destroy();
  }
}

TEST_F(Frame, AConstructorWithoutUsableModelCreatesNothing) {
  UnusableModels const models = unusableModels();
  struct Row {
    char const* label;
    vxArray_tag const* model;
  };
  Row const rows[] = {{"empty", models.empty.get()}, {"bound to nothing", models.unbound.get()}};
  // The count is taken over the base class ModelElement, so a leftover element of a class other
  // than GeoReference would show as well.
  std::size_t const before = countOf(tq::kelv::ModelElement::metaClass());
  for (Row const& row : rows) {
    EXPECT_EQ(session->construct(kGeo, {row.model}).errorId(),
              "tqk:messages:CannotCreateWithoutModel")
        << row.label;
  }
  EXPECT_EQ(countOf(tq::kelv::ModelElement::metaClass()), before);
}

TEST_F(Frame, ConstructionsGiveDistinctFreshUuidsAndPassTheConstructorFlag) {
  // This is a copy of the flags recorded so far. The test appends one true for each of its two
  // constructions and compares whole lists, so flags from constructions before it do not matter.
  std::vector<bool> flags = host::constructorFlags();
  // Both objects stay alive to the end of the test, so the two uuids belong to elements that exist
  // side by side.
  from_veltra const a = make(kGeo);
  from_veltra const b = make(kGeo);
  flags.insert(flags.end(), {true, true});
  EXPECT_EQ(host::constructorFlags(), flags);
  boost::uuids::uuid const ua = elementOf<rn::GeoReference>(a.get())->getUuid();
  boost::uuids::uuid const ub = elementOf<rn::GeoReference>(b.get())->getUuid();
  EXPECT_FALSE(ua.is_nil());
  EXPECT_FALSE(ub.is_nil());
  EXPECT_NE(ua, ub);
}

// createInto's optional inputs are ordered: struct first, uuid second.
TEST_F(Frame, CreateIntoMakesTheChildInsideTheElement) {
  // One network serves all rows, so every row has to leave it without a GeoReference of its own
  // making.
  from_veltra const network = make(kNetwork);
  // A lone uuid is accepted in the struct's place, but uuid before struct is refused, although the
  // constructor takes that same pair. A good struct followed by a number shows that the second
  // input is checked too.
  std::vector<CreationRow> const rows = {
      {"object", {}, "ok", 0, false},
      {"object, struct", {initial}, "ok", 12.5, false},
      {"object, uuid", {uuid}, "ok", 0, true},
      {"object, struct, uuid", {initial, uuid}, "ok", 12.5, true},
      {"object, uuid, struct", {uuid, initial}, "tqk:messages:InvalidValue", 0, false},
      {"object, uuid, uuid", {uuid, uuid}, "tqk:messages:InvalidValue", 0, false},
      {"object, number", {number}, "tqk:messages:InvalidValue", 0, false},
      {"object, struct, number", {initial, number}, "tqk:messages:InvalidValue", 0, false},
  };
  rn::RoadNetwork const owner = elementOf<rn::RoadNetwork>(network.get());
  for (CreationRow const& row : rows) {
    std::vector<from_veltra> arguments;
    // The current child is remembered for the refused rows, where the property must still answer
    // exactly this one, null included.
    rn::GeoReference const old = owner->getGeoReference();
    std::size_t const before = countOf(rn::GeoReference::metaClass());
    host::Outcome const made =
        session->call("createIntoGeoReference", inputsOf(network.get(), row, arguments));
    ASSERT_EQ(made.errorId(), row.error) << row.label;
    if (!made.ok()) {
      EXPECT_EQ(countOf(rn::GeoReference::metaClass()), before) << row.label;
      EXPECT_EQ(owner->getGeoReference(), old) << row.label;
      continue;
    }
    EXPECT_EQ(made.outCount, 1) << row.label;
    EXPECT_EQ(host::className(made.out()), kGeo) << row.label;
    rn::GeoReference const child = elementOf<rn::GeoReference>(made.out());
    expectCreated(child, row);
    EXPECT_EQ(owner->getGeoReference(), child) << row.label;
    ASSERT_TRUE(session->release(made.out()).ok());
    // The child is taken out of the network before it is destroyed, so the owner is not left
    // referring to it and the next row begins with an empty property.
    owner->setGeoReference(rn::GeoReference());
    child->destroy();
  }
}

TEST_F(Frame, CreateIntoOnAProxyOwnerCreatesNothing) {
  from_veltra const network = make(kNetwork);
  rn::RoadNetwork const owner = elementOf<rn::RoadNetwork>(network.get());
  // The host object was made while the network was an ordinary element and stays bound to it. The
  // error is therefore CannotModifyProxy and not InvalidHandle: the object is alive, and only the
  // change to it is refused.
  owner->convertToProxy(tq::kelv::ProxyId{tq::kelv::ElementId{u"", u"nowhere"}, {}});
  std::size_t const before = countOf(rn::GeoReference::metaClass());
  EXPECT_EQ(session->call("createIntoGeoReference", {network.get()}).errorId(),
            "tqk:messages:CannotModifyProxy");
  EXPECT_EQ(countOf(rn::GeoReference::metaClass()), before);
}

// A createInto failing at any fault point, alone or inside a caller's transaction, leaves no
// new child and the old GeoReference in place; the host gets the error. Checked before the
// caller's transaction ends: the failure itself must put things back.
void sweepCreateInto(Frame& frame, HostSession& session, bool inTransaction);

TEST_F(Frame, AFailedCreateIntoLeavesNoChildAndTheOldOne) {
  sweepCreateInto(*this, *session, false);
}

TEST_F(Frame, AFailedCreateIntoInsideATransactionLeavesNoChildAndTheOldOne) {
  sweepCreateInto(*this, *session, true);
}

// A dead or unbound object is refused through the host's reporter before any other input is
// read, whether the reporter returns or throws.
TEST_F(Frame, AMethodOnADeadOrEmptyObjectRaisesInvalidHandle) {
  from_veltra const empty = host::emptyOf(kNetwork);
  // Destroying the element leaves its host object in place. The object is then dead, which differs
  // from `empty`, an array that has the class but no element.
  from_veltra const dead = make(kNetwork);
  elementOf<rn::RoadNetwork>(dead.get())->destroy();
  from_veltra const ids = host::u64({1});
  // A number where a name belongs would raise an error of its own as soon as the names were read.
  // Getting InvalidHandle instead shows that the object is checked before the other inputs.
  std::vector<from_veltra> cells;
  cells.push_back(host::num({1}));
  from_veltra const notStrings = host::cell(std::move(cells));
  from_veltra const positions = host::num({1, 2, 3});
  for (auto mode : {host::Reporter::Mode::Return, host::Reporter::Mode::Throw}) {
    host::reporter().setMode(mode);
    for (vxArray_tag const* object : {empty.get(), dead.get()}) {
      // Both records are cleared for each object, so the counts below cover just the two calls
      // that follow.
      host::reporter().clear();
      platform::probe::journal().clear();
      EXPECT_EQ(
          session->call("createAllNodes", {object, ids.get(), notStrings.get(), positions.get()})
              .errorId(),
          "VELTRA:class:InvalidHandle");
      EXPECT_EQ(session->call("createIntoGeoReference", {object}).errorId(),
                "VELTRA:class:InvalidHandle");
      // One report per refused call: createAllNodes and createIntoGeoReference. The check is fatal
      // because the next line reads the first entry.
      ASSERT_EQ(host::reporter().calls().size(), 2u);
      EXPECT_EQ(host::reporter().calls().front()->GetID(), "VELTRA:class:InvalidHandle");
      EXPECT_EQ(platform::probe::journal().count(platform::probe::Ev::TxBegin), 0u);
    }
  }
}

// Property adapters: an unbound object is the host's error, a dead element's object raises
// InvalidHandle before the value is converted or the setter runs.
TEST_F(Frame, PropertiesOfADeadOrUnboundObjectAreRefused) {
  from_veltra const network = make(kNetwork);
  from_veltra const geo = make(kGeo);
  rn::RoadNetwork const element = elementOf<rn::RoadNetwork>(network.get());
  element->destroy();
  elementOf<rn::GeoReference>(geo.get())->destroy();
  // Announcing a null element under the class name gives a host object with nothing bound to it.
  // The last line of the test shows that its error, "host:NullSelf", differs from that of a dead
  // element.
  from_veltra const unbound(
      vobj::factory::basic::BindingRegistry::announce(nullptr, makeInterned(kGeo)).first);
  EXPECT_EQ(session->getProperty(geo.get(), "LatitudeOrigin").errorId(),
            "VELTRA:class:InvalidHandle");
  EXPECT_EQ(session->getProperty(network.get(), "Roads").errorId(), "VELTRA:class:InvalidHandle");
  // Cleared here so that the Modifying count below covers only the set that follows and not the
  // steps that made and destroyed the elements.
  platform::probe::journal().clear();
  // Here the object and the value are both dead. The missing Modifying entry shows that the setter
  // never began its change.
  EXPECT_EQ(session->setProperty(network.get(), "GeoReference", geo.get()).errorId(),
            "VELTRA:class:InvalidHandle");
  EXPECT_EQ(platform::probe::journal().count(platform::probe::Ev::Modifying), 0u);
  EXPECT_EQ(session->getProperty(unbound.get(), "LatitudeOrigin").errorId(), "host:NullSelf");
}

TEST_F(Frame, SetOriginReachesTheElementsOwnOperation) {
  from_veltra const geo = make(kGeo);
  struct Row {
    double lat, lon, height;
    std::string error;
  };
  // The accepted row sits on the limits, latitude 90 and longitude -180. Each of the other rows
  // goes half a degree past one limit and keeps the remaining values valid, so the error names the
  // coordinate that caused it.
  Row const rows[] = {{90, -180, 5, "ok"},
                      {90.5, 0, 0, "roadnetwork:exceptions:invalidLatitude"},
                      {0, 180.5, 0, "roadnetwork:exceptions:invalidLongitude"}};
  for (Row const& row : rows) {
    from_veltra const lat = host::num({row.lat});
    from_veltra const lon = host::num({row.lon});
    from_veltra const height = host::num({row.height});
    host::Outcome const done =
        session->call("setOrigin", {geo.get(), lat.get(), lon.get(), height.get()});
    EXPECT_EQ(done.errorId(), row.error) << row.lat;
    EXPECT_EQ(done.outCount, 0);
  }
  // The values are read after all three calls and must still be those of the first. The third row
  // passes a valid latitude of 0 with a bad longitude; reading 90 afterwards shows that a refused
  // call stores none of its values.
  std::vector<double> read;
  for (char const* p : {"LatitudeOrigin", "LongitudeOrigin", "HeightOrigin"}) {
    host::Outcome const got = session->getProperty(geo.get(), p);
    ASSERT_TRUE(got.ok()) << got.errorId();
    read.push_back(host::doubles(got.out()).at(0));
  }
  EXPECT_EQ(read, (std::vector<double>{90, -180, 5}));
}

// The host converts arguments to their declared specs before the call; a method declared by
// name only is the host's error.
TEST_F(Frame, TheHostConvertsArgumentsOrRefusesTheCall) {
  from_veltra const network = make(kNetwork);
  from_veltra const ids = host::u64({7});
  std::vector<from_veltra> cells;
  cells.push_back(host::str(u"seven"));
  from_veltra const names = host::cell(std::move(cells));
  // The positions are given as int32 here and as doubles in other tests, and the names come in a
  // cell array; both must be converted for the call to succeed.
  from_veltra const positions = host::i32({1, 2, 3});
  ASSERT_EQ(
      session->call("createAllNodes", {network.get(), ids.get(), names.get(), positions.get()})
          .errorId(),
      "ok");
  // The node is looked up by its ID 7, not by its place: it is the only node in the network.
  rn::Node const node = elementOf<rn::RoadNetwork>(network.get())->getNodes()[7];
  ASSERT_TRUE(node);
  EXPECT_EQ(node->getName(), u"seven");
  EXPECT_EQ(session->call("getDigraph", {network.get()}).errorId(), "host:NoSuchMethod");
}

TEST_F(Frame, StaticMetaClassAnswersTheClassesMetaClass) {
  // The method reports one output even if the host leaves out the slot, but the object can only be
  // examined when there is a slot to hold it.
  for (bool withOutputs : {true, false}) {
    host::Outcome const got = session->callStatic(kGeo, "StaticMetaClass", {}, withOutputs);
    ASSERT_EQ(got.errorId(), "ok");
    EXPECT_EQ(got.outCount, 1);
    if (withOutputs) {
      EXPECT_EQ(host::className(got.out()), "tq.kelv.meta.Class");
      // The pointers are compared, so the host object must be bound to the very meta class the C++
      // side uses and not to an equal one.
      EXPECT_EQ(host::elementOf(got.out()), rn::GeoReference::metaClass().impl());
    }
  }
}

TEST_F(Frame, ReleaseDropsExactlyTheBindingsReference) {
  from_veltra const geo = make(kGeo);
  rn::GeoReference const element = elementOf<rn::GeoReference>(geo.get());
  // This count includes the handle `element` as well as the host's binding, which is why the
  // element survives the release below.
  std::uint32_t const held = element->useCount();
  // The binding holds one reference more than a handle alone does.
  rn::GeoReference const native =
      rn::GeoReference::create(tq::kelv::Model(modelImpl()), boost::uuids::nil_uuid());
  EXPECT_EQ(held, native->useCount() + 1);
  std::size_t const bindings = host::bindings();
  ASSERT_TRUE(session->release(geo.get()).ok());
  EXPECT_EQ(element->useCount(), held - 1);
  EXPECT_EQ(host::bindings(), bindings - 1);
  EXPECT_TRUE(element);
  // A second release of the same object succeeds and changes nothing: the count stays at held - 1
  // and does not drop to held - 2.
  EXPECT_TRUE(session->release(geo.get()).ok());
  EXPECT_EQ(element->useCount(), held - 1);
}

TEST_F(Frame, AReferencePropertyAnswersTheBoundObject) {
  from_veltra const network = make(kNetwork);
  from_veltra const geo = make(kGeo);
  ASSERT_EQ(session->setProperty(network.get(), "GeoReference", geo.get()).errorId(), "ok");
  host::Outcome const got = session->getProperty(network.get(), "GeoReference");
  ASSERT_EQ(got.errorId(), "ok");
  EXPECT_EQ(host::elementOf(got.out()), host::elementOf(geo.get()));
  // An empty array of the class stands for "no element", so setting it clears the reference.
  from_veltra const none = host::emptyOf(kGeo);
  ASSERT_EQ(session->setProperty(network.get(), "GeoReference", none.get()).errorId(), "ok");
  EXPECT_FALSE(elementOf<rn::RoadNetwork>(network.get())->getGeoReference());
}

// Every read of a reference answers the one host object bound to the child: only the first
// binds it and takes a reference, which releasing the object gives back.
TEST_F(Frame, ReadingAReferenceTwiceTakesOneReference) {
  from_veltra const network = make(kNetwork);
  rn::RoadNetwork const owner = elementOf<rn::RoadNetwork>(network.get());
  // The child is made on the C++ side, so no host object is bound to it until the first read
  // below.
  owner->setGeoReference(rn::GeoReference::create(owner->getModel(), boost::uuids::nil_uuid()));
  rn::GeoReference const child = owner->getGeoReference();
  // Read after the handle `child` is taken, so that the handle does not count as a reference added
  // by the host.
  std::uint32_t const held = child->useCount();
  host::Outcome const first = session->getProperty(network.get(), "GeoReference");
  host::Outcome const second = session->getProperty(network.get(), "GeoReference");
  ASSERT_EQ(first.errorId(), "ok");
  ASSERT_EQ(second.errorId(), "ok");
  EXPECT_EQ(host::elementOf(first.out()), child.impl());
  EXPECT_EQ(host::elementOf(second.out()), child.impl());
  EXPECT_EQ(child->useCount(), held + 1);
  EXPECT_TRUE(session->release(first.out()).ok());
  EXPECT_TRUE(session->release(second.out()).ok());
  // Two releases give back a single reference, from held + 1 to held, matching the single one that
  // two reads took.
  EXPECT_EQ(child->useCount(), held);
}

TEST_F(Frame, AManyValuedPropertyAnswersOneCollectionObject) {
  from_veltra const network = make(kNetwork);
  rn::RoadNetwork const element = elementOf<rn::RoadNetwork>(network.get());
  std::uint32_t const held = element->useCount();
  host::Outcome const first = session->getProperty(network.get(), "Roads");
  host::Outcome const second = session->getProperty(network.get(), "Roads");
  ASSERT_EQ(first.errorId(), "ok");
  EXPECT_EQ(host::className(first.out()), "tq.kelv.Map");
  EXPECT_EQ(host::elementOf(first.out()), host::elementOf(second.out()));
  // The reads together add one reference to the network, not two.
  EXPECT_EQ(element->useCount(), held + 1);
  // Each read is a handle: the binding lasts until both are released.
  ASSERT_TRUE(session->release(first.out()).ok());
  EXPECT_EQ(element->useCount(), held + 1);
  ASSERT_TRUE(session->release(second.out()).ok());
  EXPECT_EQ(element->useCount(), held);
}

// An enumeration property set from anything but an object of its class stores 0.
TEST_F(Frame, AnEnumerationPropertyTakesOnlyItsOwnObjects) {
  from_veltra const network = make(kNetwork);
  // The property is fetched so that its set can be called directly, past the session's own
  // handling of the value. This way a plain number gets as far as the adapter.
  vobj::KLSPropInfo* property =
      vobj::KLSClass::getClass(makeInterned(kNetwork))->findProperty("AxesOrientation");
  vobj::KLSInterfacePtr const object = qbGetArrayElement(network.get(), 0);
  rn::RoadNetwork const element = elementOf<rn::RoadNetwork>(network.get());
  from_veltra const two = host::i32({2});
  from_veltra const value(qbCreateBuiltinBasedArrayFromUnderlyingArray(
      makeInterned("driving.roadnetwork.AxesOrientationType"), two.get()));
  // 2 is stored first so that the 0 expected later can only come from the second set and not from
  // a value that was never changed.
  property->set(object.get(), vi::wordOf(value.get()));
  EXPECT_EQ(static_cast<int>(element->getAxesOrientation()), 2);
  // This is the same number 2, but as a double and not as an object of the enumeration class. The
  // adapter goes by the class and stores 0 without an error.
  from_veltra const number = host::num({2});
  property->set(object.get(), vi::wordOf(number.get()));
  EXPECT_EQ(static_cast<int>(element->getAxesOrientation()), 0);
  host::Outcome const got = session->getProperty(network.get(), "AxesOrientation");
  ASSERT_EQ(got.errorId(), "ok");
  EXPECT_EQ(host::className(got.out()), "driving.roadnetwork.AxesOrientationType");
  EXPECT_EQ(host::int32s(got.out()), std::vector<std::int32_t>{0});
}

// --- Conversions by type spec

TEST_F(Frame, NumberVectorsTravelInStorageOrder) {
  from_veltra const square(vxCreateNumericMatrix(2, 2, vxDOUBLE_CLASS, vxREAL));
  // The cells are filled through the data pointer, so 1, 2, 3, 4 is their order in memory, and the
  // vector must come out in that order whatever the matrix shape.
  auto* data = static_cast<double*>(vxGetData(square.get()));
  for (int i = 0; i < 4; ++i) {
    data[i] = i + 1;
  }
  EXPECT_EQ(vi::spec::DoubleVector::in(vi::wordOf(square.get())),
            (std::vector<double>{1, 2, 3, 4}));
  // Going in, an array of 0 by 0 is an empty vector. Going out, an empty vector becomes 0 by 1, as
  // the table's last row expects.
  from_veltra const empty(vxCreateNumericMatrix(0, 0, vxUINT64_CLASS, vxREAL));
  EXPECT_TRUE(vi::spec::UInt64Vector::in(vi::wordOf(empty.get())).empty());
  struct Row {
    char const* label;
    std::function<std::uint64_t()> out;
    int classId;
    std::size_t rows;
  };
  Row const rows[] = {
      {"double",
       [] {
         return vi::spec::DoubleVector::out({1.5, 2.5, 3.5});
       },
       vxDOUBLE_CLASS, 3},
      {"uint64",
       [] {
         return vi::spec::UInt64Vector::out({4, 5});
       },
       vxUINT64_CLASS, 2},
      {"empty", [] { return vi::spec::DoubleVector::out({}); }, vxDOUBLE_CLASS, 0},
  };
  for (Row const& row : rows) {
    from_veltra const result(vi::arrayOf(row.out()));
    EXPECT_EQ(vxClassID(result.get()), row.classId) << row.label;
    // Vectors go out as columns: three doubles make an array of 3 by 1.
    EXPECT_EQ(result->dims, (std::vector<std::size_t>{row.rows, 1})) << row.label;
  }
  // The table checks only class and shape, so the values are checked here on their own.
  from_veltra const back(vi::arrayOf(vi::spec::UInt64Vector::out({4, 5})));
  EXPECT_EQ(host::u64s(back.get()), (std::vector<std::uint64_t>{4, 5}));
}

TEST_F(Frame, ScalarsTravelInTheirWord) {
  // Any word other than 0 should read as true, which 2 tests, while true is written as exactly 1.
  EXPECT_TRUE(vi::spec::LogicalScalar::in(2));
  EXPECT_FALSE(vi::spec::LogicalScalar::in(0));
  EXPECT_EQ(vi::spec::LogicalScalar::out(true), 1u);
  // -2.25 has an exact binary form, so the round trip can be compared for equality.
  EXPECT_EQ(vi::spec::DoubleScalar::in(vi::spec::DoubleScalar::out(-2.25)), -2.25);
}

// A method of a test class with one "int32 scalar" input, which no class of the package
// declares: it keeps the word it receives.
class Int32Input : public vobj::factory::VobjMethod {
 public:
  // The signature declares no output and one input, so the host has a spec to convert that input
  // by before it calls invoke.
  Int32Input() : VobjMethod("take", vobj::factory::kStatic, "") {
    setSignature(vobj::factory::impl::Invoker::createSignature("", nullptr, "int32 scalar"));
  }
  void invoke(vobj::KLSClient const*, int*, std::uint64_t*, int, std::uint64_t* ins) override {
    // The word is kept undecoded; the test decodes it later with Int32Scalar::in.
    received = ins[0];
  }
  // Static because the test gives the method object away and keeps no pointer to it. It stays
  // empty until invoke has run, so "none" in the table below means that the method was never
  // reached.
  static inline std::optional<std::uint64_t> received;
};

from_veltra logicals(std::size_t rows, std::size_t columns, bool value) {
  from_veltra a(vxCreateNumericMatrix(rows, columns, vxLOGICAL_CLASS, vxREAL));
  // With 0 rows and columns the count is 0 and nothing is written, so the same helper also makes
  // the empty input.
  std::fill_n(static_cast<bool*>(vxGetData(a.get())), rows * columns, value);
  return a;
}

// A scalar input takes exactly one value: an array of several, an empty array and a string
// object holding no text are the host's conversion error before the library is called, and
// the value held stays; one value is taken.
TEST_F(Frame, AScalarInputTakesExactlyOneValue) {
  vobj::standin::defineBuiltinClass("test.Int32Input", {})->addMethod(new Int32Input);
  from_veltra const network = make(kNetwork);
  from_veltra const nodeIds = host::u64({1, 2, 3});
  from_veltra const nodeNames(host::makeStringObject({u"a", u"b", u"c"}));
  from_veltra const positions = host::num({0, 0, 0, 1e-4, 0, 0, 2e-4, 0, 0});
  ASSERT_TRUE(
      session
          ->call("createAllNodes", {network.get(), nodeIds.get(), nodeNames.get(), positions.get()})
          .ok());
  // Roads 10 from node 1 to 2 and 11 from 2 to 3, one way each.
  from_veltra const roadIds = host::u64({10, 11});
  from_veltra const roadNames(host::makeStringObject({u"r", u"s"}));
  from_veltra const weights = host::num({1, 1});
  from_veltra const forward = host::num({1, 1});
  // Node 2 has one outgoing road, to node 3, which is where the expected answer "3;" of the
  // successors row comes from.
  from_veltra const starts = host::u64({1, 2});
  from_veltra const ends = host::u64({2, 3});
  ASSERT_TRUE(session
                  ->call("createAllRoads", {network.get(), roadIds.get(), roadNames.get(),
                                            weights.get(), forward.get(), starts.get(), ends.get()})
                  .ok());
  from_veltra const road = make("driving.roadnetwork.Road");
  from_veltra const object = make("driving.roadnetwork.Object");
  from_veltra const matching = make("driving.roadnetwork.MapMatching");
  from_veltra const manager = make("driving.roadnetwork.BackingStoreManager");
  rn::Road const roadElement = elementOf<rn::Road>(road.get());
  // The starting values 2, 77 and "old" differ from every value the rows try to set, so a refused
  // call that stored anything would be noticed.
  roadElement->setWeight(2);
  roadElement->setID(77);
  roadElement->setName(u"old");
  from_veltra const zero = host::num({0});
  auto strings = [](std::vector<std::u16string> const& texts) {
    return from_veltra(host::makeStringObject(texts));
  };
  using Apply = std::function<host::Outcome(vxArray_tag const*)>;
  // `property` is captured by value because the parameter is gone by the time the function
  // returned here is called. The road and the session are captured by reference and outlive the
  // table.
  auto setting = [&](char const* property) -> Apply {
    return [&, property](vxArray_tag const* v) {
      return session->setProperty(road.get(), property, v);
    };
  };
  // Each row gives three inputs for one scalar type, a way to pass them to the library, and a way
  // to read back the effect as text, so values of different types can go through one loop.
  struct Row {
    char const* type;
    char const* where;
    std::function<from_veltra()> one, several, none;
    Apply apply;
    // What shows the value held, given the outcome of the last call.
    std::function<std::string(host::Outcome const&)> held;
    std::string taken;
  };
  Row const rows[] = {
      {"double scalar", "Road.Weight", [] { return host::num({5}); },
       [] {
         return host::num({5, 6});
       },
       [] { return host::num({}); }, setting("Weight"),
       [&](host::Outcome const&) { return std::to_string(int(roadElement->getWeight())); }, "5"},
      {"double scalar", "Object.setPosition", [] { return host::num({5}); },
       [] {
         return host::num({5, 6});
       },
       [] { return host::num({}); },
       [&](vxArray_tag const* x) {
         // Only the first coordinate varies. The other two are valid zeros, so a refusal must be
         // due to x.
         return session->call("setPosition", {object.get(), x, zero.get(), zero.get()});
       },
       [&](host::Outcome const&) {
         return std::to_string(int(elementOf<rn::Object>(object.get())->getPositionX()));
       },
       "5"},
      {"uint64 scalar", "Road.ID", [] { return host::u64({78}); },
       [] {
         return host::u64({78, 79});
       },
       [] { return host::u64({}); }, setting("ID"),
       [&](host::Outcome const&) { return std::to_string(roadElement->getID()); }, "78"},
      {"uint64 scalar", "successors", [] { return host::u64({2}); },
       [] {
         return host::u64({2, 3});
       },
       [] { return host::u64({}); },
       [&](vxArray_tag const* id) {
         return session->call("successors", {network.get(), id});
       },
       [](host::Outcome const& o) {
         std::string ids;
         for (std::uint64_t id : host::u64s(o.out())) {
           ids += std::to_string(id) + ";";
         }
         return ids;
       },
       "3;"},
      {"logical scalar", "MapMatching.DoTrimming", [] { return logicals(1, 1, false); },
       [] { return logicals(1, 2, false); }, [] { return logicals(0, 0, false); },
       [&](vxArray_tag const* v) { return session->setProperty(matching.get(), "DoTrimming", v); },
       [&](host::Outcome const&) {
         return std::to_string(elementOf<rn::MapMatching>(matching.get())->getDoTrimming());
       },
       "0"},
      {"int32 scalar", "a test method", [] { return host::i32({-4}); },
       [] {
         return host::i32({-4, 5});
       },
       [] { return host::i32({}); },
       [&](vxArray_tag const* v) { return session->callStatic("test.Int32Input", "take", {v}); },
       [](host::Outcome const&) {
         // The raw word is decoded here, so the row also checks that a negative number survives
         // the trip: -4 goes in and "-4" must come out.
         return Int32Input::received
                    ? std::to_string(vi::spec::Int32Scalar::in(*Int32Input::received))
                    : "none";
       },
       "-4"},
      {"VobjFactoryString scalar", "Road.Name", [&] { return strings({u"new"}); },
       [&] {
         return strings({u"new", u"newer"});
       },
       [&] { return strings({}); }, setting("Name"),
       [&](host::Outcome const&) {
         // Each UTF-16 unit is cut down to one char, which is enough for the plain ASCII names
         // this test uses.
         std::u16string const name = roadElement->getName();
         return std::string(name.begin(), name.end());
       },
       "new"},
      {"VobjFactoryString scalar", "attachAndSyncWithDataStore", [&] { return strings({u"s"}); },
       [&] {
         return strings({u"s", u"t"});
       },
       [&] { return strings({}); },
       [&](vxArray_tag const* name) {
         return session->call("attachAndSyncWithDataStore", {manager.get(), name});
       },
       [](host::Outcome const&) {
         // The effect of this call is read from the journal: the number of data sources created
         // must be unchanged after a refusal and 1 after the accepted name.
         return std::to_string(
             platform::probe::journal().count(platform::probe::Ev::DataSourceCreate));
       },
       "1"},
  };
  for (Row const& row : rows) {
    // No call has been made for this row yet, so an empty outcome is passed.
    std::string const before = row.held(host::Outcome());
    // The two refused inputs come before the accepted one. `before` is read once per row and would
    // no longer be the expected value after the accepted call had changed it.
    for (auto const& [label, value] :
         {std::pair{"several values", &row.several}, std::pair{"no value", &row.none}}) {
      SCOPED_TRACE(std::string(row.type) + ", " + row.where + ": " + label);
      from_veltra const input = (*value)();
      platform::probe::JournalScope const scope;
      host::Outcome const refused = row.apply(input.get());
      EXPECT_EQ(refused.errorId(), "host:CannotConvert");
      EXPECT_EQ(row.held(refused), before);
      // A refused input must not even begin a transaction, so the model sees nothing of the call.
      EXPECT_EQ(platform::probe::journal().count(platform::probe::Ev::TxBegin), 0u);
    }
    SCOPED_TRACE(std::string(row.type) + ", " + row.where + ": one value");
    from_veltra const input = row.one();
    platform::probe::JournalScope const scope;
    host::Outcome const taken = row.apply(input.get());
    EXPECT_EQ(taken.errorId(), "ok");
    EXPECT_EQ(row.held(taken), row.taken);
  }
  // The host's own reading of one text, which a text input calls, refuses the same.
  for (std::size_t n : {0u, 2u}) {
    from_veltra const texts = strings(std::vector<std::u16string>(n, u"t"));
    try {
      // The conversion is called directly here, without a session, so the error arrives as a
      // HostError whose kind can be compared. Reaching the next line means that nothing was
      // thrown.
      vi::spec::String::in(vi::wordOf(texts.get()));
      ADD_FAILURE() << n << " texts read as one";
    } catch (vobj::HostError const& e) {
      EXPECT_EQ(e.kind(), vobj::HostError::Kind::CannotConvert) << n << " texts";
    }
  }
}

TEST_F(Frame, AStringVectorNamesItsFirstCellThatIsNoText) {
  std::vector<from_veltra> cells;
  cells.push_back(host::str(u"a"));
  // The first cell is valid text and the second is not, so the error must carry index 1, counted
  // from 0. An error that always named the first cell would fail the test.
  cells.push_back(host::num({1}));
  from_veltra const mixed = host::cell(std::move(cells));
  try {
    vi::spec::StringVector::in(vi::wordOf(mixed.get()));
    ADD_FAILURE() << "no error";
  } catch (vobj::HostError const& e) {
    EXPECT_EQ(e.kind(), vobj::HostError::Kind::MustBeString);
    EXPECT_EQ(e.index(), 1u);
  }
}

TEST_F(Frame, AnElementVectorKeepsEachElementsClass) {
  from_veltra const geo = make(kGeo);
  from_veltra const network = make(kNetwork);
  std::vector<tq::kelv::ModelElement> const elements = {elementOf<rn::GeoReference>(geo.get()),
                                                        elementOf<rn::RoadNetwork>(network.get())};
  from_veltra const both(vi::arrayOf(vi::spec::Elements<tq::kelv::ModelElement>::out(elements)));
  // Elements go out as a row, 1 by 2, unlike the number vectors, which go out as columns.
  EXPECT_EQ(both->dims, (std::vector<std::size_t>{1, 2}));
  // The array takes the class the elements share.
  EXPECT_EQ(host::className(both.get()), "tq.kelv.ModelElement");
  std::vector<std::string> classes;
  for (std::size_t i = 0; i < 2; ++i) {
    vobj::KLSInterfacePtr const o = qbGetArrayElement(both.get(), i);
    classes.push_back(o->className().str());
    EXPECT_EQ(o->native(), host::elementOf(i == 0 ? geo.get() : network.get()));
  }
  EXPECT_EQ(classes, (std::vector<std::string>{kGeo, kNetwork}));
  // With no element to take a class from, the empty array gets the class of the template argument,
  // here Road.
  from_veltra const none(vi::arrayOf(vi::spec::Elements<rn::Road>::out({})));
  EXPECT_EQ(vxGetElementCount(none.get()), 0u);
  EXPECT_EQ(host::className(none.get()), "driving.roadnetwork.Road");
}

// Elements that reach the host for the first time are bound each under its own class, also
// when the class changes from one element to the next and back.
TEST_F(Frame, AnElementVectorBindsNewElementsUnderTheirOwnClasses) {
  tq::kelv::Model const m(modelImpl());
  // The first and third elements share a class and the second differs, so a class kept from the
  // previous element would be wrong twice.
  std::vector<tq::kelv::ModelElement> const elements = {
      rn::GeoReference::create(m, boost::uuids::nil_uuid()),
      rn::RoadNetwork::create(m, boost::uuids::nil_uuid()),
      rn::GeoReference::create(m, boost::uuids::nil_uuid())};
  // Counted after the elements are made, so the rise of three comes from the conversion alone.
  std::size_t const bindings = host::bindings();
  from_veltra const all(vi::arrayOf(vi::spec::Elements<tq::kelv::ModelElement>::out(elements)));
  EXPECT_EQ(host::bindings(), bindings + elements.size());
  std::vector<std::string> classes;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    vobj::KLSInterfacePtr const o = qbGetArrayElement(all.get(), i);
    classes.push_back(o->className().str());
    EXPECT_EQ(o->native(), elements[i].impl());
  }
  EXPECT_EQ(classes, (std::vector<std::string>{kGeo, kNetwork, kGeo}));
}

// For each fault point the nth passage fails, with n growing from 1, until a call gets through
// because it passes the point fewer than n times. If a call passes a point twice, n = 1 and n = 2
// fail and are checked, and n = 3 succeeds and moves on to the next point.
void sweepCreateInto(Frame& frame, HostSession& session, bool inTransaction) {
  from_veltra const network = frame.make(kNetwork);
  rn::RoadNetwork const owner = Frame::elementOf<rn::RoadNetwork>(network.get());
  rn::GeoReference const old =
      rn::GeoReference::create(owner->getModel(), boost::uuids::nil_uuid());
  // The network gets a real child first, so a failure that merely cleared the property would be
  // told apart from one that put the old child back.
  owner->setGeoReference(old);
  using platform::probe::Point;
  int failures = 0;
  for (Point const point :
       {Point::EnterModel, Point::NotifyCreated, Point::Modifying, Point::SetContainedByThis,
        Point::BasicSetContainer, Point::NotifyModifying, Point::TxCommit}) {
    for (int nth = 1;; ++nth) {
      // Counted anew in each round, since a call that succeeded at an earlier point may have
      // changed the number of elements.
      std::size_t const before = frame.countOf(rn::GeoReference::metaClass());
      std::optional<tq::kelv::Transaction> outer;
      if (inTransaction) {
        // The outer transaction begins before the fault is set, so its own start cannot use up the
        // fault meant for the call.
        outer.emplace(owner->getModel()->beginTransaction(false));
      }
      host::Outcome made;
      {
        // The fault ends with this block. The checks and the steps that restore the network run
        // without it, and the nth passage is counted for this one call only.
        platform::probe::ScopedFault const fault(point, nth);
        made = session.call("createIntoGeoReference", {network.get()});
      }
      // The next point needs `old` in place again. Inside a transaction this relies on ending the
      // outer one without a commit; otherwise the child is set back by hand.
      if (made.ok()) {
        if (outer) {
          outer.reset();
        } else {
          owner->setGeoReference(old);
        }
        break;
      }
      ++failures;
      std::string const at = std::string(platform::probe::name(point)) + " #" +
                             std::to_string(nth) + (inTransaction ? " in a transaction" : "");
      EXPECT_EQ(made.errorId(), "std:injected fault") << at;
      EXPECT_EQ(frame.countOf(rn::GeoReference::metaClass()), before) << at;
      EXPECT_EQ(owner->getGeoReference(), old) << at;
      // The outer transaction ends only after the checks, so what they saw is the work of the
      // failed call and not of this rollback.
      outer.reset();
    }
  }
  // If no fault had ever fired, every first call would succeed and none of the checks in the loop
  // would run. The total is over all points, so it does not show that each of them was reached.
  EXPECT_GT(failures, 0);
}

}  // namespace
