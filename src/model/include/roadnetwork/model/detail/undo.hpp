// Undo snapshots of the generated model classes, written once per property kind: the capture
// of a property's value before its first change in a transaction, the raw restore on
// rollback, the test that a property came back to its captured value, and the old value as
// reflection sees it. The generated classes call these with their fields and snapshot slots.
//
// Slots by kind: scalars, strings and handles by value; primitive sequences, element
// sequences and keyed maps as ownerless copies, made only when there is something to keep.
#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <roadnetwork/collections/element_map.hpp>
#include <roadnetwork/collections/element_sequence.hpp>
#include <roadnetwork/runtime/primitive_collections.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <string>
#include <tq/kelv/element_impl.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <tq/kelv/model_impl.hpp>
#include <tq/kelv/value.hpp>

namespace driving::roadnetwork::detail {

namespace undo {

using Impl = tq::kelv::ModelElement::Impl;

template <class T>
using Sequence = tq::kelv::ElementSequence<T>;
template <class T>
using Map = tq::kelv::ElementMap<unsigned long, T>;
template <class T>
using Primitives = tq::kelv::PrimitiveSequence<T>;

template <class C>
concept ElementCollection = std::derived_from<C, tq::kelv::ReferenceCollection>;

// Entries parked in a keyed map's proxy table.
template <class T>
std::size_t parked(Map<T> const& map) {
  auto const* const table = map.proxies();
  return table != nullptr ? table->size() : 0;
}

// Every entry counts: a sequence keeps its proxies in place, a map parks them aside.
template <class T>
std::size_t entries(Sequence<T> const& sequence) {
  return sequence.size();
}
template <class T>
std::size_t entries(Map<T> const& map) {
  return map.size() + parked(map);
}

// An empty collection without owner for `property`, of the class of the element's own.
// A sequence of a reference with an opposite end is unique and carries the opposite; one of a
// containment is neither. A map files by the child's ID and has no opposite.
template <class T>
std::unique_ptr<Primitives<T>> ownerless(tq::kelv::meta::Property const& property,
                                         Primitives<T> const*) {
  return std::make_unique<Primitives<T>>(tq::kelv::ModelElement::CollectionPrivateTag{}, nullptr,
                                         property.impl());
}
template <class T>
std::unique_ptr<Sequence<T>> ownerless(tq::kelv::meta::Property const& property,
                                       Sequence<T> const* like) {
  if (like != nullptr) {
    return std::make_unique<Sequence<T>>(nullptr, like->isUnique(), property,
                                         like->getOppositeProperty());
  }
  tq::kelv::meta::Property const opposite =
      property ? property->getOpposite() : tq::kelv::meta::Property();
  return std::make_unique<Sequence<T>>(nullptr, static_cast<bool>(opposite), property, opposite);
}
template <class T>
std::unique_ptr<Map<T>> ownerless(tq::kelv::meta::Property const& property, Map<T> const*) {
  return std::make_unique<Map<T>>(tq::kelv::ModelElement::CollectionPrivateTag{},
                                  typename Map<T>::KeyFunction(&T::Impl::getID), nullptr,
                                  property.impl(), nullptr);
}

}  // namespace undo

// --- Change records and snapshots

inline tq::kelv::ModelElement::Impl::Changes* createChanges(undo::Impl const& self,
                                                            unsigned long propertyCount) {
  tq::kelv::Model const model = self.getModel();
  return new undo::Impl::Changes(self.getUuid(), model, self.getMetaClass(), propertyCount);
}

template <class S>
tq::kelv::ModelElement::Impl::Storage* createStorage(undo::Impl const& self,
                                                     unsigned long bitCount) {
  tq::kelv::Model const model = self.getModel();
  return new S(self.getUuid(), model, self.getMetaClass(), bitCount);
}

// --- Capture: the slot takes the property's current value.

// Scalars, strings and handles (a counted copy, null included).
template <class T>
void capture(undo::Impl const&, T& slot, T const& field) {
  slot = field;
}

// A sequence that is empty leaves the slot as it is: nothing is allocated for it, and what an
// earlier capture kept stays.
template <class T>
void capture(undo::Impl const&, std::unique_ptr<undo::Primitives<T>>& slot,
             std::unique_ptr<undo::Primitives<T>> const& field) {
  if (field == nullptr || field->empty()) {
    return;
  }
  auto copy = undo::ownerless(field->getCollectionProperty(), field.get());
  copy->copyValues(*field);
  slot = std::move(copy);
}

// Element sequences and keyed maps, proxies included: a map holding only parked proxies is
// captured too, so that a rollback brings them back.
template <undo::ElementCollection C>
void capture(undo::Impl const& self, std::unique_ptr<C>& slot, std::unique_ptr<C> const& field) {
  if (field == nullptr || undo::entries(*field) == 0) {
    return;
  }
  std::unique_ptr<C> copy = undo::ownerless(field->getCollectionProperty(), field.get());
  const_cast<undo::Impl&>(self)._basicCopyValues(copy.get(), field.get());
  slot = std::move(copy);
}

// --- Restore: the field takes the slot's value, raw (no setter, upkeep or announcement
// beyond the collections' own).

template <class T>
void restore(undo::Impl&, T& field, T const& slot) {
  field = slot;
}

template <class T>
void restore(undo::Impl&, std::unique_ptr<undo::Primitives<T>>& field,
             std::unique_ptr<undo::Primitives<T>> const& slot) {
  if (slot != nullptr) {
    field->copyValues(*slot);  // replaces the values as a whole
  } else if (!field->empty()) {
    field->clear();
  }
}

// No slot collection: the property held no entry, and the field is emptied wholly (a map's
// parked proxies included).
template <undo::ElementCollection C>
void restore(undo::Impl& self, std::unique_ptr<C>& field, std::unique_ptr<C> const& slot) {
  self._basicCopyValues(field.get(), slot.get());
}

// --- Whether the current value counts as the captured one (at commit)

// Equal values; a double compares as IEEE 754 does (NaN never equal, -0.0 equal to 0.0); a
// handle is the same element as stored.
template <class T>
bool unchanged(undo::Impl const&, T const& slot, T const& field) {
  if constexpr (std::derived_from<T, tq::kelv::ModelElement>) {
    return slot.impl() == field.impl();
  } else {
    return slot == field;
  }
}

// A captured sequence always counts as changed: its values are not compared.
template <class T>
bool unchanged(undo::Impl const&, std::unique_ptr<undo::Primitives<T>> const& slot,
               std::unique_ptr<undo::Primitives<T>> const& field) {
  return slot == nullptr && (field == nullptr || field->empty());
}

// Decided in the two cheap cases only: nothing then and nothing now, or one entry on each
// side holding the same element. The captured entry is read resolved (through the element,
// whose end the resolution of a two-way reference is checked against), the current one as
// stored.
template <class T>
bool unchanged(undo::Impl const& self, std::unique_ptr<undo::Sequence<T>> const& slot,
               std::unique_ptr<undo::Sequence<T>> const& field) {
  if (slot == nullptr) {
    return field == nullptr || field->empty();
  }
  if (field == nullptr || slot->size() != 1 || field->size() != 1) {
    return false;
  }
  tq::kelv::ModelElement before = slot->resolvingGet(slot->begin());
  if (before.impl() != nullptr && before.impl()->isProxy()) {
    before = self.getModel()->resolveProxy(const_cast<undo::Impl*>(&self), before);
  }
  return before.impl() == field->getAllValuesAndProxies().front().impl();
}

// Maps: nothing then and nothing now (parked proxies count), or one entry on each side with
// the same key and the same element, as stored.
template <class T>
bool unchanged(undo::Impl const&, std::unique_ptr<undo::Map<T>> const& slot,
               std::unique_ptr<undo::Map<T>> const& field) {
  if (slot == nullptr) {
    return field == nullptr || undo::entries(*field) == 0;
  }
  if (field == nullptr || undo::entries(*slot) != 1 || undo::entries(*field) != 1) {
    return false;
  }
  if (slot->size() == 1 && field->size() == 1) {
    return slot->begin()->first == field->begin()->first &&
           slot->begin()->second.impl() == field->begin()->second.impl();
  }
  if (slot->size() == 0 && field->size() == 0) {
    auto const& before = *slot->proxies()->begin();
    auto const& now = *field->proxies()->begin();
    return before.first == now.first && before.second.impl() == now.second.impl();
  }
  return false;
}

// --- The captured value, boxed as reflection boxes the current one

template <class T>
tq::kelv::Value oldValue(tq::kelv::meta::Property const& property, T const& slot) {
  if constexpr (::roadnetwork::runtime::ModelEnum<T>) {
    return ::roadnetwork::runtime::detail::box<T>(
        ::roadnetwork::runtime::detail::declaredType(property), slot);
  } else if constexpr (std::derived_from<T, tq::kelv::ModelElement>) {
    return tq::kelv::Value::createElementValue<T>(property, slot);
  } else {
    return tq::kelv::Value::createPrimitiveValue<T>(property, slot);
  }
}

// A collection: a view of the snapshot's own, valid while the snapshot lives. A slot that
// holds none gets an empty one first, and keeps it.
template <class C>
tq::kelv::Value oldValue(tq::kelv::meta::Property const& property, std::unique_ptr<C>& slot) {
  if (slot == nullptr) {
    slot = undo::ownerless(property, static_cast<C const*>(nullptr));
  }
  tq::kelv::Value value;
  value.meta = tq::kelv::ValueMeta(property);
  value.data = static_cast<tq::kelv::AbstractOwnedCollection*>(slot.get());
  return value;
}

}  // namespace driving::roadnetwork::detail
