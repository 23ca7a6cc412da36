// Model elements: identity, reference counts, validity, and the untyped handle.
#pragma once

#include <atomic>
#include <boost/uuid/uuid.hpp>
#include <cstdint>
#include <memory>

#include "tq/kelv/core.hpp"

namespace tq::kelv {

class AbstractOwnedCollection;

class ElementImpl {
 public:
  // A count holding this marker belongs to an element being destroyed; it no longer counts.
  static constexpr std::uint32_t REFCOUNT_DELETING = 0xC0000000u;

  ElementImpl(ElementImpl const&) = delete;
  ElementImpl& operator=(ElementImpl const&) = delete;

  void addRef() noexcept {
    if (m_refCount.load(std::memory_order_relaxed) != REFCOUNT_DELETING) {
      m_refCount.fetch_add(1, std::memory_order_relaxed);
    }
  }
  // The last reference destroys the element.
  virtual void removeRef() noexcept;
  std::uint32_t useCount() const noexcept { return m_refCount.load(); }

  bool isValid() const noexcept { return valid_; }
  uuids::uuid const& getUuid() const noexcept { return uuid_; }

  // A random (version 4) uuid from one process-wide generator.
  static uuids::uuid generateNewUuid();

  // Told of every owned collection of an element being invalidated, once per collection;
  // null unless a probe installs one.
  using Callback = void (*)(ElementImpl*, AbstractOwnedCollection*);
  static Callback m_callback;

 protected:
  // A nil uuid is replaced by a new one, so that no two elements share an identity.
  explicit ElementImpl(uuids::uuid const& id);
  virtual ~ElementImpl();
  void clearValid() noexcept { valid_ = false; }
  void restoreValid() noexcept { valid_ = true; }

  std::atomic<std::uint32_t> m_refCount{0};

 private:
  uuids::uuid uuid_;
  bool valid_ = true;
};

// Counted handle to an element; empty when it holds none.
class ModelElement {
 public:
  class Impl;
  class Builder;
  class Constrainables;
  struct CollectionPrivateTag;

  ModelElement() noexcept = default;
  explicit ModelElement(Impl* impl) noexcept;
  ModelElement(ModelElement const& other) noexcept;
  ModelElement(ModelElement&& other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }
  ModelElement& operator=(ModelElement const& other) noexcept;
  ModelElement& operator=(ModelElement&& other) noexcept;
  ~ModelElement();

  // Non-null and valid.
  explicit operator bool() const noexcept;
  Impl* impl() const noexcept { return impl_; }
  friend bool operator==(ModelElement const& a, ModelElement const& b) noexcept {
    return a.impl_ == b.impl_;
  }

  // The meta class at the root of all model classes.
  static meta::Class const& metaClass();

 protected:
  Impl* impl_ = nullptr;
};

}  // namespace tq::kelv
