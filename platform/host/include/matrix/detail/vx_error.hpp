// The host's error reporter: the host receives errors raised by its extensions here.
#pragma once

namespace foundation::core::except {
class IMsgIDException;
}

namespace matrix::detail {

// Hands an error to the host. The host normally does not return; when it does, the caller
// must still not continue.
void do_legacy_vx_error(foundation::core::except::IMsgIDException const& error);

}  // namespace matrix::detail
