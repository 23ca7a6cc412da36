// The enumerations as the host meets them: names given where a value is expected, the value
// marshalers' operations over their host arrays, and the output count of the methods that
// answer one value. The program links the product and opens it again, so both are one
// instance.
#include <gtest/gtest.h>

#include <cstdint>
#include <foundation/core/except/except.hpp>
#include <functional>
#include <memory>
#include <platform/probe/host.hpp>
#include <platform/probe/host_session.hpp>
#include <roadnetwork/host/enum_class.hpp>
#include <roadnetwork/host/enum_marshaler.hpp>
#include <roadnetwork/model.hpp>
#include <set>
#include <string>
#include <tq/kelv/meta/registry.hpp>
#include <variant>
#include <vector>
#include <vobj/classes.hpp>

#include "host_fixture.hpp"

namespace {

namespace host = platform::probe::host;
namespace vi = tq::kelv::vi;
namespace rn = driving::roadnetwork;
using matrix::from_veltra;
using vobj::internal::makeInterned;

std::string hostName(std::string const& name) {
  return "driving.roadnetwork." + name;
}

vi::ValueMarshaler* marshalerOf(std::string const& cls) {
  tq::kelv::meta::Type const type =
      tq::kelv::meta::MetaRegistry::getInstance().getType(std::u16string(cls.begin(), cls.end()));
  return type ? vi::MetaMarshalerRegistry::getInstance().getPropertyMarshaler(type) : nullptr;
}

std::string joined(std::vector<std::int32_t> const& values) {
  std::string out;
  for (std::int32_t v : values) {
    if (!out.empty()) {
      out += ' ';
    }
    out += std::to_string(v);
  }
  return out;
}

// The values of a framework value as text: "none" for an empty optional, the values of a
// single, sequence or set value in order.
std::string valuesOf(tq::kelv::Value const& value) {
  if (value.meta.flags == tq::kelv::VALUE_NONE) {
    return "none";
  }
  std::vector<tq::kelv::Value> const singles = value.meta.flags == tq::kelv::VALUE_SINGLE
                                                   ? std::vector<tq::kelv::Value>{value}
                                                   : value.extractor(value);
  std::vector<std::int32_t> values;
  for (tq::kelv::Value const& v : singles) {
    values.push_back(vi::enum_detail::low32(v));
  }
  return joined(values);
}

// A host array of enumeration objects as text: its class, its element count and its values.
std::string objectsOf(vxArray_tag const* array) {
  return host::className(array) + " " + std::to_string(vxGetElementCount(array)) + " [" +
         joined(host::int32s(array)) + "]";
}

// What a call answered, or the error it raised as "component:key(argument)".
std::string answerOf(std::function<std::string()> const& call) {
  try {
    return call();
  } catch (foundation::core::except::IMsgIDException const& e) {
    return e.what();
  }
}

std::string errorOf(host::Outcome const& outcome) {
  std::string out = outcome.errorId();
  if (outcome.error && !outcome.error->arguments.empty()) {
    auto const* text = std::get_if<std::string>(&outcome.error->arguments.front());
    out += "(" + (text != nullptr ? *text : std::string("?")) + ")";
  }
  return out;
}

std::string incompatible(std::string const& cls) {
  return "tqk:messages:CannotCastIncompatibleTypes(" + cls + ")";
}

from_veltra strings(std::vector<std::u16string> const& texts) {
  return from_veltra(host::makeStringObject(texts));
}

from_veltra cells(std::vector<std::u16string> const& texts) {
  std::vector<from_veltra> held;
  for (std::u16string const& t : texts) {
    held.push_back(host::str(t));
  }
  return host::cell(std::move(held));
}

vobj::KLSMethodInfo* methodOf(std::string const& cls, std::string const& name) {
  for (auto const& m : vobj::KLSClass::getClass(makeInterned(cls))->methods()) {
    if (name == m->getName()) {
      return m.get();
    }
  }
  ADD_FAILURE() << cls << " declares no " << name;
  return nullptr;
}

class Enumerations : public HostModelTest {};

// Names where one value of an enumeration is expected: each text of a string array and each
// cell of a cell array is one object of the converted array, so that the marshaler's scalar
// read refuses two names and its sequence read keeps both, and a property set refuses them,
// keeping the value it had. A name that names no literal, whole, is refused everywhere, and so
// is text holding no name. Objects of the class made by its constructor hold every number
// given; an empty array of the class is no value, which the property refuses too.
TEST_F(Enumerations, EveryNameGivenIsConvertedAndSeveralAreRefusedForOneValue) {
  struct Target {
    char const* enumeration;
    std::u16string first;
    std::u16string second;
    std::int32_t firstValue;
    std::int32_t secondValue;
    char const* owner;  // the class and property set from the names; none for LaneType
    char const* property;
    // The property's value before each set: neither 0 nor the first value, so that a value
    // kept shows apart from a 0 or a first value stored.
    std::int32_t kept;
  };
  Target const targets[] = {
      {"LaneType", u"Driving", u"Shoulder", 3, 4, nullptr, nullptr, 0},
      {"DirectionOfTravel", u"Forward", u"Backward", 1, 2, "Road", "Direction", 3},
      {"AxesOrientationType", u"ISO8855", u"SAEJ670E", 1, 2, "RoadNetwork", "AxesOrientation", 2},
  };
  // NoValue: the marshaler reads no value and an empty sequence; the property refuses it.
  enum class Expect { FirstOnly, Both, Refused, NoValue };
  struct Row {
    char const* label;
    std::function<from_veltra(Target const&)> input;
    Expect expect;
  };
  std::u16string const nul(1, u'\0');
  // Objects of the class made by its constructor from the numbers.
  auto constructed = [](Target const& t, from_veltra const& numbers) {
    host::Outcome made = session->construct(hostName(t.enumeration), {numbers.get()});
    EXPECT_EQ(made.errorId(), "ok");
    return made.ok() ? std::move(made.outs.front()) : from_veltra();
  };
  Row const rows[] = {
      {"one name, a character array", [](Target const& t) { return host::str(t.first); },
       Expect::FirstOnly},
      {"one name, a string array", [](Target const& t) { return strings({t.first}); },
       Expect::FirstOnly},
      {"two names, a string array",
       [](Target const& t) {
         return strings({t.first, t.second});
       },
       Expect::Both},
      {"one cell", [](Target const& t) { return cells({t.first}); }, Expect::FirstOnly},
      {"two cells",
       [](Target const& t) {
         return cells({t.first, t.second});
       },
       Expect::Both},
      {"a second name that names no literal",
       [](Target const& t) {
         return strings({t.first, u"Nowhere"});
       },
       Expect::Refused},
      {"a cell holding a number",
       [](Target const&) {
         std::vector<from_veltra> held;
         held.push_back(host::num({1}));
         return host::cell(std::move(held));
       },
       Expect::Refused},
      {"a character array with U+0000 after a name",
       [&](Target const& t) { return charsOf(t.first + nul + t.second); }, Expect::Refused},
      {"no name, an empty string array", [](Target const&) { return strings({}); },
       Expect::Refused},
      {"no name, an empty cell array", [](Target const&) { return cells({}); }, Expect::Refused},
      {"no name, an empty character array", [](Target const&) { return host::str(u""); },
       Expect::Refused},
      {"an empty array of the class",
       [](Target const& t) { return host::emptyOf(hostName(t.enumeration)); }, Expect::NoValue},
      {"one number given to the class's constructor",
       [&](Target const& t) { return constructed(t, host::num({double(t.firstValue)})); },
       Expect::FirstOnly},
      {"two numbers given to the class's constructor",
       [&](Target const& t) {
         return constructed(t, host::num({double(t.firstValue), double(t.secondValue)}));
       },
       Expect::Both},
  };
  for (Target const& t : targets) {
    std::string const cls = hostName(t.enumeration);
    vi::ValueMarshaler* m = marshalerOf(cls);
    ASSERT_NE(m, nullptr) << cls;
    from_veltra const owner = t.owner != nullptr ? make(hostName(t.owner)) : from_veltra();
    std::string const first = std::to_string(t.firstValue);
    for (Row const& row : rows) {
      SCOPED_TRACE(cls + ": " + row.label);
      from_veltra const input = row.input(t);
      vxArray_tag* raw = input.get();
      std::string const refused = incompatible(cls);
      std::string scalar = refused;
      std::string sequence = refused;
      switch (row.expect) {
        case Expect::FirstOnly:
          scalar = sequence = first;
          break;
        case Expect::Both:
          sequence = first + " " + std::to_string(t.secondValue);
          break;
        case Expect::NoValue:
          scalar = "none";
          sequence = "";
          break;
        case Expect::Refused:
          break;
      }
      EXPECT_EQ(answerOf([&] { return valuesOf(m->toValue(raw)); }), scalar) << "toValue";
      EXPECT_EQ(answerOf([&] { return valuesOf(m->toUnmanagedSequenceValue(raw)); }), sequence)
          << "toUnmanagedSequenceValue";
      if (!owner) {
        continue;
      }
      from_veltra const before = enumOf(cls, {t.kept});
      ASSERT_TRUE(session->setProperty(owner.get(), t.property, before.get()).ok());
      bool const taken = row.expect == Expect::FirstOnly;
      host::Outcome const set = session->setProperty(owner.get(), t.property, raw);
      EXPECT_EQ(set.ok() ? "ok" : errorOf(set), taken ? "ok" : refused) << t.property;
      EXPECT_EQ(enumValue(get(owner.get(), t.property).get()), taken ? t.firstValue : t.kept)
          << t.property;
    }
  }
}

// The marshaler's operations, each with the host array or value it gives: a set in ascending
// order, no value as an empty array of the class, and an object of another enumeration read
// as 0 by the marshaler's scalar read and by an enumeration input.
TEST_F(Enumerations, TheMarshalersGiveTheValuesTheyAreHanded) {
  std::string const lane = hostName("LaneType");
  vi::ValueMarshaler* m = marshalerOf(lane);
  ASSERT_NE(m, nullptr);
  tq::kelv::meta::Type const type = m->getType();
  constexpr tq::kelv::ModelElement::CollectionPrivateTag tag{};
  auto set = [&](std::set<rn::LaneType> values) {
    auto collection = std::make_unique<tq::kelv::PrimitiveSet<rn::LaneType>>(tag, nullptr, nullptr);
    collection->swapValuesRaw(values);
    return collection;
  };
  auto sequence = [&](std::vector<rn::LaneType> values) {
    auto collection =
        std::make_unique<tq::kelv::PrimitiveSequence<rn::LaneType>>(tag, nullptr, nullptr);
    collection->swapValuesRaw(values);
    return collection;
  };
  auto hosted = [](vxArray_tag* made) {
    from_veltra const held(made);
    return objectsOf(held.get()) +
           (qbGetUnderlyingArray(held.get()) == nullptr ? "" : " over int32");
  };
  from_veltra const taper = enumOf(hostName("TaperType"), {2});
  struct Row {
    char const* operation;
    std::function<std::string()> run;
    std::string expected;
  };
  Row const rows[] = {
      {"fromCollection, the set {5, 3}",
       [&] {
         return hosted(m->fromCollection(*set({rn::LaneType(5), rn::LaneType(3)})));
       },
       lane + " 2 [3 5] over int32"},
      {"fromCollection, the sequence 5, 3",
       [&] {
         return hosted(m->fromCollection(*sequence({rn::LaneType(5), rn::LaneType(3)})));
       },
       lane + " 2 [5 3] over int32"},
      {"fromCollection, an empty set", [&] { return hosted(m->fromCollection(*set({}))); },
       lane + " 0 []"},
      {"fromCollection, an empty sequence",
       [&] { return hosted(m->fromCollection(*sequence({}))); }, lane + " 0 []"},
      {"enumScalarToHost, an empty optional",
       [&] {
         tq::kelv::Value none;
         none.meta.type = type;
         none.meta.flags = tq::kelv::VALUE_NONE;
         return hosted(m->enumScalarToHost(none));
       },
       lane + " 0 []"},
      {"enumScalarToHost, 2",
       [&] { return hosted(m->enumScalarToHost(vi::enum_detail::single<rn::LaneType>(type, 2))); },
       lane + " 1 [2] over int32"},
      {"toValue, a TaperType object",
       [&] {
         vxArray_tag* raw = taper.get();
         return valuesOf(m->toValue(raw));
       },
       "0"},
      {"enumArgument, a TaperType object",
       [&] { return std::to_string(vi::enumArgument<rn::LaneType>(taper.get())); }, "0"},
  };
  for (Row const& row : rows) {
    EXPECT_EQ(answerOf(row.run), row.expected) << row.operation;
  }
}

// "StaticMetaClass" and the enumeration classes' methods set the output count to 1 only when
// it was 0; the enumeration constructor leaves it to the host. A host that asks for more
// outputs keeps its count.
TEST_F(Enumerations, APresetOutputCountIsLeftAsItIs) {
  std::string const lane = hostName("LaneType");
  from_veltra const driving = enumOf(lane, {3});
  struct Row {
    char const* method;
    std::string cls;
    bool answersOne;      // sets a count of 0 to 1
    bool slotHoldsArray;  // the first output slot holds a new host array
  };
  Row const rows[] = {
      {"StaticMetaClass", hostName("Road"), true, true},
      {"getValue", lane, true, false},
      {"getLiteral", lane, true, true},
      {"LaneType", lane, false, false},  // the constructor
  };
  for (Row const& row : rows) {
    vobj::KLSMethodInfo* method = methodOf(row.cls, row.method);
    ASSERT_NE(method, nullptr);
    for (int preset : {0, 2}) {
      SCOPED_TRACE(std::string(row.method) + " with the count " + std::to_string(preset));
      if (!row.answersOne && preset == 0) {
        continue;
      }
      bool const constructor = std::string(row.method) == "LaneType";
      from_veltra const made = constructor ? enumOf(lane, {0}) : from_veltra();
      from_veltra const three = host::num({3});
      std::uint64_t outs[2] = {reinterpret_cast<std::uint64_t>(made.get()), 0};
      std::uint64_t ins[1] = {
          reinterpret_cast<std::uint64_t>(constructor ? three.get() : driving.get())};
      int count = preset;
      method->invoke(nullptr, &count, outs, 1, ins);
      from_veltra const answered(row.slotHoldsArray ? reinterpret_cast<vxArray_tag*>(outs[0])
                                                    : nullptr);
      EXPECT_EQ(count, preset == 0 ? 1 : preset);
      if (constructor) {
        EXPECT_EQ(host::int32s(made.get()), std::vector<std::int32_t>{3});
      } else {
        EXPECT_NE(outs[0], 0u);
      }
    }
  }
}

}  // namespace
