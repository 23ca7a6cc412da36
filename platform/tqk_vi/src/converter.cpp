#include "tq/kelv/vi/converter.hpp"

#include <cstring>
#include <roadnetwork/runtime/messages.hpp>
#include <tq/kelv/meta/elements.hpp>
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
  if (vxClassID(value) == vxCHAR_CLASS || vxIsA(value, "string")) {
    std::u16string const text = vobj::factory::extractString(value);
    auto const& literals = enum_->getLiterals();
    if (auto it = literals.find(text); it != literals.end()) {
      vxArray_tag* one = vxCreateNumericMatrix(1, 1, vxINT32_CLASS, vxREAL);
      *static_cast<std::int32_t*>(vxGetData(one)) = it->second->getValue();
      vxArray_tag* object = qbCreateBuiltinBasedArrayFromUnderlyingArray(cls, one);
      vxDestroyArray(one);
      return object;
    }
  }
  reportException(tqk::messages::CannotCastIncompatibleTypes(cls.str()));
}

}  // namespace tq::kelv::vi
