// Raising of the host's own errors, which pass through the host's reporter first.
#pragma once

#include <matrix/detail/vx_error.hpp>

#include "roadnetwork/runtime/error.hpp"

// Raises a host error: the host's reporter sees it first; should the reporter return, the
// same error is thrown, so the caller never continues.
template <class Tag>
[[noreturn]] void vxErrMsgId(Tag const& tag) {
  foundation::core::except::Exception<Tag, std::exception, void> const error(tag);
  matrix::detail::do_legacy_vx_error(error);
  throw error;
}
