// Framework values as the library types them: the checks of every family, unboxing and
// boxing, the payload functions and the splitting of sequence and set values.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/optional/optional_io.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <platform/probe/journal.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/meta/enumerations.hpp>
#include <roadnetwork/meta/meta_package_zorvani.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <set>
#include <string>
#include <tq/kelv/services/hashers.hpp>
#include <typeinfo>
#include <vector>

#include "allocation_probe.hpp"
#include "test_types.hpp"

// An enumeration whose qualified name several distinct test types answer to.
enum class Twin : std::int32_t { One = 1 };

template <>
struct roadnetwork::runtime::EnumInfo<Twin> {
  static constexpr std::u16string_view qualifiedName = u"test.Twin";
};

namespace {

using namespace rntest;
using kelv::ModelElement;
using kelv::Value;
using kelv::VALUE_NONE;
using kelv::VALUE_SEQUENCE;
using kelv::VALUE_SET;
using kelv::VALUE_SINGLE;
using kelv::ValueFlags;
using resource_core::MessageArgument;

// The exception class thrown for a message tag, spelled out so that a catch clause can name it.
template <class Tag>
using ErrorOf = foundation::core::except::Exception<Tag, std::exception, void>;
using Incompatible = ErrorOf<tqk::messages::CannotCastIncompatibleTypes>;

// A compatibility check with its target type erased, so that checks against different C++ types
// fit in one table. A plain function pointer is enough because the lambda made by as() captures
// nothing.
struct Check {
  char const* target;
  void (*run)(Value const&);
};

template <class T>
Check as(char const* target) {
  // T is fixed by the template argument, not by a capture; a capturing lambda would not convert to
  // the function pointer in Check.
  return {target, [](Value const& value) { value.checkCompatible<T>(); }};
}

// A value with this meta and no payload: the checks read the meta only.
Value valueOf(meta::Type const& type, ValueFlags flags, bool managed) {
  // Sets no payload functions either, so a value made here is fit for checks and for reads that
  // accept a missing payload, but its own extractor or hasher must not be called.
  Value value;
  value.meta.type = type;
  value.meta.flags = flags;
  value.meta.managed = managed;
  return value;
}

// The argument of the incompatibility that `run` raises; an empty optional when it passes.
std::optional<std::vector<MessageArgument>> refusal(std::function<void()> const& run) {
  // Only the incompatibility error is turned into a result. Any other exception leaves this
  // function and fails the test, so it cannot pass for a refusal.
  try {
    run();
  } catch (Incompatible const& error) {
    // The arguments are copied into the result here, as the error object may be gone once the
    // handler ends.
    return error.GetBaseMsgIDObj().arguments;
  }
  return std::nullopt;
}

// The argument list expected of a refusal: exactly one argument, the qualified name of a type.
std::vector<MessageArgument> named(std::u16string name) {
  return {MessageArgument(std::move(name))};
}

// Names for the bool column of the tables, so that a row shows which ownership it tries.
constexpr bool managed = true;
constexpr bool unmanaged = false;
// A null name marks a row whose check must pass. The loop compares the pointer, not the text, so a
// row that expects a refusal needs a real name.
constexpr char16_t const* passes = nullptr;

// Each row gives a value's type, flags and managed state, the C++ type it is checked against, and
// the type name the refusal must carry. That name belongs to the value: a Colour checked as Shape
// is refused as "test.Colour", not as "test.Shape".
TEST(ValueChecks, EachFamilyAcceptsItsTypeAndFlagsAndNamesTheValuesOwnTypeOtherwise) {
  TestTypes& t = types();
  struct Row {
    char const* value;
    meta::Type type;
    ValueFlags flags;
    bool managed;
    Check check;
    char16_t const* refusedAs;
  };
  // The rows vary one condition at a time around an accepted one. Single values are accepted here
  // when managed, sequences and sets when unmanaged. VALUE_NONE passes for optional enumerations
  // and for element handles, but not for double or a plain enumeration. Subclasses pass where the
  // superclass is asked for, and not the other way round.
  Row const rows[] = {
      {"Real", t.real, VALUE_SINGLE, managed, as<double>("double"), passes},
      {"Real without value", t.real, VALUE_NONE, managed, as<double>("double"), u"Real"},
      {"Real sequence", t.real, VALUE_SEQUENCE, unmanaged, as<double>("double"), u"Real"},
      {"Real", t.real, VALUE_SINGLE, managed, as<unsigned long>("unsigned long"), u"Real"},
      {"Real", t.real, VALUE_SINGLE, managed, as<bool>("bool"), u"Real"},
      {"UInteger64", t.uinteger64, VALUE_SINGLE, managed, as<unsigned long>("unsigned long"),
       passes},
      {"enumeration", t.colour, VALUE_SINGLE, managed, as<unsigned long>("unsigned long"), passes},
      {"enumeration", t.colour, VALUE_SINGLE, managed, as<double>("double"), u"test.Colour"},
      {"String", t.string, VALUE_SINGLE, managed, as<std::u16string>("u16string"), passes},
      {"UInteger64", t.uinteger64, VALUE_SINGLE, managed, as<std::u16string>("u16string"),
       u"UInteger64"},
      {"Boolean", t.boolean, VALUE_SINGLE, managed, as<bool>("bool"), passes},

      {"Colour", t.colour, VALUE_SINGLE, managed, as<Colour>("Colour"), passes},
      {"Colour", t.colour, VALUE_SINGLE, managed, as<Shape>("Shape"), u"test.Colour"},
      {"Colour without value", t.colour, VALUE_NONE, managed, as<Colour>("Colour"), u"test.Colour"},
      {"UInteger64", t.uinteger64, VALUE_SINGLE, managed, as<Colour>("Colour"), u"UInteger64"},

      {"Colour without value", t.colour, VALUE_NONE, managed,
       as<kelv::optional<Colour>>("optional Colour"), passes},
      {"Colour", t.colour, VALUE_SINGLE, managed, as<kelv::optional<Colour>>("optional Colour"),
       passes},
      {"Colour sequence", t.colour, VALUE_SEQUENCE, unmanaged,
       as<kelv::optional<Colour>>("optional Colour"), u"test.Colour"},
      {"Shape", t.shape, VALUE_SINGLE, managed, as<kelv::optional<Colour>>("optional Colour"),
       u"test.Shape"},

      {"Node", t.node, VALUE_SINGLE, managed, as<Node>("Node"), passes},
      {"Node without value", t.node, VALUE_NONE, managed, as<Node>("Node"), passes},
      {"Node sequence", t.node, VALUE_SEQUENCE, unmanaged, as<Node>("Node"), u"test.Node"},
      {"SolidMarking", t.solidMarking, VALUE_SINGLE, managed, as<Marking>("Marking"), passes},
      {"Marking", t.marking, VALUE_SINGLE, managed, as<SolidMarking>("SolidMarking"),
       u"test.Marking"},
      {"Road", t.road, VALUE_SINGLE, managed, as<Node>("Node"), u"test.Road"},
      {"Node", t.node, VALUE_SINGLE, managed, as<ModelElement>("ModelElement"), passes},
      {"Real", t.real, VALUE_SINGLE, managed, as<Node>("Node"), u"Real"},
      {"Colour", t.colour, VALUE_SINGLE, managed, as<ModelElement>("ModelElement"), u"test.Colour"},

      {"UInteger64 sequence", t.uinteger64, VALUE_SEQUENCE, unmanaged,
       as<std::vector<unsigned long>>("ids"), passes},
      {"managed UInteger64 sequence", t.uinteger64, VALUE_SEQUENCE, managed,
       as<std::vector<unsigned long>>("ids"), u"UInteger64"},
      {"UInteger64", t.uinteger64, VALUE_SINGLE, unmanaged, as<std::vector<unsigned long>>("ids"),
       u"UInteger64"},
      // An enumeration is not class-like, so its sequence is no identifier sequence.
      {"Colour sequence", t.colour, VALUE_SEQUENCE, unmanaged,
       as<std::vector<unsigned long>>("ids"), u"test.Colour"},
      {"Real sequence", t.real, VALUE_SEQUENCE, unmanaged, as<std::vector<double>>("reals"),
       passes},
      {"UInteger64 sequence", t.uinteger64, VALUE_SEQUENCE, unmanaged,
       as<std::vector<double>>("reals"), u"UInteger64"},
      {"String sequence", t.string, VALUE_SEQUENCE, unmanaged,
       as<std::vector<std::u16string>>("names"), passes},
      {"Colour sequence", t.colour, VALUE_SEQUENCE, unmanaged, as<std::vector<Colour>>("colours"),
       passes},
      {"Shape sequence", t.shape, VALUE_SEQUENCE, unmanaged, as<std::vector<Colour>>("colours"),
       u"test.Shape"},
      {"Node sequence", t.node, VALUE_SEQUENCE, unmanaged, as<std::vector<Node>>("nodes"), passes},
      {"SolidMarking sequence", t.solidMarking, VALUE_SEQUENCE, unmanaged,
       as<std::vector<Marking>>("markings"), passes},
      {"Road sequence", t.road, VALUE_SEQUENCE, unmanaged, as<std::vector<Node>>("nodes"),
       u"test.Road"},
      {"Real sequence", t.real, VALUE_SEQUENCE, unmanaged, as<std::vector<Node>>("nodes"), u"Real"},

      {"Colour set", t.colour, VALUE_SET, unmanaged, as<std::set<Colour>>("colour set"), passes},
      {"managed Colour set", t.colour, VALUE_SET, managed, as<std::set<Colour>>("colour set"),
       u"test.Colour"},
      {"Colour sequence", t.colour, VALUE_SEQUENCE, unmanaged, as<std::set<Colour>>("colour set"),
       u"test.Colour"},
      {"Shape set", t.shape, VALUE_SET, unmanaged, as<std::set<Colour>>("colour set"),
       u"test.Shape"},
      {"Node set", t.node, VALUE_SET, unmanaged, as<std::set<Colour>>("colour set"), u"test.Node"},
  };
  for (Row const& row : rows) {
    // The table mixes many types in one loop, so a failure needs the row's description to be
    // traceable.
    SCOPED_TRACE(std::string(row.value) + " checked as " + row.check.target);
    Value const value = valueOf(row.type, row.flags, row.managed);
    auto const refused = refusal([&] { row.check.run(value); });
    if (row.refusedAs == passes) {
      EXPECT_FALSE(refused) << "refused";
    } else {
      // A fatal assertion, because the next line dereferences the optional.
      ASSERT_TRUE(refused) << "passed";
      EXPECT_EQ(*refused, named(row.refusedAs));
    }
    // Guards against a check that adjusts the flags of the value it looks at, which would let a
    // later check of the same value give another answer.
    EXPECT_EQ(value.meta.flags, row.flags) << "a check changes nothing";
  }
}

// The check of every enumeration form of T against a value of its type and flags.
template <class T>
std::vector<std::pair<Check, ValueFlags>> enumerationForms() {
  // Each form is paired with the flags it accepts, so callers can build a matching value and be
  // sure that a refusal comes from the type alone. The optional form uses VALUE_SINGLE, though it
  // would take VALUE_NONE as well.
  return {{as<T>("single"), VALUE_SINGLE},
          {as<kelv::optional<T>>("optional"), VALUE_SINGLE},
          {as<std::vector<T>>("sequence"), VALUE_SEQUENCE},
          {as<std::set<T>>("set"), VALUE_SET}};
}

// Three type objects answer to the name "test.Twin", but only the one the registry now returns may
// pass. Comparing names alone would accept all three; the earlier type and the namesake are there
// to catch that.
TEST(ValueChecks, AnEnumerationIsRecognisedByTheIdentityOfItsRegisteredType) {
  auto& registry = meta::MetaRegistry::getInstance();
  platform::probe::TestMetaPackage const doubles;
  // Registered under "test.Twin", then replaced there by the next one.
  meta::Enum const earlier = doubles.makeEnum("test.Twin", {{u"One", 1}});
  // Registering the same name again makes this the type that lookups return, while earlier stays
  // alive through its handle.
  meta::Enum const registered = doubles.makeEnum("test.Twin", {{u"One", 1}});
  // Never registered, but qualified as "test.Twin" by its package (held here: a type's link
  // to its package does not count).
  meta::Package package;
  // Declared outside the block so that the handle outlives the lock and can be used in the loop
  // below.
  meta::Enum namesake;
  {
    // The registry is locked before it is thawed, and both objects last to the end of the block.
    // They are destroyed in reverse order, so thawed goes while the lock is still held.
    auto const lock = registry.lock();
    auto const thawed = registry.getFreezer().thaw();
    package = doubles.createPackage(u"test", u"urn:test");
    // createEnum, unlike makeEnum above, gets only the simple name; the qualified name comes from
    // the owning package set on the next line.
    namesake = doubles.createEnum(u"Twin", "00000000-0000-0000-0000-000000000000");
    namesake->setOwningPackage(package);
    // Without an equal qualified name the namesake would be refused for its name, and the loop
    // would show nothing about identity.
    ASSERT_EQ(namesake->getQualifiedName(), u"test.Twin");
  }
  // Confirms that making the namesake did not displace the registered type, on which the accepted
  // case below depends.
  ASSERT_TRUE(registry.getType(u"test.Twin") == registered);
  // Named, not bound: clang 14 cannot capture a structured binding in a lambda.
  for (auto const& form : enumerationForms<Twin>()) {
    Check const& check = form.first;
    ValueFlags const flags = form.second;
    SCOPED_TRACE(check.target);
    // Single values must be managed and containers unmanaged; with the wrong state the check would
    // refuse even the registered type.
    bool const isManaged = flags == VALUE_SINGLE;
    EXPECT_FALSE(refusal([&] { check.run(valueOf(registered, flags, isManaged)); }));
    EXPECT_TRUE(refusal([&] { check.run(valueOf(earlier, flags, isManaged)); }))
        << "the type registered before passed";
    // A check that passes gives an empty optional, which is unequal to any argument list, so this
    // one comparison covers both the refusal and the name it carries.
    EXPECT_EQ(refusal([&] { check.run(valueOf(namesake, flags, isManaged)); }), named(u"test.Twin"))
        << "a type of the same qualified name passed";
  }
}

// Repeats the identity checks with enumerations of the real meta package in place of the test
// doubles: LaneType is accepted in all four forms, and a Colour value is refused in each.
TEST(ValueChecks, ThePackagesEnumerationsAreFoundByTheirQualifiedNames) {
  using driving::roadnetwork::DirectionOfTravel;
  using driving::roadnetwork::LaneType;
  auto const& table = driving::roadnetwork::MetaPackageZorvani::getInstance();
  meta::Type const laneType = meta::Type::of(table.slot(318));
  // The type held in the slot and the one in the named member must be the same object, as the
  // checks below use the slot's type for LaneType.
  ASSERT_TRUE(laneType == meta::Type(table.e_LaneType));
  // Named, not bound: clang 14 cannot capture a structured binding in a lambda.
  for (auto const& form : enumerationForms<LaneType>()) {
    Check const& check = form.first;
    ValueFlags const flags = form.second;
    SCOPED_TRACE(check.target);
    bool const isManaged = flags == VALUE_SINGLE;
    EXPECT_FALSE(refusal([&] { check.run(valueOf(laneType, flags, isManaged)); }));
    EXPECT_EQ(refusal([&] { check.run(valueOf(types().colour, flags, isManaged)); }),
              named(u"test.Colour"));
  }
  // Both are enumerations of the same package, so neither the kind of type nor the package can
  // decide: the refusal has to come from the particular enumeration.
  EXPECT_EQ(refusal([&] {
              valueOf(laneType, VALUE_SINGLE, managed).checkCompatible<DirectionOfTravel>();
            }),
            named(u"driving.roadnetwork.LaneType"));

  // Boxed as an unsigned long under the enumeration's type, so the same value reads back as
  // LaneType::Bus and as the number 8.
  Value const bus =
      single<unsigned long>(laneType, roadnetwork::runtime::detail::enumPayload(LaneType::Bus));
  EXPECT_EQ(bus.getValue<LaneType>(), LaneType::Bus);
  EXPECT_EQ(bus.getValue<unsigned long>(), 8u);
}

// Counts the recorded registry lookups of one type name. Both kinds of event count, so the result
// does not depend on which of the two lookup functions was called.
long typeLookups(std::string const& name) {
  auto const events = platform::probe::journal().events();
  return std::count_if(events.begin(), events.end(), [&](platform::probe::Event const& e) {
    return (e.kind == platform::probe::Ev::RegistryGetType ||
            e.kind == platform::probe::Ev::RegistryGetPrimitive) &&
           e.text == name;
  });
}

TEST(ValueChecks, EnumerationTypesAreLookedUpOnEveryCheckAndStandardTypesAtMostOnce) {
  // The first call of types() makes lookups of its own. It and the two values come before the
  // journal scope, which leaves just the four checks to be counted.
  TestTypes& t = types();
  Value const colour = valueOf(t.colour, VALUE_SINGLE, managed);
  Value const real = valueOf(t.real, VALUE_SINGLE, managed);
  platform::probe::JournalScope const scope;
  colour.checkCompatible<Colour>();
  colour.checkCompatible<Colour>();
  real.checkCompatible<double>();
  real.checkCompatible<double>();
  // Two checks, two lookups. A cached enumeration type would go stale when another type is
  // registered under the same name, as happens with "test.Twin" above.
  EXPECT_EQ(typeLookups("test.Colour"), 2);
  // An upper bound, because the result depends on what ran before: 0 if an earlier test in this
  // process already needed the type, 1 if this test is the first.
  EXPECT_LE(typeLookups("Real"), 1);
}

// A value may have a valid type and flags but null data. Reading it must then yield the zero of
// the C++ type: empty text, 0, false, a null handle, an unset optional or an empty vector.
TEST(Unboxing, ValuesWithoutPayloadReadAsZero) {
  TestTypes& t = types();
  EXPECT_EQ(empty(t.string).getValue<std::u16string>(), u"");
  EXPECT_EQ(empty(t.uinteger64).getValue<unsigned long>(), 0u);
  EXPECT_EQ(empty(t.real).getValue<double>(), 0.0);
  EXPECT_EQ(empty(t.boolean).getValue<bool>(), false);
  // Colour has no enumerator for 0, so the result is a valid value of the underlying type that
  // matches none of the names.
  EXPECT_EQ(empty(t.colour).getValue<Colour>(), Colour{0});
  EXPECT_EQ(empty(t.node).getValue<Node>().impl(), nullptr);
  // The flags are VALUE_NONE here, which the optional form accepts; the plain Colour form would
  // refuse them.
  EXPECT_EQ(valueOf(t.colour, VALUE_NONE, managed).getValue<kelv::optional<Colour>>(), boost::none);
  Value ids = valueOf(t.uinteger64, VALUE_SEQUENCE, unmanaged);
  EXPECT_EQ(ids.getValue<std::vector<unsigned long>>(), std::vector<unsigned long>{});
}

TEST(Unboxing, AnEnumerationValueReadsSignExtendedAsAnIdentifierAndAsItsLowBits) {
  Value const below = colourValue(Colour::Below);
  // -5 widened to 64 bits with its sign is 0xFFFFFFFFFFFFFFFB. Its low 32 bits are 0xFFFFFFFB,
  // which is -5 again as a signed 32-bit integer, so the reads as Colour get back the enumerator.
  EXPECT_EQ(below.getValue<unsigned long>(), 0xFFFFFFFFFFFFFFFBul);
  EXPECT_EQ(below.getValue<Colour>(), Colour::Below);
  EXPECT_EQ(below.getValue<kelv::optional<Colour>>(), kelv::optional<Colour>(Colour::Below));
  // Reading checks the type first, so the number is not reinterpreted as an enumerator of another
  // enumeration.
  EXPECT_THROW(below.getValue<Shape>(), Incompatible);
}

// Boxing takes the type from the property but does not keep the property itself, and it is checked
// like a read: a bool does not fit a Real property.
TEST(Boxing, PrimitivePropertyValuesTakeThePropertysTypeAndRefuseAnother) {
  TestTypes& t = types();
  Value const real = Value::createPrimitiveValue<double>(t.realValue, 2.5);
  EXPECT_EQ(real.meta.type, t.real);
  EXPECT_EQ(real.meta.flags, VALUE_SINGLE);
  EXPECT_TRUE(real.meta.managed);
  EXPECT_FALSE(real.meta.property);
  // A single value has nothing to split, so it carries no extractor, unlike the containers built
  // by containerValue.
  EXPECT_EQ(real.extractor, nullptr);
  // Compares function addresses, which shows that the payload functions are those for double.
  EXPECT_EQ(real.hasher, &Value::genericHasher<double>);
  EXPECT_EQ(real.getValue<double>(), 2.5);
  EXPECT_TRUE(Value::createPrimitiveValue<bool>(t.flagValue, true).getValue<bool>());

  // The baseline has to be taken right before the refused call, after the objects made above have
  // settled.
  long const live = liveAllocations();
  bool refused = false;
  try {
    Value::createPrimitiveValue<bool>(t.realValue, true);
  } catch (Incompatible const& error) {
    // Only a bool leaves the handler. The exception and its arguments are released at the end of
    // it, so they do not count as live when the totals are compared.
    refused = error.GetBaseMsgIDObj().arguments == named(u"Real");
  }
  EXPECT_EQ(liveAllocations(), live) << "the refused value leaves nothing allocated";
  EXPECT_TRUE(refused) << "refused, naming the property's type";
}

// The value's type follows the element and not the C++ handle or the property, where the element
// can tell it. A null or invalidated handle cannot, and then the class declared by the property is
// used.
TEST(Boxing, ElementValuesTakeTheElementsOwnClassWhileItIsUsable) {
  TestTypes& t = types();
  kelv::Model const model = kelv::Model::create();

  Value const none = Value::createElementValue<Node>(t.nodeValue, Node());
  EXPECT_EQ(none.meta.type, t.node) << "the declared class";
  EXPECT_EQ(none.meta.flags, VALUE_SINGLE);
  // Not the same as a value without payload: the data pointer is set and points to a handle that
  // is null. Both read back as a null handle.
  ASSERT_NE(none.data, nullptr) << "a payload holding a null handle";
  EXPECT_EQ(none.getValue<Node>().impl(), nullptr);

  SolidMarking const solid = SolidMarking::make(model);
  // Taken as a baseline instead of assuming 1, so the test depends only on the differences.
  std::uint32_t const count = solid.impl()->useCount();
  {
    Value const boxed = Value::createElementValue<SolidMarking>(t.markingValue, solid);
    // The property is declared with Marking, but the element is a SolidMarking, and the more
    // specific class wins.
    EXPECT_EQ(boxed.meta.type, t.solidMarking) << "the element's own class";
    // The boxed payload holds a handle of its own, which adds one reference. It is released with
    // the value at the end of the block.
    EXPECT_EQ(solid.impl()->useCount(), count + 1);
    EXPECT_EQ(boxed.getValue<Marking>().impl(), solid.impl()) << "read through the superclass";
  }
  EXPECT_EQ(solid.impl()->useCount(), count);

  Node const stale = Node::make(model);
  platform::probe::invalidate(stale);
  EXPECT_EQ(Value::createElementValue<Node>(t.nodeValue, stale).meta.type, t.node);
}

// The rules that the payload functions share for null pointers, tried for one payload type. The
// sample stands for any non-null payload; its content does not matter.
template <class T>
void expectNullPayloadRules(T const& sample) {
  SCOPED_TRACE(typeid(T).name());
  EXPECT_TRUE(Value::genericComparator<T>(nullptr, nullptr));
  EXPECT_FALSE(Value::genericComparator<T>(&sample, nullptr));
  EXPECT_FALSE(Value::genericComparator<T>(nullptr, &sample));
  EXPECT_EQ(Value::genericHasher<T>(nullptr), 0u);
  EXPECT_EQ(Value::genericCloner<T>(nullptr), nullptr);
  // There is no result to compare: the call passes by returning.
  Value::genericDeleter<T>(nullptr);
}

// One sample for each family of payload: primitives, text, element handles, and sequences and sets
// of them. A null payload is not an empty one, so two nulls are equal but a null and a sample are
// not.
TEST(PayloadFunctions, NullPayloadsAreEqualOnlyToEachOtherAndHashToZero) {
  kelv::Model const model = kelv::Model::create();
  Node const node = Node::make(model);
  expectNullPayloadRules(1.5);
  expectNullPayloadRules(7ul);
  expectNullPayloadRules(true);
  expectNullPayloadRules(std::u16string(u"name"));
  expectNullPayloadRules(node);
  expectNullPayloadRules(std::vector<unsigned long>{1});
  expectNullPayloadRules(std::vector<double>{1.5});
  expectNullPayloadRules(std::vector<Colour>{Colour::Red});
  expectNullPayloadRules(std::set<Colour>{Colour::Red});
  expectNullPayloadRules(std::vector<Node>{node});
}

template <class T>
bool same(T const& a, T const& b) {
  // The functions take payloads by address. As the parameters are references, same(x, x) passes
  // the same address twice, which the NaN cases below rely on.
  return Value::genericComparator<T>(&a, &b);
}

template <class T>
std::uint64_t hashOf(T const& payload) {
  return Value::genericHasher<T>(&payload);
}

// Equal payloads must hash alike. The two zeros compare equal but differ in their sign bit, so
// hashing their bytes would break that rule; they are mapped to 0 instead. NaN equals nothing, so
// its hash is free of this constraint.
TEST(PayloadFunctions, NanEqualsNothingAndSignedZerosAreEqualAndHashToZero) {
  double const nan = std::numeric_limits<double>::quiet_NaN();
  // Both arguments have the same address here, so a comparator that took a shortcut for identical
  // pointers would fail.
  EXPECT_FALSE(same(nan, nan)) << "not even the same payload";
  EXPECT_FALSE(same(nan, 1.0));
  EXPECT_TRUE(same(0.0, -0.0));
  EXPECT_TRUE(same(2.5, 2.5));
  EXPECT_EQ(hashOf(0.0), 0u);
  EXPECT_EQ(hashOf(-0.0), 0u);
  EXPECT_EQ(hashOf(2.5), std::hash<double>{}(2.5));
  EXPECT_EQ(hashOf(nan), std::hash<double>{}(nan)) << "a NaN is hashed by its bytes";

  // The NaN rule holds inside containers too: a sequence that contains one is not equal even to
  // itself.
  std::vector<double> const withNan{1.0, nan};
  EXPECT_FALSE(same(withNan, withNan));
  EXPECT_TRUE(same(std::vector<double>{0.0}, std::vector<double>{-0.0}));
  // The folding uses the element hashes, so the equal zeros have to give equal hashes in a
  // sequence as well.
  EXPECT_EQ(hashOf(std::vector<double>{0.0}), hashOf(std::vector<double>{-0.0}));
}

// The hash of a container is built from its element hashes one after another, starting from 0.
// Containers of different C++ types therefore hash alike when their elements do, which the rows
// compare with each other and with fixed numbers.
TEST(PayloadFunctions, ContainersFoldTheirElementHashesInOrder) {
  struct Row {
    char const* payload;
    std::uint64_t hash;
    std::uint64_t expected;
  };
  // The expected hash of the elements 1, 2 in this order. Ids, colours and a colour set must all
  // reach it, as Red is 1 and Green is 2.
  std::uint64_t const oneTwo = 0x2ec71ff6f0486f3cull;
  // Folding changes the hash even for an element that hashes to 0: [0] gives 0xe6546b64, while the
  // empty sequence stays at 0. The set is written Green, Red but iterates in ascending order, so
  // it folds 1 before 2. Below is folded sign-extended, like the identifier 0xFFFFFFFFFFFFFFFB.
  // Plain integers and bools are their own hash.
  Row const rows[] = {
      {"ids [0]", hashOf(std::vector<unsigned long>{0}), 0xe6546b64ull},
      {"ids [1, 2]", hashOf(std::vector<unsigned long>{1, 2}), oneTwo},
      {"ids []", hashOf(std::vector<unsigned long>{}), 0},
      {"colours [Red, Green]", hashOf(std::vector<Colour>{Colour::Red, Colour::Green}), oneTwo},
      {"colour set {Green, Red}", hashOf(std::set<Colour>{Colour::Green, Colour::Red}), oneTwo},
      {"colours [Below]", hashOf(std::vector<Colour>{Colour::Below}),
       hashOf(std::vector<unsigned long>{0xFFFFFFFFFFFFFFFBul})},
      {"reals [0.0]", hashOf(std::vector<double>{0.0}), hashOf(std::vector<unsigned long>{0})},
      {"id 7", hashOf(7ul), 7},
      {"true", hashOf(true), 1},
      {"false", hashOf(false), 0},
      {"name", hashOf(std::u16string(u"name")), std::hash<std::u16string>{}(u"name")},
  };
  for (Row const& row : rows) {
    EXPECT_EQ(row.hash, row.expected) << row.payload;
  }
  // A fold that merely added or XORed the element hashes would give [2, 1] and [1, 2] the same
  // result.
  EXPECT_NE(hashOf(std::vector<unsigned long>{2, 1}), oneTwo) << "the order counts";
}

TEST(PayloadFunctions, ContainersCompareElementByElement) {
  EXPECT_TRUE(same(std::vector<unsigned long>{1, 2}, std::vector<unsigned long>{1, 2}));
  EXPECT_FALSE(same(std::vector<unsigned long>{1, 2}, std::vector<unsigned long>{2, 1}));
  // The first sequence is a prefix of the second, so comparing only the common elements would
  // wrongly find them equal.
  EXPECT_FALSE(same(std::vector<unsigned long>{1, 2}, std::vector<unsigned long>{1, 2, 3}));
  // Filled in opposite orders on purpose. A std::set keeps its elements sorted, so both iterate as
  // Red, Blue and the comparison in step succeeds.
  std::set<Colour> a;
  a.insert(Colour::Blue);
  a.insert(Colour::Red);
  std::set<Colour> b;
  b.insert(Colour::Red);
  b.insert(Colour::Blue);
  EXPECT_TRUE(same(a, b)) << "whatever the order of insertion";
  EXPECT_FALSE(same(a, std::set<Colour>{Colour::Red}));
}

// Two handles are equal when they point to the same element, and the hash is that of the element's
// UUID. Equal handles thus hash alike, whichever handle class they are held in.
TEST(PayloadFunctions, ElementsAreComparedAndHashedByIdentity) {
  kelv::Model const model = kelv::Model::create();
  Node const a = Node::make(model);
  Node const b = Node::make(model);
  Node const alsoA = a;
  // Copies only the base part of the handle, which still refers to the same element.
  ModelElement const asElement = a;
  EXPECT_TRUE(same(a, alsoA));
  // Neither element has any property set, so a comparison by content could not tell them apart.
  EXPECT_FALSE(same(a, b)) << "two elements with equal (no) properties";
  EXPECT_TRUE(same(Node(), Node()));
  EXPECT_FALSE(same(a, Node()));
  std::uint64_t const uuidHash =
      kelv::services::hashers::TQKHasher<uuids::uuid, void>{}(a.impl()->getUuid());
  EXPECT_EQ(hashOf(a), uuidHash);
  EXPECT_EQ(hashOf(alsoA), uuidHash);
  EXPECT_EQ(hashOf(asElement), uuidHash) << "whatever class the handle is held through";
  // A null handle has no element to take a UUID from, so its hash is fixed at 0, as for a null
  // payload.
  EXPECT_EQ(hashOf(Node()), 0u);
  EXPECT_TRUE(same(std::vector<Node>{a, b}, std::vector<Node>{alsoA, b}));
  EXPECT_FALSE(same(std::vector<Node>{a, b}, std::vector<Node>{b, a}));
}

// Checks ownership through the use counts: a clone holds references of its own, and the deleter
// gives back exactly those. A missing step would show as a count that stays too high or falls too
// low.
TEST(PayloadFunctions, CloneAndDeleteBringReferenceCountsBack) {
  kelv::Model const model = kelv::Model::create();
  Node const a = Node::make(model);
  Node const b = Node::make(model);
  std::uint32_t const countA = a.impl()->useCount();
  std::uint32_t const countB = b.impl()->useCount();

  // The caller owns the clone as an untyped pointer. It must go to the deleter of the same type,
  // as nothing else knows that there is a handle to release.
  void* const one = Value::genericCloner<Node>(&a);
  EXPECT_EQ(a.impl()->useCount(), countA + 1);
  EXPECT_TRUE(same(a, *static_cast<Node const*>(one)));
  Value::genericDeleter<Node>(one);
  EXPECT_EQ(a.impl()->useCount(), countA);

  // The element a is held twice, so the vector alone adds 2 to its count and 1 to that of b. The
  // clone doubles both, to 4 and 2, and deleting it leaves the share of the source.
  std::vector<Node> const nodes{a, b, a};
  void* const many = Value::genericCloner<std::vector<Node>>(&nodes);
  EXPECT_EQ(a.impl()->useCount(), countA + 2 + 2) << "the source and the clone";
  EXPECT_EQ(b.impl()->useCount(), countB + 1 + 1);
  Value::genericDeleter<std::vector<Node>>(many);
  EXPECT_EQ(a.impl()->useCount(), countA + 2);
  EXPECT_EQ(b.impl()->useCount(), countB + 1);

  std::vector<unsigned long> ids{1, 2, 3};
  // Gives the source spare room, so that a clone that took over its capacity would be told apart
  // from one sized for the three elements.
  ids.reserve(16);
  auto* const copy = static_cast<std::vector<unsigned long>*>(
      Value::genericCloner<std::vector<unsigned long>>(&ids));
  EXPECT_EQ(*copy, ids);
  EXPECT_EQ(copy->capacity(), 3u) << "exactly the storage the elements need";
  Value::genericDeleter<std::vector<unsigned long>>(copy);
}

// Builds by hand a complete value that owns a container. All the payload functions must be made
// for the same C as the payload, since they get it as an untyped pointer.
template <class C>
Value containerValue(meta::Type const& type, ValueFlags flags, C payload) {
  Value value;
  value.meta.type = type;
  value.meta.flags = flags;
  // The container forms are refused for managed values, so the value has to be marked before it
  // can be read as one.
  value.meta.setUnmanaged();
  // Ownership passes to the value, which releases the payload through the deleter set on the next
  // line.
  value.data = new C(std::move(payload));
  value.deleter = &Value::genericDeleter<C>;
  value.cloner = &Value::genericCloner<C>;
  value.comparator = &Value::genericComparator<C>;
  value.hasher = &Value::genericHasher<C>;
  value.extractor = &Value::typeMapperBasedExtractor<C>;
  return value;
}

// An extractor turns a container into one single value per element, in iteration order. Elements
// of an enumeration keep the enumeration type, but their payload becomes an unsigned long.
TEST(Extractor, SplitsEnumerationContainersIntoIdentifierPayloadsInOrder) {
  TestTypes& t = types();
  Value const sequence =
      containerValue(t.colour, VALUE_SEQUENCE, std::vector<Colour>{Colour::Below, Colour::Blue});
  std::vector<Value> const colours = sequence.extractor(sequence);
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0].meta.type, t.colour);
  EXPECT_EQ(colours[0].meta.flags, VALUE_SINGLE);
  // Shows the payload type directly: the hasher is the one for unsigned long, not one for Colour.
  EXPECT_EQ(colours[0].hasher, &Value::genericHasher<unsigned long>);
  EXPECT_EQ(colours[0].getValue<unsigned long>(), 0xFFFFFFFFFFFFFFFBul);
  EXPECT_EQ(colours[1].getValue<Colour>(), Colour::Blue);

  // Written Blue, Red, but the set iterates in ascending order, so the split gives Red (1) and
  // then Blue (3).
  Value const set =
      containerValue(t.colour, VALUE_SET, std::set<Colour>{Colour::Blue, Colour::Red});
  std::vector<Value> const ascending = set.extractor(set);
  ASSERT_EQ(ascending.size(), 2u);
  EXPECT_EQ(ascending[0].getValue<Colour>(), Colour::Red);
  EXPECT_EQ(ascending[1].getValue<Colour>(), Colour::Blue);

  Value const reals = containerValue(t.real, VALUE_SEQUENCE, std::vector<double>{1.5});
  std::vector<Value> const split = reals.extractor(reals);
  ASSERT_EQ(split.size(), 1u);
  EXPECT_EQ(split[0].getValue<double>(), 1.5);

  // The extractor is called directly, because valueOf leaves the value's own extractor unset. A
  // missing payload gives an empty list, not a failure.
  Value noPayload = valueOf(t.colour, VALUE_SEQUENCE, unmanaged);
  EXPECT_TRUE(Value::typeMapperBasedExtractor<std::vector<Colour>>(noPayload).empty());
}

// Within one sequence the split values may have different types: each takes the class of its
// element, and the class of the sequence is used only where a handle is null.
TEST(Extractor, SplitsElementSequencesByEachElementsOwnClass) {
  TestTypes& t = types();
  kelv::Model const model = kelv::Model::create();
  Marking const plain = Marking::make(model);
  Marking solid;
  // Marking and SolidMarking are separate handle classes that share only the ModelElement base, so
  // a SolidMarking cannot be assigned to a Marking directly. Assigning through the base makes a
  // Marking handle that refers to an element of the subclass.
  static_cast<ModelElement&>(solid) = SolidMarking::make(model);
  // Read after the temporary from make() is gone, so the count includes only what lasts.
  std::uint32_t const count = solid.impl()->useCount();
  {
    Value const markings =
        containerValue(t.marking, VALUE_SEQUENCE, std::vector<Marking>{plain, solid, Marking()});
    std::vector<Value> const split = markings.extractor(markings);
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(split[0].meta.type, t.marking);
    EXPECT_EQ(split[1].meta.type, t.solidMarking);
    EXPECT_EQ(split[2].meta.type, t.marking) << "a null handle takes the class of the sequence";
    // Although the sequence held it as a Marking, the split value has the element's own type and
    // so passes the stricter check for SolidMarking.
    EXPECT_EQ(split[1].getValue<SolidMarking>().impl(), solid.impl());
    EXPECT_EQ(split[2].getValue<Marking>().impl(), nullptr);
    // The vector's handle adds one reference and the payload of the split value another. Both are
    // gone after the block, which the last line checks.
    EXPECT_EQ(solid.impl()->useCount(), count + 2) << "the sequence and its split";
  }
  EXPECT_EQ(solid.impl()->useCount(), count);
}

}  // namespace
