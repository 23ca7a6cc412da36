// Owning holder of a host array.
#pragma once

#include <memory>
#include <vx/array_api.hpp>

namespace matrix {
namespace detail {
struct vxDestroy_deleter {
  void operator()(vxArray_tag* a) const noexcept { vxDestroyArray(a); }
};
}  // namespace detail

using from_veltra = std::unique_ptr<vxArray_tag, detail::vxDestroy_deleter>;

namespace detail::noninlined::vx_array_api {
inline bool vxIsClass(vxArray_tag const* a, char const* className) {
  return ::vxIsClass(a, className);
}
}  // namespace detail::noninlined::vx_array_api

}  // namespace matrix
