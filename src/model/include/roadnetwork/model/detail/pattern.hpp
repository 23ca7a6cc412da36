// What every generated model class does, written once: creation, the generated setters of
// scalars and references, the resolving getter, the collection getters, the keyed child's
// identifier setter and the raw association hooks; and the direct writes of the written
// operations. The generated classes call these with their fields, property numbers and meta
// handles.
#pragma once

#include <atomic>
#include <memory>
#include <roadnetwork/collections/element_map.hpp>
#include <roadnetwork/collections/element_sequence.hpp>
#include <roadnetwork/meta/meta_package_zorvani.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/primitive_collections.hpp>
#include <tq/kelv/element_impl.hpp>
#include <tq/kelv/model_impl.hpp>
#include <tq/kelv/owned_collection.hpp>
#include <tuple>
#include <type_traits>

namespace driving::roadnetwork::detail {

using ElementImpl = tq::kelv::ModelElement::Impl;

inline constexpr uuids::uuid nilUuid{};

inline MetaPackageZorvani const& meta() {
  return MetaPackageZorvani::getInstance();
}

[[noreturn]] inline void refuseProxy() {
  tq::kelv::reportException(tqk::messages::CannotModifyProxy());
}

inline void requireNotProxy(ElementImpl const& self) {
  if (self.isProxy()) [[unlikely]] {
    refuseProxy();
  }
}

inline void addRef(ElementImpl* element) noexcept {
  if (element != nullptr) {
    element->addRef();
  }
}

inline void removeRef(ElementImpl* element) noexcept {
  if (element != nullptr) {
    element->removeRef();
  }
}

// `change` inside one transaction of the element's model, committed when it returns; a
// failure leaves the transaction uncommitted.
template <class F>
void inTransaction(ElementImpl const& self, F&& change) {
  tq::kelv::Transaction transaction = self.getModel()->beginTransaction(false);
  std::forward<F>(change)();
  transaction.commit(tq::kelv::optional<tq::kelv::Value>());
}

// X::create: the model is tested before anything else, so that no transaction is opened on an
// empty or closed model; a failure of the announcement or the commit releases the new element.
template <class X>
X create(tq::kelv::Model const& model, uuids::uuid const& id) {
  if (!model) {
    tq::kelv::reportException(tqk::messages::CannotCreateWithoutModel());
  }
  tq::kelv::Transaction transaction = model->beginTransaction(false);
  X const element(new typename X::Impl(model, id));
  element->notifyCreated();
  transaction.commit(tq::kelv::optional<tq::kelv::Value>());
  return element;
}

// An operation that creates or files elements in `owner` refuses a destroyed owner with
// "tqk:messages"/InvalidValue before anything exists: nothing reaches what a dead owner holds.
inline void requireLiveOwner(ElementImpl const& owner) {
  if (!owner.isValid()) [[unlikely]] {
    tq::kelv::reportException(tqk::messages::InvalidValue());
  }
}

// An owner that takes what an operation creates or files in it: a proxy is refused with
// "tqk:messages"/CannotModifyProxy, since every getter of its collections refuses it and
// nothing filed there could be reached again; a destroyed owner as above.
inline void requireModifiableOwner(ElementImpl const& owner) {
  requireNotProxy(owner);
  requireLiveOwner(owner);
}

// --- Owned collections, made by the constructors.

template <class T>
std::unique_ptr<tq::kelv::PrimitiveSequence<T>> primitiveSequence(
    ElementImpl* owner, tq::kelv::meta::Property const& property) {
  return std::make_unique<tq::kelv::PrimitiveSequence<T>>(
      tq::kelv::ModelElement::CollectionPrivateTag{}, owner, property.impl());
}

template <class T>
std::unique_ptr<tq::kelv::ElementSequence<T>> elementSequence(
    ElementImpl* owner, tq::kelv::meta::Property const& property,
    tq::kelv::meta::Property const& opposite, bool unique) {
  return std::make_unique<tq::kelv::ElementSequence<T>>(owner, unique, property, opposite);
}

// A map that files each child under its current ID, read through T::Impl::getID.
template <class T>
std::unique_ptr<tq::kelv::ElementMap<unsigned long, T>> elementMap(
    ElementImpl* owner, tq::kelv::meta::Property const& property) {
  using Map = tq::kelv::ElementMap<unsigned long, T>;
  return std::make_unique<Map>(tq::kelv::ModelElement::CollectionPrivateTag{},
                               typename Map::KeyFunction(&T::Impl::getID), owner, property.impl(),
                               nullptr);
}

template <class C>
bool holdsValues(std::unique_ptr<C> const& collection) {
  return collection != nullptr && !collection->empty();
}

// --- Getters

// A single-valued reference. An invalid element of this element's own model is still
// answered; one of another model is dropped. A proxy is replaced in the field by what it
// resolves to, when that is a valid element of the field's class and, for a reference with an
// opposite, one that already names this element on its side.
template <class T>
T resolvingGet(ElementImpl const& self, T& field, tq::kelv::meta::Property const* opposite) {
  ElementImpl* const stored = field.tq::kelv::ModelElement::impl();
  if (stored == nullptr) {
    return T();
  }
  if (!stored->isValid()) [[unlikely]] {
    if (stored->modelImpl() == self.modelImpl()) {
      return field;
    }
    field = T();
    return T();
  }
  if (stored->isProxy()) [[unlikely]] {
    tq::kelv::ModelElement const resolved =
        self.getModel()->resolveProxy(const_cast<ElementImpl*>(&self), field);
    if (resolved && !resolved.impl()->isProxy() &&
        ::roadnetwork::collections::detail::isOfClass<T>(resolved) &&
        (opposite == nullptr || self._inverseContainsThis(resolved, *opposite))) {
      field = ::roadnetwork::collections::detail::handleOf<T>(resolved);
    }
  }
  return field;
}

// An element collection; refused on a proxy.
template <class C>
C& collection(ElementImpl const& self, std::unique_ptr<C> const& owned) {
  requireNotProxy(self);
  return *owned;
}

// A keyed map, its parked proxies resolved first unless the model holds resolution off.
template <class C>
C& keyedCollection(ElementImpl const& self, std::unique_ptr<C> const& owned) {
  requireNotProxy(self);
  if (self.modelImpl()->getResolutionHold() <= 0) {
    owned->resolveAll();
  }
  return *owned;
}

// --- Setters

// The change of a scalar, announced under its property number, in its own transaction.
template <class T, class V>
[[gnu::noinline]] void changeScalar(ElementImpl& self, T& field, V const& value,
                                    unsigned long number) {
  inTransaction(self, [&] {
    self.notifyModifying(number);
    field = value;
  });
}

// The direct writes of a written operation: each scalar field (std::tie) takes its value
// straight, outside any transaction, without change notification or undo record. Only the
// model's query indexes are told, once, so that they test the element again before they next
// answer. Every direct write of the operations goes through here.
template <class... T, class... V>
void writeDirectly(ElementImpl& self, std::tuple<T&...> fields, V const&... values) noexcept {
  static_assert(sizeof...(T) == sizeof...(V), "one value per field");
  static_assert((std::is_scalar_v<T> && ...), "only scalar fields are written directly");
  fields = std::tie(values...);
  self.notifyWrittenDirectly();
}

// A scalar attribute. An equal value changes nothing (a double compares as IEEE 754 does: NaN
// always differs, 0.0 equals -0.0).
template <class T, class V>
void setScalar(ElementImpl& self, T& field, V const& value, unsigned long number) {
  requireNotProxy(self);
  if (field == value) {
    return;
  }
  changeScalar(self, field, value, number);
}

// What the three reference setters share: the proxy test, the refusal of a destroyed owner or
// element ("tqk:messages"/InvalidValue: a field must not hold an element that nothing frees
// any more, nor a live element name a dead one; a null handle clears), the short cut for the
// element the field already holds (after resolving it), the model test, then `change` in a
// transaction.
template <class T, class F>
void changeReference(ElementImpl& self, T& field, T const& value, unsigned long number,
                     tq::kelv::meta::Property const& property,
                     tq::kelv::meta::Property const* opposite, F&& change) {
  requireNotProxy(self);
  requireLiveOwner(self);
  if (ElementImpl const* const given = value.tq::kelv::ModelElement::impl();
      given != nullptr && !given->isValid()) [[unlikely]] {
    tq::kelv::reportException(tqk::messages::InvalidValue());
  }
  if (resolvingGet(self, field, opposite).impl() == value.impl()) {
    return;
  }
  self.checkCompatibleModel(value, property);
  inTransaction(self, [&] {
    self.notifyModifying(number);
    change();
  });
}

// A reference with an opposite: the old element drops this one from its side, the new one
// adds it. When the new one's hook fails, the field takes the old element again and this one
// goes back to its place in the old element's sequence, so that a caller's transaction that
// goes on finds both ends as they were.
template <class Self, class T>
void setWithOpposite(Self& self, T& field, T const& value, unsigned long number,
                     tq::kelv::meta::Property const& property,
                     tq::kelv::meta::Property const& opposite) {
  using Sequence = tq::kelv::ElementSequence<decltype(self.This())>;
  changeReference(self, field, value, number, property, &opposite, [&] {
    // Counted copies: the hooks may release what the caller's handles point at.
    T const before = field;
    T const after = value;
    typename Sequence::Place const place = before && after
                                               ? Sequence::placeOf(before, opposite, self.This())
                                               : typename Sequence::Place{};
    self._inverseRemoveThis(before.tq::kelv::ModelElement::impl(), opposite);
    field = after;
    try {
      self._inverseAddThis(after, opposite, true);
    } catch (...) {
      field = before;
      if (place.sequence != nullptr) {
        ::roadnetwork::collections::detail::bestEffort(
            [&] { Sequence::restorePlace(place, self.This()); });
      }
      throw;
    }
  });
}

// Where an element is contained, to put it back there (best effort) when a later step fails.
struct ContainerOf {
  explicit ContainerOf(tq::kelv::ModelElement const& element)
      : container(element.impl() != nullptr ? element.impl()->basicContainer() : nullptr),
        feature(element.impl() != nullptr ? element.impl()->containmentFeature()
                                          : tq::kelv::meta::Property()) {}
  void restore(tq::kelv::ModelElement const& element) const noexcept {
    ::roadnetwork::collections::detail::bestEffort(
        [&] { element.impl()->basicSetContainer(container, feature, ElementImpl::NO_INDEX); });
  }
  ElementImpl* container;
  tq::kelv::meta::Property feature;
};

// A single-valued containment: the old child is uncontained, the new one contained here. A
// child moved from another owner of this property leaves that owner's field through its raw
// hook, in the same transaction. When a step fails, the earlier ones are undone, so that a
// caller's transaction that goes on finds both children and both owners as they were.
template <class T>
void setContainment(ElementImpl& self, T& field, T const& value, unsigned long number,
                    tq::kelv::meta::Property const& property) {
  changeReference(self, field, value, number, property, nullptr, [&] {
    // Counted copies: `value` may be the old owner's field, which the move empties.
    T const before = field;
    T const child = value;
    ContainerOf const childWas(child);
    ContainerOf const beforeWas(before);
    if (before) {
      self._basicSetUncontained(before);
    }
    field = child;
    try {
      if (child) {
        self._setContainedByThis(child, property);
        if (::roadnetwork::collections::detail::leavesOldContainer(
                childWas.container, childWas.feature, &self, property)) {
          childWas.container->inverseRemove(child, childWas.feature);
        }
      }
    } catch (...) {
      field = before;
      if (child) {
        childWas.restore(child);
      }
      if (before) {
        beforeWas.restore(before);
      }
      throw;
    }
  });
}

// A reference without an opposite that is no containment.
template <class T>
void setPlain(ElementImpl& self, T& field, T const& value, unsigned long number,
              tq::kelv::meta::Property const& property) {
  changeReference(self, field, value, number, property, nullptr, [&] { field = value; });
}

// The identifier of a keyed child. Filed in its network's map, the element keeps its place
// only under a free key: a valid other element under the new key raises
// "tqk:messages"/UniquenessConstraint before anything changes. The element then leaves the map
// under its old key and is filed again under the new one, in one transaction; when a step
// after the first fails, it takes its old key again and goes back under it, so that a caller's
// transaction that goes on finds it filed as it was.
template <class Network, class Map>
void setKeyedID(ElementImpl& self, unsigned long& field, unsigned long value, unsigned long number,
                tq::kelv::meta::Property const& mapProperty, Map const& (Network::*map)() const) {
  requireNotProxy(self);
  if (field == value) {
    return;
  }
  tq::kelv::meta::Property const feature = self.containmentFeature();
  if (feature != mapProperty) {
    changeScalar(self, field, value, number);
    return;
  }
  tq::kelv::ModelElement const network = self.container();
  if ((static_cast<Network*>(network.impl())->*map)()[value]) {
    tq::kelv::reportException(tqk::messages::UniquenessConstraint());
  }
  // The map may hold the last reference but this one while the element is out of it.
  tq::kelv::ModelElement const keep = self.This();
  inTransaction(self, [&] {
    unsigned long const old = field;
    self._inverseRemoveThis(network.impl(), feature);
    try {
      self.notifyModifying(number);
      field = value;
      self._inverseAddThis(network, feature, true);
    } catch (...) {
      field = old;
      ::roadnetwork::collections::detail::bestEffort(
          [&] { network.impl()->inverseAdd(keep, feature); });
      throw;
    }
  });
}

// --- Association hooks: the raw change of a many-valued reference or containment.

inline void addRaw(ElementImpl& self, tq::kelv::ReferenceCollection* collection,
                   tq::kelv::ModelElement const& other, unsigned long number) {
  self.notifyModifying(number);
  self._basicAdd(collection, other);
}

inline void removeRaw(ElementImpl& self, tq::kelv::ReferenceCollection* collection,
                      tq::kelv::ModelElement const& other) {
  self._basicRemove(collection, other);
}

}  // namespace driving::roadnetwork::detail
