/*
 * Ownership of a type-erased payload: a Value holds a raw pointer together with the functions that
 * free, clone, compare and hash it. Moves transfer the pointer and its functions and null them in
 * the source, so one object frees the payload. Copies go through the cloner.
 */
#include "tq/kelv/value.hpp"

#include <utility>

#include "tq/kelv/meta/elements.hpp"

namespace tq::kelv {

ValueMeta::ValueMeta(meta::Property const& p)
    : type(p ? p->getType() : meta::Type()), property(p), flags(p ? p->getKind() : VALUE_NONE) {}

Value::Value(Value&& other) noexcept
    : meta(std::move(other.meta)),
      data(std::exchange(other.data, nullptr)),
      deleter(std::exchange(other.deleter, nullptr)),
      cloner(std::exchange(other.cloner, nullptr)),
      comparator(std::exchange(other.comparator, nullptr)),
      extractor(std::exchange(other.extractor, nullptr)),
      hasher(std::exchange(other.hasher, nullptr)) {}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // Moving the current content into a local empties this object first; the old payload is then
    // freed when the local leaves scope.
    Value old(std::move(*this));
    meta = std::move(other.meta);
    data = std::exchange(other.data, nullptr);
    deleter = std::exchange(other.deleter, nullptr);
    cloner = std::exchange(other.cloner, nullptr);
    comparator = std::exchange(other.comparator, nullptr);
    extractor = std::exchange(other.extractor, nullptr);
    hasher = std::exchange(other.hasher, nullptr);
  }
  return *this;
}

Value::Value(Value const& other)
    : meta(other.meta),
      data(other.cloner != nullptr && other.data != nullptr ? other.cloner(other.data)
                                                            : other.data),
      // A payload shared without a cloner is not owned by the copy.
      deleter(other.cloner != nullptr ? other.deleter : nullptr),
      cloner(other.cloner),
      comparator(other.comparator),
      extractor(other.extractor),
      hasher(other.hasher) {}

Value& Value::operator=(Value const& other) {
  if (this != &other) {
    // Cloning happens before anything here changes, so a cloner that throws leaves this value as
    // it was.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value::~Value() {
  if (deleter != nullptr && data != nullptr) {
    deleter(data);
  }
}

bool Value::equals(Value const& other) const {
  // Checked first, so the comparator sees only payloads of equal type and flags.
  if (!(meta.type == other.meta.type) || meta.flags != other.meta.flags) {
    return false;
  }
  // Two empty values are equal; an empty and a filled one are not.
  if (data == nullptr || other.data == nullptr) {
    return data == other.data;
  }
  return comparator != nullptr ? comparator(data, other.data) : data == other.data;
}

std::uint64_t Value::hash() const {
  return hasher != nullptr && data != nullptr ? hasher(data) : 0;
}

}  // namespace tq::kelv
