#include "foundation/zr_alloc.hpp"

#include <cstdlib>

extern "C" void zrFree(void* object) {
  std::free(object);
}
