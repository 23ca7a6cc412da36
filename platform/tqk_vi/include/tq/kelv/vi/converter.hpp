// The host conversion of text naming an enumeration literal into a value of its class.
#pragma once

#include <tq/kelv/meta/handles.hpp>
#include <vobj/classes.hpp>

namespace tq::kelv::vi {

class FromAnyAsStringTypeConverter : public vobj::KLSTypeConversion {
 public:
  FromAnyAsStringTypeConverter(vobj::KLSClass* cls, meta::Enum const& enumeration);
  // An object array of the class is copied. Text becomes a 1-by-N array of the class, one
  // object per name in order: a character array is one name, a string array one per element,
  // a cell array of character arrays one per cell; each must name a literal exactly
  // (case-sensitive, untrimmed, whole). Any other input, text holding no name (no strings, no
  // cells), a cell that is not a character array and a name that names no literal raise
  // "tqk:messages"/CannotCastIncompatibleTypes with the class name.
  vxArray_tag* convert(vxArray_tag const* value) override;

 private:
  vobj::KLSClass* class_;
  meta::Enum enum_;
};

}  // namespace tq::kelv::vi
