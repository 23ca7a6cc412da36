/*
 * Reports live object counts, makes elements or models invalid on demand, and forces queries to
 * scan while a ScanOnlyQueries object lives. The counters are shared with the engine.
 */
#include "platform/probe/tqk.hpp"

#include "counters.hpp"
#include "tq/kelv/element_impl.hpp"
#include "tq/kelv/model_impl.hpp"

namespace platform::probe {

namespace {
// Reaches the protected valid flag of an element implementation, a model's included.
struct ValidFlag : tq::kelv::ElementImpl {
  // Naming the member through ValidFlag satisfies protected access, yet the resulting pointer
  // applies to any ElementImpl.
  static void clear(tq::kelv::ElementImpl& element) noexcept {
    (element.*&ValidFlag::clearValid)();
  }
};
}  // namespace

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

void invalidate(tq::kelv::Model const& model) {
  if (model.impl() != nullptr) {
    ValidFlag::clear(*model.impl());
  }
}

// A count rather than a flag allows nesting: with two objects alive, destroying one still leaves
// scanning forced.
ScanOnlyQueries::ScanOnlyQueries() {
  ++tq::kelv::standin::scanOnlyQueries;
}

ScanOnlyQueries::~ScanOnlyQueries() {
  --tq::kelv::standin::scanOnlyQueries;
}

}  // namespace platform::probe
