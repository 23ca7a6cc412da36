#include "platform/probe/tqk.hpp"

#include "counters.hpp"
#include "tq/kelv/element_impl.hpp"

namespace platform::probe {

std::size_t liveElements() {
  return tq::kelv::standin::liveElementCount.load();
}

std::size_t liveMetaElements() {
  return tq::kelv::standin::liveMetaElementCount.load();
}

void invalidate(tq::kelv::ModelElement const& element) {
  if (element.impl() != nullptr) {
    element.impl()->invalidate();
  }
}

}  // namespace platform::probe
