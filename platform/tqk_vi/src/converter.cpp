/*
 * Turns a host value into an array of one enumeration class. An object already of that class is
 * rebuilt from its underlying array; other input must be text, whose names are looked up among the
 * enumeration's literals and become int32 values under the class. Input that is neither, or a name
 * without a literal, raises CannotCastIncompatibleTypes.
 */
#include "tq/kelv/vi/converter.hpp"

#include "texts.hpp"

#include <cstdint>
#include <matrix/from_veltra.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <string>
#include <tq/kelv/meta/elements.hpp>
#include <vector>
#include <vobj/factory.hpp>

namespace tq::kelv::vi {

FromAnyAsStringTypeConverter::FromAnyAsStringTypeConverter(vobj::KLSClass* cls,
                                                           meta::Enum const& enumeration)
    : class_(cls), enum_(enumeration) {}

vxArray_tag* FromAnyAsStringTypeConverter::convert(vxArray_tag const* value) {
  vobj::InternedName const cls = class_->getSelfType();
  if (qbIsVOBJ(value) && vxIsClass(value, cls.c_str()) && qbGetUnderlyingArray(value) != nullptr) {
    return qbCreateBuiltinBasedArrayFromUnderlyingArray(cls, qbGetUnderlyingArray(value));
  }
  std::vector<std::u16string> names;
  // Text holding no name (no strings, no cells) names no value either.
  if (!detail::textsOf(value, names) || names.empty()) {
    reportException(tqk::messages::CannotCastIncompatibleTypes(cls.str()));
  }
  // The result is one row whatever the input's shape: a 3x1 cell array of names gives a 1x3 array.
  matrix::from_veltra const values(vxCreateNumericMatrix(1, names.size(), vxINT32_CLASS, vxREAL));
  auto* out = static_cast<std::int32_t*>(vxGetData(values.get()));
  auto const& literals = enum_->getLiterals();
  for (std::u16string const& name : names) {
    auto const it = literals.find(name);
    if (it == literals.end()) {
      reportException(tqk::messages::CannotCastIncompatibleTypes(cls.str()));
    }
    *out++ = it->second->getValue();
  }
  return qbCreateBuiltinBasedArrayFromUnderlyingArray(cls, values.get());
}

}  // namespace tq::kelv::vi
