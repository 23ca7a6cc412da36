// The library as a host meets it: opened with dlopen, its entry point called, its package
// initialised, its enumeration classes constructed and called, their marshalers reached
// through the framework's registry. The program links only the platform.
#include <gtest/gtest.h>

#include <foundation/core/except/except.hpp>
#include "enumeration_names.hpp"

#include <platform/probe/host.hpp>
#include <platform/probe/host_session.hpp>
#include <platform/probe/journal.hpp>
#include <string>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/value.hpp>
#include <tq/kelv/vi/marshaler.hpp>
#include <vector>
#include <vobj/classes.hpp>

namespace {

namespace host = platform::probe::host;
using host::HostSession;
using matrix::from_veltra;
using vobj::internal::makeInterned;

// The names as strings in a vector, so that they compare directly with the names gathered from the
// package. The order matters: one test expects the classes to be registered in exactly this
// sequence.
std::vector<std::string> const kEnumerations(host_names::kEnumerations.begin(),
                                             host_names::kEnumerations.end());

// Two look-ups in a row: the name gives the framework's meta type, and the type gives its
// marshaler. Each char is widened to one UTF-16 unit, which is right for ASCII names only. Null
// when no type goes by the name.
tq::kelv::vi::ValueMarshaler* marshalerOf(std::string const& name) {
  tq::kelv::meta::Type const type =
      tq::kelv::meta::MetaRegistry::getInstance().getType(std::u16string(name.begin(), name.end()));
  return type ? tq::kelv::vi::MetaMarshalerRegistry::getInstance().getPropertyMarshaler(type)
              : nullptr;
}

// A package that is not registered and one without sub-packages both count 0, so only a count
// above 0 shows that the package exists.
std::size_t subPackagesOf(char const* name) {
  vobj::KLSPackage* p = vobj::KLSPackage::getPackage(makeInterned(name));
  return p != nullptr ? p->subPackages().size() : 0;
}

// One session serves the whole suite, so what one test registers is still there for the next. The
// package is initialised on demand through initialized(). The first two tests do not call it, so
// in declaration order they see what the load and the entry point alone have set up.
class Host : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new HostSession(ROADNETWORK_PRODUCT);
    // Checked by each test: a suite whose set-up fails would otherwise show as skipped.
    entered = session->initialize().ok();
  }
  // A fatal failure here keeps gtest from running the test body, so no test works on a session
  // whose entry point failed.
  void SetUp() override { ASSERT_TRUE(entered) << "the entry point failed"; }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  // Called first by the tests that need the package's classes; calls after the first successful
  // one do nothing. On failure ASSERT_EQ returns before the flag is set, so the next test tries
  // again. ASSERT_EQ also requires the function to return void.
  static void initialized() {
    if (!packageReady) {
      ASSERT_EQ(session->initializePackage("driving.roadnetwork").errorId(), "ok");
      packageReady = true;
    }
  }
  static HostSession* session;
  static bool packageReady;
  static bool entered;
};

HostSession* Host::session = nullptr;
bool Host::packageReady = false;
bool Host::entered = false;

TEST_F(Host, TheLoadRegisteredOneMarshalerPerEnumerationUnderItsHostClassName) {
  for (std::string const& name : kEnumerations) {
    tq::kelv::vi::ValueMarshaler* m = marshalerOf(name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(std::string(m->getMarshaledClassName()), name);
  }
  // The loop finds a marshaler for each expected name but would not notice further ones; the equal
  // size rules those out.
  EXPECT_EQ(tq::kelv::vi::MetaMarshalerRegistry::getInstance().size(), kEnumerations.size());
}

TEST_F(Host, TheEntryPointRegistersThePackageUnderDrivingOnce) {
  vobj::KLSPackage* driving = vobj::KLSPackage::getPackage(makeInterned("driving"));
  ASSERT_NE(driving, nullptr);
  // Fatal on a mismatch, because the lines below read front(), which needs at least one element.
  ASSERT_EQ(driving->subPackages().size(), 1u);
  EXPECT_EQ(driving->subPackages().front()->qualifiedName(), "driving.roadnetwork");
  vobj::KLSPackageInfo* info = driving->subPackages().front()->info();
  EXPECT_STREQ(info->getName(), "roadnetwork");
  // The texts not provided are null pointers, not empty strings, hence the comparison with nullptr
  // instead of EXPECT_STREQ.
  EXPECT_EQ(info->getDescription(), nullptr);
  EXPECT_EQ(info->getHelpText(), nullptr);
  EXPECT_EQ(info->getMethodSelector(), nullptr);
  EXPECT_STREQ(driving->info()->getName(), "driving");
  // The suite's set-up has already initialised the session once. A repeat must succeed and still
  // leave one sub-package under "driving", not two.
  EXPECT_TRUE(session->initialize().ok());
  EXPECT_EQ(subPackagesOf("driving"), 1u);
}

// The classes come first (their order is the network classes' tests'); the enumerations
// last, in this order.
TEST_F(Host, InitialisingThePackageRegistersTheEnumerationsLastInOrderWithFlagTwo) {
  initialized();
  vobj::KLSPackage* p = vobj::KLSPackage::getPackage(makeInterned("driving.roadnetwork"));
  std::vector<std::string> names;
  for (auto const& entry : p->classes()) {
    names.push_back(entry.info->getFullName());
    // Checked for each entry of the package, so the classes ahead of the enumerations must carry
    // flag 2 as well.
    EXPECT_EQ(entry.flag, 2);
  }
  // Guards the iterator arithmetic below: with fewer names than enumerations, names.end() minus
  // the count would point before the start of the vector.
  ASSERT_GE(names.size(), kEnumerations.size());
  EXPECT_EQ(std::vector<std::string>(names.end() - kEnumerations.size(), names.end()),
            kEnumerations);
}

TEST_F(Host, TaperTypeDeclaresItsBaseConstructorLiteralsAndHiddenMethods) {
  initialized();
  host::ClassDecl const d = session->classDecl("driving.roadnetwork.TaperType");
  // This and the check on the number of methods are fatal because fixed indices are read after
  // them.
  ASSERT_EQ(d.superclasses.size(), 1u);
  EXPECT_EQ(d.superclassNames.front(), "int32");
  EXPECT_EQ((std::vector<int>{d.superclasses[0].a, d.superclasses[0].b, d.superclasses[0].c}),
            (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(d.literals, (std::vector<std::string>{"NONE", "LINEAR"}));
  ASSERT_EQ(d.methods.size(), 4u);
  EXPECT_EQ(d.methods[0].name, "TaperType");
  EXPECT_EQ(d.methods[0].inputs, (std::vector<std::string>{"any"}));
  EXPECT_EQ(d.methods[0].outputs, (std::vector<std::string>{"driving.roadnetwork.TaperType"}));
  struct Hidden {
    char const* name;
    char const* output;
  };
  // In the order of declaration, since the loop matches by position and not by name. The
  // constructor takes index 0, so row i is compared with methods[i + 1]: getValue with methods[1],
  // getPublicIdentifier with methods[3].
  Hidden const hidden[] = {{"getValue", "int32 scalar"},
                           {"getLiteral", "VobjFactoryString scalar"},
                           {"getPublicIdentifier", "VobjFactoryString scalar"}};
  for (std::size_t i = 0; i < std::size(hidden); ++i) {
    host::MethodDecl const& m = d.methods[i + 1];
    EXPECT_EQ(m.name, hidden[i].name);
    EXPECT_EQ(m.attributes, 0x1002u) << m.name;
    EXPECT_TRUE(m.hidden);
    EXPECT_FALSE(m.isStatic);
    EXPECT_EQ(m.outputs, (std::vector<std::string>{hidden[i].output}));
    EXPECT_EQ(m.inputs, (std::vector<std::string>{"driving.roadnetwork.TaperType"}));
  }
  // The same class seen through the framework's own registry, which answers what kind of class it
  // is; the declaration above covers its members.
  vobj::KLSClass* cls = vobj::KLSClass::getClass(makeInterned("driving.roadnetwork.TaperType"));
  EXPECT_TRUE(cls->info()->isEnumeration());
  EXPECT_FALSE(cls->info()->isHandleClass());
  EXPECT_FALSE(cls->info()->isConstructedOnLoad());
  EXPECT_STREQ(cls->info()->getName(), "TaperType");
}

TEST_F(Host, TheLiteralsHostValueIsBuiltOnceWithItsValue) {
  initialized();
  vobj::KLSClass* cls = vobj::KLSClass::getClass(makeInterned("driving.roadnetwork.TaperType"));
  // Index and value differ: the literals are NONE and LINEAR, so index 1 is LINEAR, whose value is
  // 2.
  vxArray_tag const* linear = cls->literals()[1]->getEnumValue();
  EXPECT_EQ(host::int32s(linear), std::vector<std::int32_t>{2});
  EXPECT_EQ(host::className(linear), "driving.roadnetwork.TaperType");
  // Compares pointers, not contents: a second request must return the very same array, where a
  // rebuilt one would hold an equal value at another address.
  EXPECT_EQ(cls->literals()[1]->getEnumValue(), linear);
}

// The hidden methods on constructed values, by the value the constructor was given.
TEST_F(Host, HiddenMethodsAnswerByValue) {
  initialized();
  struct Row {
    char const* cls;
    std::int32_t value;
    char16_t const* literal;
  };
  // The last two rows use values without a literal text. Construction still succeeds and getValue
  // returns the number, while both text methods return an empty string: DirectionOfTravel 6 reads
  // back as 6 and u"".
  Row const rows[] = {{"driving.roadnetwork.ObjectType", 9, u"Tree"},
                      {"driving.roadnetwork.LaneType", 3, u"Driving"},
                      {"driving.roadnetwork.DirectionOfTravel", 6, u""},
                      {"driving.roadnetwork.AxesOrientationType", 0, u""}};
  for (Row const& r : rows) {
    SCOPED_TRACE(std::string(r.cls) + " " + std::to_string(r.value));
    // The constructor is given a double, as a host's plain numbers are, and the object must hold
    // the same number as int32.
    from_veltra const given = host::num({static_cast<double>(r.value)});
    host::Outcome const made = session->construct(r.cls, {given.get()});
    ASSERT_EQ(made.errorId(), "ok");
    EXPECT_EQ(host::int32s(made.out()), std::vector<std::int32_t>{r.value});
    EXPECT_EQ(host::text(session->call("getLiteral", {made.out()}).out()), r.literal);
    EXPECT_EQ(host::text(session->call("getPublicIdentifier", {made.out()}).out()), r.literal);
    EXPECT_EQ(host::int32s(session->call("getValue", {made.out()}).out()),
              std::vector<std::int32_t>{r.value});
  }
}

TEST_F(Host, HiddenMethodsReadOnlyTheFirstValueAndZeroForOtherInputs) {
  initialized();
  // Built straight from the int32 values, without the class's constructor. Of 5, 3 and 9 only the
  // 5 counts and gives "Bicycle"; reading the second value would give "Driving".
  from_veltra const three(qbCreateBuiltinBasedArrayFromUnderlyingArray(
      makeInterned("driving.roadnetwork.LaneType"), host::i32({5, 3, 9}).get()));
  EXPECT_EQ(host::text(session->call("getLiteral", {three.get()}).out()), u"Bicycle");
  // With no first value to read, getValue answers 0 and getLiteral an empty text; neither raises
  // an error.
  from_veltra const empty = host::emptyOf("driving.roadnetwork.LaneType");
  EXPECT_EQ(host::int32s(session->call("getValue", {empty.get()}).out()),
            std::vector<std::int32_t>{0});
  EXPECT_EQ(host::text(session->call("getLiteral", {empty.get()}).out()), u"");
}

TEST_F(Host, HiddenMethodsWithoutOutputArrayCountOne) {
  initialized();
  from_veltra const v(qbCreateBuiltinBasedArrayFromUnderlyingArray(
      makeInterned("driving.roadnetwork.LaneType"), host::i32({3}).get()));
  for (char const* method : {"getValue", "getLiteral", "getPublicIdentifier"}) {
    // The false asks for a call without an output array. The method must still succeed and report
    // one output.
    host::Outcome const r = session->call(method, {v.get()}, false);
    EXPECT_EQ(r.errorId(), "ok") << method;
    EXPECT_EQ(r.outCount, 1) << method;
  }
}

TEST_F(Host, AConstructorGivenTextRaisesTheHostsError) {
  initialized();
  // "Driving" is a literal of LaneType, and the marshaler accepts that text in a later test. The
  // constructor refuses it all the same, so the two ways in must not be taken as equal.
  from_veltra const t = host::str(u"Driving");
  EXPECT_EQ(session->construct("driving.roadnetwork.LaneType", {t.get()}).errorId(),
            "host:CannotConvert");
}

// A second registration of an enumeration replaces its three conversions.
TEST_F(Host, ASecondRegistrationLeavesOneConversionPerPair) {
  initialized();
  vobj::KLSPackage* p = vobj::KLSPackage::getPackage(makeInterned("driving.roadnetwork"));
  // Runs the package's initialisation directly on its info object, past the session and the
  // fixture's flag, so that the registration really happens again. Tests that follow in the suite
  // run on the twice-registered package.
  p->info()->initializePackage(p);
  for (std::string const& name : kEnumerations) {
    // The three target types of each enumeration, for example "driving.roadnetwork.LaneType", the
    // same with " property" and with " scalar". A registration that added instead of replacing
    // would count 2 for a pair.
    for (char const* suffix : {"", " property", " scalar"}) {
      EXPECT_EQ(vobj::KLSTypeRepository::conversionCount(makeInterned("any"),
                                                         makeInterned(name + suffix)),
                1u)
          << name << suffix;
    }
  }
}

// Text naming a literal, exactly, reaches the framework as the literal's value.
TEST_F(Host, TextNamingALiteralConvertsToItsValue) {
  initialized();
  tq::kelv::vi::ValueMarshaler* m = marshalerOf("driving.roadnetwork.LaneType");
  struct Row {
    char16_t const* text;
    char const* outcome;
  };
  // The refused rows differ from the literal by case, by a leading space, and by giving the
  // value's digits instead of its name.
  Row const rows[] = {{u"Driving", "3"},
                      {u"driving", "tqk:messages:CannotCastIncompatibleTypes"},
                      {u" Driving", "tqk:messages:CannotCastIncompatibleTypes"},
                      {u"3", "tqk:messages:CannotCastIncompatibleTypes"}};
  for (Row const& r : rows) {
    from_veltra const t = host::str(r.text);
    vxArray_tag* raw = t.get();
    // Holds either the converted value or the ID of the error raised, so that one comparison
    // covers both kinds of row.
    std::string got;
    try {
      tq::kelv::Value const v = m->toValue(raw);
      // The framework's value stores the enumeration as an unsigned long, although the host's
      // arrays hold int32; reading it as another type would be wrong.
      got = std::to_string(*static_cast<unsigned long const*>(v.data));
      EXPECT_EQ(v.meta.flags, tq::kelv::VALUE_SINGLE);
    } catch (foundation::core::except::IMsgIDException const& e) {
      got = e.GetID();
    }
    EXPECT_EQ(got, r.outcome);
    std::string vector;
    try {
      vector = std::to_string(m->toValueVector(raw).size());
    } catch (foundation::core::except::IMsgIDException const& e) {
      vector = e.GetID();
    }
    // The vector conversion must agree with the single one: "Driving" gives the value 3 and a
    // vector of size 1, while "driving" gives the same error ID from both.
    EXPECT_EQ(vector, got == "3" ? "1" : got);
  }
}

TEST_F(Host, TheBaseAndTheEnumerationReadsOfObjectArrays) {
  initialized();
  tq::kelv::vi::ValueMarshaler* m = marshalerOf("driving.roadnetwork.TaperType");
  // Unsorted and with a duplicate, so that the single, set and sequence reads each give a
  // different result.
  from_veltra const three(qbCreateBuiltinBasedArrayFromUnderlyingArray(
      makeInterned("driving.roadnetwork.TaperType"), host::i32({2, 1, 2}).get()));
  vxArray_tag* raw = three.get();
  try {
    (void)m->toValue(raw);
    // Reached only when toValue does not throw; without it a missing error would go unnoticed.
    ADD_FAILURE() << "three values read as one";
  } catch (foundation::core::except::IMsgIDException const& e) {
    EXPECT_EQ(std::string(e.what()),
              "tqk:messages:CannotCastIncompatibleTypes(driving.roadnetwork.TaperType)");
  }
  tq::kelv::Value const set = m->toUnmanagedSetValue(raw);
  EXPECT_EQ(set.meta.flags, tq::kelv::VALUE_SET);
  // The set drops the duplicate and comes out in ascending order: 2, 1, 2 becomes 1, 2. The
  // sequence read below keeps all three.
  std::vector<tq::kelv::Value> const singles = set.extractor(set);
  ASSERT_EQ(singles.size(), 2u);
  EXPECT_EQ(*static_cast<unsigned long const*>(singles[0].data), 1u);
  EXPECT_EQ(*static_cast<unsigned long const*>(singles[1].data), 2u);
  EXPECT_EQ(m->toUnmanagedSequenceValue(raw).extractor(m->toUnmanagedSequenceValue(raw)).size(),
            3u);
  from_veltra const empty = host::emptyOf("driving.roadnetwork.TaperType");
  vxArray_tag* none = empty.get();
  EXPECT_EQ(m->toValue(none).meta.flags, tq::kelv::VALUE_NONE);
  // A plain double array is not an object of the enumeration. Its 3 is not taken over: the read
  // gives the value 0 and raises no error.
  from_veltra const number = host::num({3});
  vxArray_tag* three_ = number.get();
  tq::kelv::Value const zero = m->toValue(three_);
  EXPECT_EQ(*static_cast<unsigned long const*>(zero.data), 0u);
  // For a null array the type check answers false, while the vector conversion throws.
  EXPECT_FALSE(m->isCorrectType(nullptr));
  EXPECT_THROW((void)m->toValueVector(nullptr), foundation::core::except::IMsgIDException);
}

// Each value is checked: one of another type or flags anywhere in the vector is refused,
// also after values that pass.
TEST_F(Host, FromValueVectorChecksEveryValue) {
  initialized();
  tq::kelv::vi::ValueMarshaler* m = marshalerOf("driving.roadnetwork.LaneType");
  // Sets only the type and the flags, the two things the check looks at. No data is assigned,
  // which is why the passing row expects the values 0 and 0.
  auto value = [](char const* type, tq::kelv::ValueFlags flags) {
    std::string const name(type);
    tq::kelv::Value v;
    v.meta.type = tq::kelv::meta::MetaRegistry::getInstance().getType(
        std::u16string(name.begin(), name.end()));
    v.meta.flags = flags;
    return v;
  };
  char const kLane[] = "driving.roadnetwork.LaneType";
  char const kTaper[] = "driving.roadnetwork.TaperType";
  struct Row {
    std::vector<std::pair<char const*, tq::kelv::ValueFlags>> values;
    bool passes;
  };
  Row const rows[] = {
      {{{kLane, tq::kelv::VALUE_SINGLE}, {kLane, tq::kelv::VALUE_SINGLE}}, true},
      {{{kLane, tq::kelv::VALUE_SINGLE}, {kTaper, tq::kelv::VALUE_SINGLE}}, false},
      {{{kLane, tq::kelv::VALUE_SINGLE}, {kLane, tq::kelv::VALUE_SEQUENCE}}, false},
      {{{kTaper, tq::kelv::VALUE_SINGLE}, {kLane, tq::kelv::VALUE_SINGLE}}, false},
  };
  for (Row const& row : rows) {
    std::vector<tq::kelv::Value> values;
    for (auto const& [type, flags] : row.values) {
      values.push_back(value(type, flags));
    }
    std::string const label = std::string(row.values[1].first) + " second";
    if (row.passes) {
      from_veltra const out(m->fromValueVector(values));
      EXPECT_EQ(host::int32s(out.get()), (std::vector<std::int32_t>{0, 0})) << label;
    } else {
      EXPECT_THROW(from_veltra(m->fromValueVector(values)),
                   foundation::core::except::IMsgIDException)
          << label;
    }
  }
}

TEST_F(Host, AModelObjectIsMadeAndReleased) {
  // Counted against the state before the test, since the suite's session is shared. Constructing
  // the model adds one binding and releasing it takes that one away again. The package is not
  // needed here, as the class belongs to "tq.kelv".
  std::size_t const before = host::bindings();
  host::Outcome const made = session->construct("tq.kelv.Model", {});
  ASSERT_EQ(made.errorId(), "ok");
  EXPECT_NE(host::elementOf(made.out()), nullptr);
  EXPECT_EQ(host::bindings(), before + 1);
  EXPECT_TRUE(session->release(made.out()).ok());
  EXPECT_EQ(host::bindings(), before);
}

}  // namespace
