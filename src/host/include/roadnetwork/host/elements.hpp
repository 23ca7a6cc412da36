// Host objects and the elements bound to them: the look-up of a host object's element, the
// error for a dead or unbound object, and the host object an element reaches the host as.
#pragma once

#include <cstdint>
#include <roadnetwork/host/names.hpp>
#include <roadnetwork/runtime/host_error.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <tq/kelv/element_impl.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <vobj/objects.hpp>
#include <vx/array_api.hpp>

namespace tq::kelv::vi {

// The interned host class name of X's meta class, formed once.
template <class X>
vobj::InternedName hostToken() {
  static vobj::InternedName const token = ::roadnetwork::host::internedNameOf(X::metaClass());
  return token;
}

// The handle of class X bound to the host object; the null handle when nothing of X (or of a
// subclass) is bound. The element's validity is not tested.
template <class X>
X elementFromInterface(vobj::KLSInterface const* object) {
  if (object == nullptr) {
    return X();
  }
  void* const bound = object->lookupBoundElement(hostToken<X>());
  if (bound == nullptr) {
    return X();
  }
  // Elements are bound as their ElementImpl; the class test above makes the cast sound.
  auto* element = static_cast<ModelElement::Impl*>(static_cast<ElementImpl*>(bound));
  return X(static_cast<typename X::Impl*>(element));
}

// The same for element 0 of a host array; an array without elements gives the null handle.
template <class X>
X elementFromHostArray(vxArray_tag const* array) {
  // The host answers no object for an array without elements.
  vobj::KLSInterfacePtr const object = qbGetArrayElement(array, 0);
  return elementFromInterface<X>(object.get());
}

// "VELTRA:class"/InvalidHandle, through the host's reporter.
[[noreturn]] inline void raiseInvalidHandle() {
  vxErrMsgId(component_VELTRA::catalog_class::key_InvalidHandle());
}

// The valid element of class X bound to the first input of a method; else InvalidHandle.
template <class X>
X liveElement(vxArray_tag const* array) {
  X element = elementFromHostArray<X>(array);
  if (!element) {
    raiseInvalidHandle();
  }
  return element;
}

inline vxArray_tag* arrayOf(std::uint64_t word) {
  return reinterpret_cast<vxArray_tag*>(word);
}

inline std::uint64_t wordOf(vxArray_tag const* array) {
  return reinterpret_cast<std::uint64_t>(array);
}

// The host object an element reaches the host as: of the class of the element's own meta
// class (`declared` for a null element or one without meta class), the same object for the
// same element. A new binding takes one reference on the element.
// The class's token is kept in `last` for the next element of the same class, so that a
// run of elements of one class interns its name once.
struct ClassToken {
  ModelElement::Impl const* type = nullptr;
  vobj::InternedName token;
};

inline vxArray_tag* announceElement(ModelElement::Impl* element, meta::Class const& declared,
                                    ClassToken& last) {
  meta::Class const* own = &declared;
  if (element != nullptr && element->getMetaClass()) {
    own = &element->getMetaClass();
  }
  ModelElement::Impl const* const key = static_cast<ModelElement const&>(*own).impl();
  if (last.type == nullptr || last.type != key) {
    last = {key, ::roadnetwork::host::internedNameOf(*own)};
  }
  auto const [value, fresh] = vobj::factory::basic::BindingRegistry::announce(
      static_cast<ElementImpl const*>(element), last.token);
  if (fresh && element != nullptr) {
    element->addRef();
  }
  return value;
}

inline vxArray_tag* announceElement(ModelElement::Impl* element, meta::Class const& declared) {
  ClassToken none;
  return announceElement(element, declared, none);
}

}  // namespace tq::kelv::vi
