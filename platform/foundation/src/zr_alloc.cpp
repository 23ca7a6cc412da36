/*
 * Wraps calloc and free; an injected fault is caught and becomes null, as for a real shortage.
 */
#include "foundation/zr_alloc.hpp"

#include <cstdlib>
#include <platform/probe/faults.hpp>

extern "C" void* zrCalloc(std::size_t count, std::size_t size) {
  try {
    platform::probe::hit(platform::probe::Point::Calloc);
  } catch (...) {
    return nullptr;
  }
  return std::calloc(count, size);
}

extern "C" void zrFree(void* object) {
  std::free(object);
}
