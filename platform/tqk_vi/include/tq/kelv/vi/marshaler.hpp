// The framework's host layer: value marshalers move framework values to host arrays and
// back, one per value type, found by the type's meta type.
#pragma once

#include <memory>
#include <tq/kelv/meta/handles.hpp>
#include <tq/kelv/value.hpp>
#include <vector>
#include <vx/array_api.hpp>

namespace tq::kelv {
class AbstractPrimitiveCollection;
}

namespace tq::kelv::vi {

// The table of operations is fixed; the base answers eight of them.
class ValueMarshaler {
 public:
  virtual ~ValueMarshaler();
  virtual void initializeDependencies() {}
  // These three raise "tqk:messages"/CannotCastIncompatibleTypes with the marshaled class.
  virtual vxArray_tag* fromCollection(AbstractPrimitiveCollection const& collection);
  virtual vxArray_tag* fromValueVector(std::vector<Value> const& values);
  virtual vxArray_tag* enumScalarToHost(Value const& value) = 0;
  // enumScalarToHost.
  virtual vxArray_tag* toVxArray(Value const& value);
  virtual void destroyVxArray(void const* unread, vxArray_tag*& array) = 0;
  virtual Value toValue(vxArray_tag* const& array) = 0;
  // toValue.
  virtual Value fromVxArray(vxArray_tag* array);
  // One toValue.
  virtual std::vector<Value> toValueVector(vxArray_tag* array);
  virtual Value toUnmanagedSequenceValue(vxArray_tag* array) = 0;
  virtual Value toUnmanagedSetValue(vxArray_tag* array);
  virtual char const* getMarshaledClassName() const = 0;
  // A non-null object array of the marshaled class.
  virtual bool isCorrectType(vxArray_tag* array);
  virtual meta::Type getType() = 0;
};

namespace detail {
// Registers and withdraws marshalers by meta type.
struct MarshalerRegistrar {
  // Takes the marshaler (a second registration for the type replaces the first). A fault
  // can be injected before anything is taken: the pointer then still holds the marshaler.
  static void registerTypeMarshaler(meta::Type const& type,
                                    std::unique_ptr<ValueMarshaler> marshaler);
  // Never fails; an absent marshaler is fine.
  static void unregisterTypeMarshaler(meta::Type const& type) noexcept;
};
}  // namespace detail

class MetaMarshalerRegistry {
 public:
  static MetaMarshalerRegistry& getInstance();
  // The marshaler registered for the type (by identity); null when none.
  ValueMarshaler* getPropertyMarshaler(meta::Type const& type) const;
  std::size_t size() const;
};

}  // namespace tq::kelv::vi
