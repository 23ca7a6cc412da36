/*
 * Holds one table from model types to their marshalers, and the base marshaler's default
 * conversions. MarshalerRegistrar fills and empties the table, MetaMarshalerRegistry looks types
 * up in it, and both lock the same mutex for each access. By default a single value converts both
 * ways, while fromCollection, fromValueVector and toUnmanagedSetValue raise
 * CannotCastIncompatibleTypes.
 */
#include "tq/kelv/vi/marshaler.hpp"

#include <mutex>
#include <platform/probe/faults.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <tq/kelv/element_impl.hpp>
#include <unordered_map>

namespace tq::kelv::vi {
namespace {

[[noreturn]] void incompatible(ValueMarshaler const& m) {
  reportException(
      tqk::messages::CannotCastIncompatibleTypes(std::string(m.getMarshaledClassName())));
}

struct Registry {
  mutable std::mutex mutex;
  // Keyed by the address of the type's implementation object, so handles sharing it find one
  // entry; the map owns the marshalers but not the types.
  std::unordered_map<ModelElement::Impl const*, std::unique_ptr<ValueMarshaler>> byType;
};

Registry& registry() {
  // Never destroyed: a library unloaded at exit withdraws its marshalers after static
  // destructors may have run.
  static auto* r = new Registry;
  return *r;
}

}  // namespace

ValueMarshaler::~ValueMarshaler() = default;

vxArray_tag* ValueMarshaler::fromCollection(AbstractPrimitiveCollection const&) {
  incompatible(*this);
}

vxArray_tag* ValueMarshaler::fromValueVector(std::vector<Value> const&) {
  incompatible(*this);
}

vxArray_tag* ValueMarshaler::toVxArray(Value const& value) {
  return enumScalarToHost(value);
}

Value ValueMarshaler::fromVxArray(vxArray_tag* array) {
  return toValue(array);
}

// The array counts as one value whatever its element count, so the result has exactly one entry.
std::vector<Value> ValueMarshaler::toValueVector(vxArray_tag* array) {
  std::vector<Value> values;
  values.push_back(toValue(array));
  return values;
}

Value ValueMarshaler::toUnmanagedSetValue(vxArray_tag*) {
  incompatible(*this);
}

bool ValueMarshaler::isCorrectType(vxArray_tag* array) {
  return array != nullptr && qbIsVOBJ(array) && vxIsClass(array, getMarshaledClassName());
}

void detail::MarshalerRegistrar::registerTypeMarshaler(meta::Type const& type,
                                                       std::unique_ptr<ValueMarshaler> marshaler) {
  platform::probe::hit(platform::probe::Point::RegisterMarshaler);
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.byType[type.impl<ModelElement::Impl>()] = std::move(marshaler);
}

void detail::MarshalerRegistrar::unregisterTypeMarshaler(meta::Type const& type) noexcept {
  Registry& r = registry();
  // Declared outside the locked block so that the marshaler's destructor runs after the mutex is
  // released; one that used the registry would otherwise block on it.
  std::unique_ptr<ValueMarshaler> gone;
  {
    std::lock_guard lock(r.mutex);
    auto it = r.byType.find(type.impl<ModelElement::Impl>());
    if (it == r.byType.end()) {
      return;
    }
    gone = std::move(it->second);
    r.byType.erase(it);
  }
}

MetaMarshalerRegistry& MetaMarshalerRegistry::getInstance() {
  static MetaMarshalerRegistry instance;
  return instance;
}

// The pointer is borrowed: it dangles once its type is unregistered or registered again. Null when
// the type has no marshaler.
ValueMarshaler* MetaMarshalerRegistry::getPropertyMarshaler(meta::Type const& type) const {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.byType.find(type.impl<ModelElement::Impl>());
  return it != r.byType.end() ? it->second.get() : nullptr;
}

std::size_t MetaMarshalerRegistry::size() const {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.byType.size();
}

}  // namespace tq::kelv::vi
