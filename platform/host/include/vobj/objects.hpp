// Host objects and their bindings to native objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vobj/interned.hpp>
#include <vx/array_api.hpp>

namespace tq::kelv {
class ElementImpl;
}

namespace vobj {

// A host object, counted by the arrays and pointers that hold it. A handle object may be
// bound to one native object; an object of a builtin-based class holds one int32 value.
// Apart from that count, the object counts the handles the host handed out that hold it:
// its release runs when the last of them is released, and leaves it released for good.
class KLSInterface {
 public:
  explicit KLSInterface(InternedName cls);
  KLSInterface(KLSInterface const&) = delete;
  KLSInterface& operator=(KLSInterface const&) = delete;
  virtual ~KLSInterface();

  // The native object bound to this object when `cls` names its own class or one of that
  // class's declared superclasses; null otherwise.
  void* lookupBoundElement(InternedName cls) const;

  InternedName className() const { return class_; }
  void setClassName(InternedName cls) { class_ = cls; }
  void const* native() const { return native_; }
  void setNative(void const* native) { native_ = native; }
  std::int32_t builtinValue() const { return value_; }
  void setBuiltinValue(std::int32_t value) { value_ = value; }

  void addRef() noexcept { ++count_; }
  void release() noexcept {
    if (--count_ == 0) {
      delete this;
    }
  }

  // One more handle holds the object.
  void holdHandle() noexcept { ++handles_; }
  // A handle lets go; true when it was the last (an object no handle counted has none to
  // wait for), which leaves the object released.
  bool letGoHandle() noexcept {
    if (handles_ > 0 && --handles_ > 0) {
      return false;
    }
    released_ = true;
    return true;
  }
  // Whether the object's last handle was released: unlike an object bound to nothing, it
  // stands for no value any more.
  bool released() const noexcept { return released_; }

 private:
  InternedName class_;
  void const* native_ = nullptr;
  std::int32_t value_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t handles_ = 0;
  bool released_ = false;
};

// Owning pointer of a host object.
class KLSInterfacePtr {
 public:
  KLSInterfacePtr() noexcept = default;
  explicit KLSInterfacePtr(KLSInterface* p) noexcept : p_(p) {
    if (p_ != nullptr) {
      p_->addRef();
    }
  }
  KLSInterfacePtr(KLSInterfacePtr const& o) noexcept : KLSInterfacePtr(o.p_) {}
  KLSInterfacePtr(KLSInterfacePtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  KLSInterfacePtr& operator=(KLSInterfacePtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~KLSInterfacePtr() {
    if (p_ != nullptr) {
      p_->release();
    }
  }
  KLSInterface* get() const noexcept { return p_; }
  KLSInterface* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  KLSInterface* p_ = nullptr;
};

namespace factory::basic {

// One host object per native object: the same native object always answers the same host
// object until its binding is removed.
class BindingRegistry {
 public:
  // A new 1-by-1 array over the native object's host object, made on first use (class `cls`),
  // and whether the binding is new. A null native gives a 1-by-1 object bound to nothing.
  static std::pair<vxArray_tag*, bool> announce(void const* native, InternedName cls);
  // Binds the element to the object under construction (element 0 of the array), of class
  // `cls`.
  static void announceForConstructor(tq::kelv::ElementImpl* element, InternedName cls,
                                     vxArray_tag* underConstruction, bool flag);
  // Ends the native object's binding; whether there was one.
  static bool remove(void const* native);
};

}  // namespace factory::basic
}  // namespace vobj
