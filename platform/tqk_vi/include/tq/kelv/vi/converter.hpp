// The host conversion of text naming an enumeration literal into a value of its class.
#pragma once

#include <tq/kelv/meta/handles.hpp>
#include <vobj/classes.hpp>

namespace tq::kelv::vi {

class FromAnyAsStringTypeConverter : public vobj::KLSTypeConversion {
 public:
  FromAnyAsStringTypeConverter(vobj::KLSClass* cls, meta::Enum const& enumeration);
  // An object array of the class is copied; a host string that names a literal exactly
  // (case-sensitive, untrimmed) becomes a 1-by-1 object holding its value; anything else
  // raises "tqk:messages"/CannotCastIncompatibleTypes with the class name.
  vxArray_tag* convert(vxArray_tag const* value) override;

 private:
  vobj::KLSClass* class_;
  meta::Enum enum_;
};

}  // namespace tq::kelv::vi
