// Allocation and release of host-side descriptor objects, which the host allocates
// zero-filled.
#pragma once

#include <cstddef>

// Zero-filled storage of `size` bytes; null when it cannot be had (a fault can be injected).
extern "C" void* zrCalloc(std::size_t count, std::size_t size);
extern "C" void zrFree(void* object);
