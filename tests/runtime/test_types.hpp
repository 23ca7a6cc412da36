// Test doubles of the model's types: two enumerations, element classes with a subclass, and
// the properties that hold them, made once per process through the stand-in's test meta
// package and shared by every test file of the runtime.
#pragma once

#include <cstdint>
#include <ostream>
#include <platform/probe/test_meta_package.hpp>
#include <roadnetwork/runtime/enum_info.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <string_view>
#include <tq/kelv/element_impl.hpp>
#include <tq/kelv/meta/registry.hpp>
#include <utility>

namespace rntest {

namespace kelv = tq::kelv;
namespace meta = tq::kelv::meta;

// Below is negative, so widening it to unsigned long must extend the sign: -5 becomes
// 0xFFFFFFFFFFFFFFFB. The same numbers are given again to makeEnum in TestTypes, and the two lists
// have to agree.
enum class Colour : std::int32_t { Below = -5, Red = 1, Green = 2, Blue = 3, Bus = 8 };
enum class Shape : std::int32_t { Circle = 1, Square = 2 };

// Stands in the enumeration's own namespace, where argument-dependent lookup finds it when
// GoogleTest prints a failed comparison. It also prints values without an enumerator, such as
// Colour{0}.
inline std::ostream& operator<<(std::ostream& out, Colour c) {
  return out << "Colour(" << static_cast<int>(c) << ")";
}

}  // namespace rntest

// The specialization has to be seen before the first use of EnumInfo for Colour, hence the break
// in namespace rntest. Its name must match the one given to makeEnum, since the type is looked up
// by it.
template <>
struct roadnetwork::runtime::EnumInfo<rntest::Colour> {
  static constexpr std::u16string_view qualifiedName = u"test.Colour";
};
template <>
struct roadnetwork::runtime::EnumInfo<rntest::Shape> {
  static constexpr std::u16string_view qualifiedName = u"test.Shape";
};

namespace rntest {

// The default initializers run in order of declaration, so the order matters: package comes first
// because the types are made through it, marking precedes its subclass, and holder and index
// precede the first call of property().
struct TestTypes {
  platform::probe::TestMetaPackage package;
  meta::Type real = meta::MetaRegistry::getInstance().getType(u"Real");
  meta::Type uinteger64 = meta::MetaRegistry::getInstance().getType(u"UInteger64");
  meta::Type string = meta::MetaRegistry::getInstance().getType(u"String");
  meta::Type boolean = meta::MetaRegistry::getInstance().getType(u"Boolean");
  meta::Enum colour = package.makeEnum(
      "test.Colour", {{u"Below", -5}, {u"Red", 1}, {u"Green", 2}, {u"Blue", 3}, {u"Bus", 8}});
  meta::Enum shape = package.makeEnum("test.Shape", {{u"Circle", 1}, {u"Square", 2}});
  meta::Class node = package.makeClass("test.Node");
  meta::Class road = package.makeClass("test.Road");
  meta::Class marking = package.makeClass("test.Marking");
  meta::Class solidMarking = package.makeClass("test.SolidMarking", marking);
  meta::Class holder = package.makeClass("test.Holder");

  // Raises index before use, so the properties are numbered in order of declaration: realValue
  // gets 1, flagValue 2, nodeValue 3. Inserting a property shifts the numbers of all that follow.
  meta::Property property(std::u16string const& name, meta::Type const& type,
                          kelv::ValueFlags kind = kelv::VALUE_SINGLE, bool ordered = true,
                          bool unique = false) {
    return package.makeProperty(holder, name, type, ++index, kind, ordered, unique);
  }
  // Must stay above the first property, because property() reads and raises it while the later
  // members are still being initialized.
  int index = 0;

  // Single-valued properties, for boxing.
  meta::Property realValue = property(u"RealValue", real);
  meta::Property flagValue = property(u"FlagValue", boolean);
  meta::Property nodeValue = property(u"NodeValue", node);
  meta::Property markingValue = property(u"MarkingValue", marking);
  // Many-valued properties, for collections.
  meta::Property reals = property(u"Reals", real, kelv::VALUE_SEQUENCE);
  meta::Property uniqueReals = property(u"UniqueReals", real, kelv::VALUE_SEQUENCE, true, true);
  meta::Property ids = property(u"Ids", uinteger64, kelv::VALUE_SEQUENCE);
  meta::Property uniqueIds = property(u"UniqueIds", uinteger64, kelv::VALUE_SEQUENCE, true, true);
  meta::Property colours = property(u"Colours", colour, kelv::VALUE_SEQUENCE);
  meta::Property uniqueColours =
      property(u"UniqueColours", colour, kelv::VALUE_SEQUENCE, true, true);
  // Still a VALUE_SEQUENCE: only the ordered flag differs from colours.
  meta::Property colourSet = property(u"ColourSet", colour, kelv::VALUE_SEQUENCE, false);
  meta::Property uniqueColourSet =
      property(u"UniqueColourSet", colour, kelv::VALUE_SEQUENCE, false, true);
};

// Built on the first call, which the language makes safe between threads. As the function is
// inline, all test files share one instance.
inline TestTypes& types() {
  static TestTypes instance;
  return instance;
}

// Handle classes shaped as the model's: a counted pointer and the class's meta class.
template <meta::Class TestTypes::*Cls>
class Handle : public kelv::ModelElement {
 public:
  class Impl : public kelv::ModelElement::Impl {
   public:
    explicit Impl(kelv::Model const& model) : kelv::ModelElement::Impl(model, {}) {}
    meta::Class const& getMetaClass() const override { return Handle::metaClass(); }
  };

  Handle() = default;
  explicit Handle(Impl* impl) : kelv::ModelElement(impl) {}
  // Reads the member at each call, so Handle can be named with a pointer to member before the
  // TestTypes instance exists.
  static meta::Class const& metaClass() { return types().*Cls; }
  static Handle make(kelv::Model const& model) { return Handle(new Impl(model)); }
};

using Node = Handle<&TestTypes::node>;
using Road = Handle<&TestTypes::road>;
using Marking = Handle<&TestTypes::marking>;
using SolidMarking = Handle<&TestTypes::solidMarking>;

// A single value of `type` holding `payload`, with the payload functions of P.
template <class P>
kelv::Value single(meta::Type const& type, P const& payload) {
  return roadnetwork::runtime::detail::boxSingle<P>(type, payload);
}

// A single value of `type` without payload.
inline kelv::Value empty(meta::Type const& type) {
  kelv::Value value;
  value.meta.type = type;
  value.meta.flags = kelv::VALUE_SINGLE;
  return value;
}

// The payload is an unsigned long, not a Colour, while the type is the enumeration. Such a value
// can therefore be read both as Colour and as unsigned long.
inline kelv::Value colourValue(Colour c) {
  return single<unsigned long>(types().colour, roadnetwork::runtime::detail::enumPayload(c));
}

}  // namespace rntest
