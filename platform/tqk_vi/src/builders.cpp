/*
 * Converts host arrays into framework values, builders and uuids. For a struct, each field name is
 * resolved to a property, valuesOf converts the field by that property's type, and the builder
 * receives the values one by one. Conversions that fail end in invalid(), while extractUuid
 * reports a mismatch by returning none.
 */
#include "tq/kelv/vi/builders.hpp"

#include "texts.hpp"

#include <cstring>
#include <roadnetwork/runtime/messages.hpp>
#include <string>
#include <tq/kelv/meta/elements.hpp>
#include <vector>
#include <vobj/factory.hpp>

namespace tq::kelv::vi::detail {
namespace {

[[noreturn]] void invalid() {
  reportException(tqk::messages::InvalidValue());
}

// T must be the type the payload was allocated with; single() pairs both functions with its own T.
template <class T>
void deleter(void* p) {
  delete static_cast<T*>(p);
}

template <class T>
void* cloner(void const* p) {
  return p != nullptr ? new T(*static_cast<T const*>(p)) : nullptr;
}

// Wraps a heap copy of the payload that the Value owns. Since the cloner is set too, copying the
// Value copies the payload instead of sharing it.
template <class T>
Value single(meta::Type const& type, T const& payload) {
  Value v;
  v.meta.type = type;
  v.meta.flags = VALUE_SINGLE;
  v.data = new T(payload);
  v.deleter = &deleter<T>;
  v.cloner = &cloner<T>;
  return v;
}

bool numeric(vxArray_tag const* a) {
  int const id = vxClassID(a);
  return id == vxDOUBLE_CLASS || id == vxINT32_CLASS || id == vxUINT64_CLASS ||
         id == vxLOGICAL_CLASS;
}

// Callers check numeric() first and keep i below the element count: the default branch reads the
// data as logicals whatever the class is.
double numberAt(vxArray_tag const* a, std::size_t i) {
  switch (vxClassID(a)) {
    case vxDOUBLE_CLASS:
      return static_cast<double const*>(vxGetData(a))[i];
    case vxINT32_CLASS:
      return static_cast<std::int32_t const*>(vxGetData(a))[i];
    case vxUINT64_CLASS:
      return static_cast<double>(static_cast<std::uint64_t const*>(vxGetData(a))[i]);
    default:
      return static_cast<bool const*>(vxGetData(a))[i] ? 1.0 : 0.0;
  }
}

std::uint64_t u64At(vxArray_tag const* a, std::size_t i) {
  // Read directly, because a double cannot hold every integer above 2^53: 9007199254740993 would
  // come back as 9007199254740992.
  if (vxClassID(a) == vxUINT64_CLASS) {
    return static_cast<std::uint64_t const*>(vxGetData(a))[i];
  }
  double const d = numberAt(a, i);
  // The negated comparison also rejects NaN. The upper bound is 2^64 itself, excluded because
  // converting it to 64 bits would be undefined. Fractions are cut off, so 3.7 gives 3.
  if (!(d >= 0.0) || d >= 18446744073709551616.0) {
    invalid();
  }
  return static_cast<std::uint64_t>(d);
}

// An enumeration's value from a number: an int32 value, anything out of its range invalid.
std::int32_t i32At(vxArray_tag const* a, std::size_t i) {
  double const d = numberAt(a, i);
  // NaN fails here as well. The bounds are -2^31 inclusive and 2^31 exclusive, so 2147483647.5
  // passes and is cut to 2147483647.
  if (!(d >= -2147483648.0) || d >= 2147483648.0) {
    invalid();
  }
  return static_cast<std::int32_t>(d);
}

// The property of that name, the class's own first, then its superclasses'.
meta::Property findProperty(meta::Class const& type, std::string const& name) {
  for (meta::Class c = type; c; c = c->getSuperclass()) {
    for (meta::Property const& p : c->getProperties()) {
      std::u16string const& n = p->getName();
      // Equal sizes are required before std::equal, which would otherwise read past the shorter
      // name. The unsigned cast keeps bytes above 127 from turning negative and never matching.
      if (n.size() == name.size() &&
          std::equal(n.begin(), n.end(), name.begin(),
                     [](char16_t a, char b) { return a == static_cast<unsigned char>(b); })) {
        return p;
      }
    }
  }
  return {};
}

}  // namespace

std::vector<Value> valuesOf(meta::Property const& property, vxArray_tag const* a) {
  meta::Type const type = property->getType();
  // Every kind other than VALUE_SINGLE counts as many-valued.
  bool const many = property->getKind() != VALUE_SINGLE;
  std::vector<Value> values;
  if (!type || a == nullptr) {
    invalid();
  }
  std::u16string const name = type->getQualifiedName();
  // Enumerations are recognised by their meta type before the built-in types are told apart by
  // name.
  if (meta::Enum const e = meta::Enum::of(type)) {
    std::vector<std::int32_t> numbers;
    // An object array of the enumeration's own class already carries its int32 numbers in the
    // underlying array, so they are copied without a literal lookup.
    if (qbIsVOBJ(a) && qbGetUnderlyingArray(a) != nullptr &&
        vxIsClass(a, std::string(name.begin(), name.end()).c_str())) {
      auto const* p = static_cast<std::int32_t const*>(vxGetData(qbGetUnderlyingArray(a)));
      numbers.assign(p, p + vxGetElementCount(qbGetUnderlyingArray(a)));
    } else if (std::vector<std::u16string> names; textsOf(a, names)) {
      // One value per name, every name a literal's.
      auto const& literals = e->getLiterals();
      for (std::u16string const& text : names) {
        auto const it = literals.find(text);
        if (it == literals.end()) {
          invalid();
        }
        numbers.push_back(it->second->getValue());
      }
    } else if (numeric(a)) {
      for (std::size_t i = 0; i < vxGetElementCount(a); ++i) {
        numbers.push_back(i32At(a, i));
      }
    } else {
      invalid();
    }
    for (std::int32_t n : numbers) {
      // Widening through int64 keeps the sign: with a 64-bit unsigned long, -1 is stored as
      // 0xFFFFFFFFFFFFFFFF.
      values.push_back(
          single<unsigned long>(type, static_cast<unsigned long>(static_cast<std::int64_t>(n))));
    }
  } else if (name == u"String") {
    // One value per text; the host reads texts back up to their first NUL, so a text
    // holding U+0000 is refused rather than stored whole.
    std::vector<std::u16string> texts;
    if (!textsOf(a, texts)) {
      invalid();
    }
    for (std::u16string const& text : texts) {
      if (text.find(u'\0') != std::u16string::npos) {
        invalid();
      }
      values.push_back(single<std::u16string>(type, text));
    }
  } else if (numeric(a) && (name == u"Real" || name == u"UInteger64" || name == u"Boolean")) {
    for (std::size_t i = 0; i < vxGetElementCount(a); ++i) {
      // The payload type chosen in each branch must stay in step with primitiveArray in
      // classes.cpp, which casts the untyped data back to double, unsigned long or bool by the
      // same type names.
      if (name == u"Real") {
        values.push_back(single<double>(type, numberAt(a, i)));
      } else if (name == u"UInteger64") {
        values.push_back(single<unsigned long>(type, u64At(a, i)));
      } else {
        // Any nonzero number is true, 0.5 included.
        values.push_back(single<bool>(type, numberAt(a, i) != 0.0));
      }
    }
  } else {
    invalid();
  }
  // An empty array is therefore refused for a single-valued property but yields no values for a
  // many-valued one.
  if (!many && values.size() != 1) {
    invalid();
  }
  return values;
}

std::unique_ptr<ModelElement::Builder> createBuilderFromStruct(vxArray_tag const* s, int,
                                                               Model const& model,
                                                               meta::Class const& type) {
  // Bit 16 is masked out of the class id, so an id differing from the struct class only there is
  // accepted.
  if ((vxClassID(s) & ~16) != vxSTRUCT_CLASS || vxGetElementCount(s) != 1) {
    invalid();
  }
  std::unique_ptr<ModelElement::Builder> builder = type->instantiateBuilder(model);
  for (std::size_t f = 0; f < vxGetNumberOfFields(s); ++f) {
    meta::Property const property = findProperty(type, vxGetFieldNameByNumber(s, f));
    if (!property) {
      invalid();
    }
    // The whole field is converted before its first value is set. An empty many-valued field
    // leaves the builder untouched.
    for (Value const& value : valuesOf(property, vxGetFieldByNumber(s, 0, f))) {
      builder->setOrAdd(property, value);
    }
  }
  return builder;
}

std::unique_ptr<ModelElement::Builder> createBuilderFromStructFirst(vxArray_tag const* s, int n,
                                                                    Model const& model,
                                                                    meta::Class const& type) {
  return createBuilderFromStruct(s, n, model, type);
}

boost::optional<boost::uuids::uuid> extractUuid(vxArray_tag const* a) {
  // The exact length check keeps the fixed 36-step loop below within the array.
  if (vxClassID(a) != vxCHAR_CLASS || vxGetElementCount(a) != 36) {
    return boost::none;
  }
  auto const* t = static_cast<char16_t const*>(vxGetData(a));
  // Zeroed at the start because the digits are merged in with OR.
  boost::uuids::uuid id{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < 36; ++i) {
    char16_t const c = t[i];
    // Hyphens are required at these four positions and do not advance nibble, leaving 32 hex
    // digits for the 16 bytes.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != u'-') {
        return boost::none;
      }
      continue;
    }
    int v;
    if (c >= u'0' && c <= u'9') {
      v = c - u'0';
    } else if (c >= u'a' && c <= u'f') {
      v = c - u'a' + 10;
    } else if (c >= u'A' && c <= u'F') {
      v = c - u'A' + 10;
    } else {
      return boost::none;
    }
    // The first digit of a pair fills the high half of its byte and the second the low half: "3f"
    // gives 48, then 48 | 15 = 63.
    id.data[nibble / 2] =
        static_cast<std::uint8_t>(id.data[nibble / 2] | (nibble % 2 == 0 ? v << 4 : v));
    ++nibble;
  }
  return id;
}

}  // namespace tq::kelv::vi::detail
