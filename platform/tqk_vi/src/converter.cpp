#include "tq/kelv/vi/converter.hpp"

#include <cstdint>
#include <matrix/from_veltra.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <string>
#include <tq/kelv/meta/elements.hpp>
#include <vector>
#include <vobj/factory.hpp>

namespace tq::kelv::vi {

namespace {

// The whole text of a character array, by its element count: a U+0000 inside stays part of
// it, so that such a text names no literal.
std::u16string wholeText(vxArray_tag const* chars) {
  std::size_t const n = vxGetElementCount(chars);
  auto const* data = static_cast<char16_t const*>(vxGetData(chars));
  return n > 0 && data != nullptr ? std::u16string(data, n) : std::u16string();
}

// The names a text input holds: a character array is one, a string array holds one per
// element, a cell array one per cell, each cell a character array. False for any other input.
bool namesOf(vxArray_tag const* value, std::vector<std::u16string>& names) {
  if (vxClassID(value) == vxCHAR_CLASS) {
    names.push_back(wholeText(value));
    return true;
  }
  if (vobj::factory::isStringVector(value)) {
    names = vobj::factory::extractFromStringVector(value);
    return true;
  }
  if (vxClassID(value) != vxCELL_CLASS) {
    return false;
  }
  std::size_t const n = vxGetElementCount(value);
  names.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    vxArray_tag const* cell = vxGetCell(value, i);
    if (vxClassID(cell) != vxCHAR_CLASS) {
      return false;
    }
    names.push_back(wholeText(cell));
  }
  return true;
}

}  // namespace

FromAnyAsStringTypeConverter::FromAnyAsStringTypeConverter(vobj::KLSClass* cls,
                                                           meta::Enum const& enumeration)
    : class_(cls), enum_(enumeration) {}

vxArray_tag* FromAnyAsStringTypeConverter::convert(vxArray_tag const* value) {
  vobj::InternedName const cls = class_->getSelfType();
  if (qbIsVOBJ(value) && vxIsClass(value, cls.c_str()) && qbGetUnderlyingArray(value) != nullptr) {
    return qbCreateBuiltinBasedArrayFromUnderlyingArray(cls, qbGetUnderlyingArray(value));
  }
  std::vector<std::u16string> names;
  if (!namesOf(value, names)) {
    reportException(tqk::messages::CannotCastIncompatibleTypes(cls.str()));
  }
  if (names.empty()) {
    return qbCreateVOBJEmpty(cls);
  }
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
