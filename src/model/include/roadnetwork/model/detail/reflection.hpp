// Reflective access to the properties of the generated model classes, written once per kind of
// property: whether a property has a value, its value as a framework value, setting it from
// one. The generated hasPropertyValue, getPropertyValue and setPropertyValue overrides call
// these with their fields and setters and hand every property they do not declare to their
// parent class.
#pragma once

#include <roadnetwork/model/detail/pattern.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <tq/kelv/value.hpp>

namespace driving::roadnetwork::detail {

using ReflectionTag = tq::kelv::ModelElement::Impl::ReflectionPrivateTag;

// Tags are told apart by address.
inline bool resolvesProxies(ReflectionTag const& tag) {
  return &tag != &ReflectionTag::IN_MEMORY_ONLY && &tag != &ReflectionTag::NO_PROXY_RESOLVE;
}

// A property whose accessor is not public is hidden from public access.
inline bool showsHidden(ReflectionTag const& tag) {
  return &tag != &ReflectionTag::PUBLIC_ACCESS;
}

// --- Reading

// A scalar as an owning single value of the property's declared type. An enumeration travels
// as its 32-bit value sign-extended into an unsigned long and is checked against its own type.
template <class T>
tq::kelv::Value boxScalar(tq::kelv::meta::Property const& property, T const& value) {
  namespace rt = ::roadnetwork::runtime;
  if constexpr (rt::ModelEnum<T>) {
    tq::kelv::Value boxed = tq::kelv::Value::createPrimitiveValue<unsigned long>(
        property, static_cast<unsigned long>(rt::detail::enumPayload(value)));
    boxed.checkCompatible<T>();
    return boxed;
  } else {
    return tq::kelv::Value::createPrimitiveValue<T>(property, value);
  }
}

// A single-valued reference: as held under the tags that forbid resolution, else through the
// class's resolving getter.
template <class I, class R>
tq::kelv::Value boxReference(I const& self, tq::kelv::meta::Property const& property,
                             ReflectionTag const& tag, R const& field, R (I::*getter)() const) {
  return tq::kelv::Value::createElementValue<R>(property,
                                                resolvesProxies(tag) ? (self.*getter)() : field);
}

// A view of the element's own collection: neither copied nor owned, valid while the element
// and its collection live. Readers find the collection through its AbstractOwnedCollection
// base.
template <class C>
tq::kelv::Value collectionView(tq::kelv::meta::Property const& property, C& collection) {
  tq::kelv::Value view;
  view.meta = tq::kelv::ValueMeta(property);
  view.data = static_cast<tq::kelv::AbstractOwnedCollection*>(&collection);
  return view;
}

// A many-valued reference; its proxies are resolved first unless the tag forbids it.
template <class C>
tq::kelv::Value elementsView(tq::kelv::meta::Property const& property, ReflectionTag const& tag,
                             C& collection) {
  if (resolvesProxies(tag)) {
    collection.resolveAll();
  }
  return collectionView(property, collection);
}

// --- Writing

// A scalar of type T read from a value: the type is checked first (an identifier also takes
// an enumeration's payload); a value without payload reads as T's zero.
template <class T>
T unboxScalar(tq::kelv::Value const& value) {
  return value.getValue<T>();
}

[[noreturn]] inline void refuseReadOnly(tq::kelv::meta::Property const& property) {
  tq::kelv::reportException(tqk::messages::CannotSetReadOnlyProperty(property->getQualifiedName()));
}

// A single-valued reference set through the class's setter. Under the tags that forbid
// resolution, a proxy in the field would be resolved by the setter: it is dropped first when
// the new element is a resolved one. The setter's own refusals come before the drop, and the
// drop is announced inside the change's transaction, so that an abandoned transaction brings
// the proxy back; a setter that still fails puts it back raw.
template <class I, class R>
void setReference(I& self, tq::kelv::meta::Property const& property, tq::kelv::Value const& value,
                  ReflectionTag const& tag, R& field, unsigned long number,
                  void (I::*setter)(R const&)) {
  R const element = value.getValue<R>();
  ElementImpl const* const held = field.tq::kelv::ModelElement::impl();
  if (resolvesProxies(tag) || !element || element.impl()->isProxy() || !field || !held->isProxy()) {
    (self.*setter)(element);
    return;
  }
  requireNotProxy(self);
  self.checkCompatibleModel(element, property);
  inTransaction(self, [&] {
    self.notifyModifying(number);
    R const dropped = field;
    field = R();
    try {
      (self.*setter)(element);
    } catch (...) {
      field = dropped;
      throw;
    }
  });
}

}  // namespace driving::roadnetwork::detail
