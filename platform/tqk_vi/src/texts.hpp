// Reading texts out of host arrays: the names a text input holds, each whole.
#pragma once

#include <string>
#include <vector>
#include <vobj/factory.hpp>
#include <vx/array_api.hpp>

namespace tq::kelv::vi::detail {

// The whole text of a character array, by its element count: a U+0000 inside stays part of
// it, so that such a text names no literal and can be refused as a text.
inline std::u16string wholeText(vxArray_tag const* chars) {
  std::size_t const n = vxGetElementCount(chars);
  auto const* data = static_cast<char16_t const*>(vxGetData(chars));
  return n > 0 && data != nullptr ? std::u16string(data, n) : std::u16string();
}

// The texts a text input holds: a character array is one, a string array holds one per
// element, a cell array one per cell, each cell a character array. False for any other input.
inline bool textsOf(vxArray_tag const* value, std::vector<std::u16string>& texts) {
  if (vxClassID(value) == vxCHAR_CLASS) {
    texts.push_back(wholeText(value));
    return true;
  }
  if (vobj::factory::isStringVector(value)) {
    texts = vobj::factory::extractFromStringVector(value);
    return true;
  }
  if (vxClassID(value) != vxCELL_CLASS) {
    return false;
  }
  std::size_t const n = vxGetElementCount(value);
  texts.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    vxArray_tag const* cell = vxGetCell(value, i);
    if (vxClassID(cell) != vxCHAR_CLASS) {
      return false;
    }
    texts.push_back(wholeText(cell));
  }
  return true;
}

}  // namespace tq::kelv::vi::detail
