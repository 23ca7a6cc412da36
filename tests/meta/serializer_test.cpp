// The text forms of enumeration values through the serializers registered for each
// enumeration under "", "ID" and "PublicID", and the values they build.
#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <cstdint>
#include <locale>
#include <platform/probe/test_meta_package.hpp>
#include <roadnetwork/meta/enum_serializers.hpp>
#include <roadnetwork/meta/enumerations.hpp>
#include <roadnetwork/meta/meta_package_zorvani.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <set>
#include <string>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/meta/serializer.hpp>
#include <tq/kelv/model_impl.hpp>
#include <typeinfo>
#include <vector>

namespace {

namespace rn = driving::roadnetwork;
namespace meta = tq::kelv::meta;
namespace rt = roadnetwork::runtime;
using tq::kelv::Value;

using Incompatible = foundation::core::except::Exception<tqk::messages::CannotCastIncompatibleTypes,
                                                         std::exception, void>;

rn::MetaPackageZorvani const& table() {
  return rn::MetaPackageZorvani::getInstance();
}

// A missing registration is reported with its key by the non-fatal check and then thrown, because
// the function returns a reference and has nothing to refer to. The exception ends the calling
// test, which GoogleTest records as a failure, instead of letting it run on with a null pointer.
meta::PropertySerializer const& serializer(meta::Enum const& type, char const* key) {
  meta::PropertySerializer const* const found =
      meta::PropertySerializerRegistry::getInstance().getPropertySerializer(type, key);
  EXPECT_NE(found, nullptr) << "no serializer under '" << key << "'";
  if (found == nullptr) {
    throw std::logic_error("no serializer");
  }
  return *found;
}

// A single value of the enumeration type holding `value`, as the framework stores one.
Value enumValue(meta::Type const& type, std::int32_t value) {
  // Widening through a signed 64-bit integer keeps the sign of negative values. With a 64-bit
  // unsigned long, -5 is stored as 18446744073709551611, whose low 32 bits are those of -5 again,
  // so raw() gets back what was put in.
  return rt::detail::boxSingle<unsigned long>(
      type, static_cast<unsigned long>(static_cast<std::int64_t>(value)));
}

// Undoes enumValue(): the payload is read as an unsigned long, cut to its low 32 bits and taken as
// signed. A null payload counts as 0 and is not followed. Callers must pass a single enumeration
// value, since the type of the payload is assumed, not tested.
std::int32_t raw(Value const& value) {
  return value.data == nullptr ? 0
                               : static_cast<std::int32_t>(static_cast<std::uint32_t>(
                                     *static_cast<unsigned long const*>(value.data)));
}

// What parsing a text gives: "=n" for the value n, "parse failure" for Boost's failure to read
// the text as an int, "no literal" for the default-constructed error, or another error.
std::string parsed(meta::PropertySerializer const& s, std::u16string const& text,
                   meta::Type const& type) {
  try {
    Value const value = s.parseValue(text, type);
    EXPECT_EQ(value.meta.flags, tq::kelv::VALUE_SINGLE);
    EXPECT_TRUE(value.meta.type == type);
    return "=" + std::to_string(raw(value));
  } catch (boost::bad_lexical_cast const& error) {
    // A default-constructed bad_lexical_cast has typeid(void) as both its source and its target
    // type, while one thrown by lexical_cast carries the real types. That is how a text that
    // matches no literal is told from a text that is not a number.
    if (error.source_type() == typeid(void) && error.target_type() == typeid(void)) {
      return "no literal";
    }
    // The source type is std::string and not std::u16string: the text is converted before the
    // cast. A cast from another type would end in the last return and fail the row.
    if (error.source_type() == typeid(std::string) && error.target_type() == typeid(int)) {
      return "parse failure";
    }
    return "other cast failure";
  } catch (Incompatible const&) {
    return "incompatible";
  }
}

// Reads the type name out of the error's message arguments. Anything but one UTF-16 argument gives
// a marker text, so the caller's comparison fails with something readable, where std::get on the
// wrong alternative would throw from inside a catch block.
std::u16string incompatibleName(Incompatible const& error) {
  auto const& arguments = error.GetBaseMsgIDObj().arguments;
  return arguments.size() == 1 && std::holds_alternative<std::u16string>(arguments[0])
             ? std::get<std::u16string>(arguments[0])
             : u"<none>";
}

struct TextCase {
  char const* key;
  std::u16string text;
  char const* outcome;
};

TEST(EnumerationSerializers, ParseTextsOfAxesOrientationAndLaneType) {
  auto const& m = table();
  // AxesOrientationType by name, LaneType by value and by public identifier.
  TextCase const axes[] = {
      {"", u"ISO8855", "=1"},          {"", u"", "no literal"},
      {"", u"iso8855", "no literal"},  {"", u" ISO8855", "no literal"},
      {"", u"ISO8855 ", "no literal"},
  };
  // By value, a text can fail at two stages. 2147483648 is one more than the largest int, so the
  // cast itself fails; -2147483648 just fits, is read, and then finds no literal, as do 0 and 12.
  // The cast accepts a sign and leading zeros, but no spaces, hex prefix or decimal point.
  TextCase const lanes[] = {
      {"ID", u"3", "=3"},
      {"ID", u"+3", "=3"},
      {"ID", u"003", "=3"},
      {"ID", u" 3", "parse failure"},
      {"ID", u"3 ", "parse failure"},
      {"ID", u"0x3", "parse failure"},
      {"ID", u"3.0", "parse failure"},
      {"ID", u"", "parse failure"},
      {"ID", u"2147483648", "parse failure"},
      {"ID", u"12", "no literal"},
      {"ID", u"0", "no literal"},
      {"ID", u"-2147483648", "no literal"},
      {"", u"HOV", "=7"},
      {"", u"Driving", "=3"},
      {"PublicID", u"Driving", "=3"},
      {"PublicID", u"driving", "no literal"},
      {"PublicID", u"", "no literal"},
  };
  for (auto const& c : axes) {
    SCOPED_TRACE(std::string(c.key) + " '" + std::string(c.text.begin(), c.text.end()) + "'");
    EXPECT_EQ(parsed(serializer(m.e_AxesOrientationType, c.key), c.text, m.e_AxesOrientationType),
              c.outcome);
  }
  for (auto const& c : lanes) {
    SCOPED_TRACE(std::string(c.key) + " '" + std::string(c.text.begin(), c.text.end()) + "'");
    EXPECT_EQ(parsed(serializer(m.e_LaneType, c.key), c.text, m.e_LaneType), c.outcome);
  }
}

TEST(EnumerationSerializers, WriteValuesAsNameNumberAndPublicIdentifier) {
  auto const& m = table();
  struct ValueCase {
    meta::Enum const* type;
    char const* key;
    std::int32_t value;
    std::u16string text;
  };
  // A number without a literal splits the three kinds: by name and by public identifier it becomes
  // an empty text, by value it is still written. Writing thus accepts numbers that parsing
  // refuses: 0 is written as "0" under "ID", but that text reads as no literal.
  ValueCase const cases[] = {
      {&m.e_AxesOrientationType, "", 1, u"ISO8855"},
      {&m.e_AxesOrientationType, "", 0, u""},
      {&m.e_LaneType, "", 7, u"HOV"},
      {&m.e_LaneType, "ID", 7, u"7"},
      {&m.e_LaneType, "ID", 3, u"3"},
      {&m.e_LaneType, "ID", 0, u"0"},
      {&m.e_LaneType, "ID", -5, u"-5"},
      {&m.e_LaneType, "PublicID", 3, u"Driving"},
      {&m.e_LaneType, "PublicID", 0, u""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
    EXPECT_EQ(serializer(*c.type, c.key).serializeValue(enumValue(*c.type, c.value)), c.text);
  }
  // A single value without payload reads as 0; an empty value is no single value.
  Value bare;
  bare.meta.type = m.e_LaneType;
  bare.meta.flags = tq::kelv::VALUE_SINGLE;
  EXPECT_EQ(serializer(m.e_LaneType, "ID").serializeValue(bare), u"0");
  bare.meta.flags = tq::kelv::VALUE_NONE;
  EXPECT_THROW(serializer(m.e_LaneType, "ID").serializeValue(bare), Incompatible);
}

TEST(EnumerationSerializers, EveryEnumerationHasItsThreeKinds) {
  auto const& m = table();
  for (meta::Enum const* type : {&m.e_AxesOrientationType, &m.e_DirectionOfTravel, &m.e_LaneType,
                                 &m.e_MarkingType, &m.e_ObjectType, &m.e_TaperType}) {
    std::u16string const name = type->impl()->getQualifiedName();
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    auto& registry = meta::PropertySerializerRegistry::getInstance();
    for (char const* key : {"", "ID", "PublicID"}) {
      EXPECT_NE(registry.getPropertySerializer(*type, key), nullptr) << key;
    }
    EXPECT_EQ(registry.getPropertySerializer(*type, "Other"), nullptr);
  }
  auto& registry = meta::PropertySerializerRegistry::getInstance();
  // The loop above shows only that something is registered under each key. The casts pin down
  // which kind it is, so two kinds swapped between keys would fail here. dynamic_cast of a null
  // pointer gives null, so a missing entry fails as well.
  EXPECT_NE(dynamic_cast<meta::EnumPropertySerializerAsName<rn::LaneType> const*>(
                registry.getPropertySerializer(m.e_LaneType, "")),
            nullptr);
  EXPECT_NE(dynamic_cast<meta::EnumPropertySerializerAsValue<rn::LaneType> const*>(
                registry.getPropertySerializer(m.e_LaneType, "ID")),
            nullptr);
  EXPECT_NE(dynamic_cast<meta::EnumPropertySerializerAsPublicId<rn::LaneType> const*>(
                registry.getPropertySerializer(m.e_LaneType, "PublicID")),
            nullptr);
}

TEST(EnumerationSerializers, BuildValuesOfTheGivenTypeAndRefuseOthers) {
  auto const& m = table();
  auto const& s = serializer(m.e_LaneType, "");
  // The default value is the number 0 with the type it was asked for, though LaneType has no
  // literal for 0: hence the empty text below, and no error.
  Value const zero = s.createDefaultValue(m.e_LaneType);
  EXPECT_EQ(zero.meta.flags, tq::kelv::VALUE_SINGLE);
  EXPECT_TRUE(zero.meta.type == m.e_LaneType);
  EXPECT_EQ(raw(zero), 0);
  EXPECT_EQ(s.serializeValue(zero), u"");
  EXPECT_FALSE(s.serializeOptionalValue(zero));
  EXPECT_FALSE(s.serializeOptionalValue(enumValue(m.e_LaneType, 7)));
  EXPECT_TRUE(s.toOptionalValue(enumValue(m.e_LaneType, 7)).equals(enumValue(m.e_LaneType, 7)));

  Value const empty = s.createEmptyOptionalValue(m.e_LaneType);
  EXPECT_EQ(empty.meta.flags, tq::kelv::VALUE_NONE);
  EXPECT_TRUE(empty.meta.type == m.e_LaneType);
  EXPECT_EQ(empty.data, nullptr);

  Value const optional = s.parseOptionalValue(u"HOV", m.e_LaneType);
  EXPECT_EQ(optional.meta.flags, tq::kelv::VALUE_SINGLE);
  EXPECT_EQ(raw(optional), 7);
  Value released = enumValue(m.e_LaneType, 7);
  s.releaseValue(std::move(released), m.e_LaneType);

  // The type is tested after the text: a bad text with a wrong type is a bad text.
  EXPECT_EQ(parsed(s, u"HOV", m.e_MarkingType), "incompatible");
  EXPECT_EQ(parsed(s, u"hov", m.e_MarkingType), "no literal");
  EXPECT_THROW(s.createDefaultValue(m.e_MarkingType), Incompatible);
  // Written as try and catch because the error's argument is examined too: it must name the type
  // of the value that was given, MarkingType, not the LaneType that the serializer serves.
  try {
    s.serializeValue(enumValue(m.e_MarkingType, 1));
    ADD_FAILURE() << "a marking type was written as a lane type";
  } catch (Incompatible const& error) {
    EXPECT_EQ(incompatibleName(error), u"driving.roadnetwork.MarkingType");
  }
}

TEST(EnumerationSerializers, CombineIntoAListInOrderOrASetOfDistinctValues) {
  auto const& m = table();
  auto const& s = serializer(m.e_LaneType, "ID");
  // 3 comes twice with 1 in between, so one input tests both results: the list must be 3, 1, 3,
  // with order and duplicate kept, and the set must be 1, 3.
  std::vector<Value> const values{enumValue(m.e_LaneType, 3), enumValue(m.e_LaneType, 1),
                                  enumValue(m.e_LaneType, 3)};
  Value const list = s.combineAsUnmanagedSequenceValue(m.e_LaneType, values);
  EXPECT_EQ(list.meta.flags, tq::kelv::VALUE_SEQUENCE);
  EXPECT_FALSE(list.meta.managed);
  EXPECT_EQ(
      list.getValue<std::vector<rn::LaneType>>(),
      (std::vector<rn::LaneType>{rn::LaneType::Driving, rn::LaneType(1), rn::LaneType::Driving}));
  ASSERT_NE(list.extractor, nullptr);
  std::vector<Value> const singles = list.extractor(list);
  ASSERT_EQ(singles.size(), 3u);
  EXPECT_EQ(raw(singles[1]), 1);
  EXPECT_TRUE(singles[1].meta.type == m.e_LaneType);

  Value const set = s.combineAsUnmanagedSetValue(m.e_LaneType, values);
  EXPECT_EQ(set.meta.flags, tq::kelv::VALUE_SET);
  EXPECT_FALSE(set.meta.managed);
  EXPECT_EQ(set.getValue<std::set<rn::LaneType>>(),
            (std::set<rn::LaneType>{rn::LaneType(1), rn::LaneType::Driving}));
  ASSERT_NE(set.extractor, nullptr);
  EXPECT_EQ(set.extractor(set).size(), 2u);

  EXPECT_TRUE(s.combineAsUnmanagedSequenceValue(m.e_LaneType, {})
                  .getValue<std::vector<rn::LaneType>>()
                  .empty());
  EXPECT_TRUE(
      s.combineAsUnmanagedSetValue(m.e_LaneType, {}).getValue<std::set<rn::LaneType>>().empty());

  // The wrong type is in second place, behind a right one, so a check of the first value alone
  // would let it through. Both ways of combining must name it in the error.
  std::vector<Value> const mixed{enumValue(m.e_LaneType, 3), enumValue(m.e_TaperType, 1)};
  for (bool asSet : {false, true}) {
    SCOPED_TRACE(asSet ? "set" : "list");
    try {
      asSet ? s.combineAsUnmanagedSetValue(m.e_LaneType, mixed)
            : s.combineAsUnmanagedSequenceValue(m.e_LaneType, mixed);
      ADD_FAILURE() << "a taper type joined lane types";
    } catch (Incompatible const& error) {
      EXPECT_EQ(incompatibleName(error), u"driving.roadnetwork.TaperType");
    }
  }
}

// Groups of three digits with a comma, as some locales write numbers.
struct GroupingByThree : std::numpunct<char> {
  char do_thousands_sep() const override { return ','; }
  // The string holds one char of value 3, not the digit 3, which would ask for groups of 51. The
  // last group size repeats, so 1234567 would be written 1,234,567.
  std::string do_grouping() const override { return "\3"; }
};

TEST(EnumerationSerializers, ByValueFollowsTheGlobalLocalesGrouping) {
  auto const& m = table();
  auto const& s = dynamic_cast<meta::EnumPropertySerializerAsValue<rn::LaneType> const&>(
      serializer(m.e_LaneType, "ID"));
  std::locale const previous =
      std::locale::global(std::locale(std::locale::classic(), new GroupingByThree));
  // Puts the old locale back when the test ends, also by an exception. The global locale belongs
  // to the whole process, so without this, later tests would write their numbers with commas.
  struct Restore {
    std::locale locale;
    ~Restore() { std::locale::global(locale); }
  } const restore{previous};
  EXPECT_EQ(s.valueToText(rn::LaneType(1234)), u"1,234");
  EXPECT_EQ(s.valueToText(rn::LaneType(999)), u"999");
  // Both forms read as 1234, which no literal has.
  EXPECT_EQ(parsed(s, u"1,234", m.e_LaneType), "no literal");
  EXPECT_EQ(parsed(s, u"1234", m.e_LaneType), "no literal");
  EXPECT_EQ(parsed(s, u"3", m.e_LaneType), "=3");
}

TEST(EnumerationSerializers, APublicIdentifierIsWrittenAndFoundBeforeANameIs) {
  platform::probe::TestMetaPackage const doubles;
  meta::Enum const coded =
      doubles.makeEnum("test.Coded", {{u"Alpha", 1}, {u"Beta", 2}, {u"Gamma", 3}});
  {
    auto& registry = meta::MetaRegistry::getInstance();
    auto const lock = registry.lock();
    // The literals are changed under the registry's lock with its model thawed. The inner block
    // ends both before the serializer is used, and in reverse order: the thaw is given back first,
    // while the lock is still held.
    auto const thawed = registry.getFreezer().thaw();
    coded->getLiterals().at(u"Alpha")->setPublicIdentifier(u"A1");
    // A public identifier that is another literal's name.
    coded->getLiterals().at(u"Gamma")->setPublicIdentifier(u"Beta");
  }
  meta::EnumPropertySerializerAsPublicId<rn::LaneType> const s(coded);
  EXPECT_EQ(s.valueToText(rn::LaneType(1)), u"A1");
  // Writing and reading are not inverse here. 2 has no public identifier and is written as its
  // name, Beta; Beta is also the public identifier of Gamma, and identifiers are searched first,
  // so reading it gives 3.
  EXPECT_EQ(s.valueToText(rn::LaneType(2)), u"Beta");
  EXPECT_EQ(s.textToValue(u"A1"), rn::LaneType(1));
  EXPECT_EQ(s.textToValue(u"Beta"), rn::LaneType(3));
  // A literal with a public identifier is not found by its name.
  EXPECT_THROW(s.textToValue(u"Alpha"), boost::bad_lexical_cast);
  EXPECT_EQ(coded->getLiteralByPublicId(u"Gamma").impl(), nullptr);
}

}  // namespace
