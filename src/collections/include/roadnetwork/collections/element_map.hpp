// Keyed element maps: the many-valued containments whose children carry a 64-bit identifier
// (a network's roads, nodes and objects), held in ascending identifier order, one element per
// identifier. The owner creates its maps, keeps them for its whole life and deletes them with
// itself; undo snapshots hold ownerless copies.
//
// Resolved children are values; unresolved ones (proxies) are parked in a proxy table, made on
// first use, until they resolve into a free identifier. The typed operations (insert, erase)
// and the generic view test the element and keep its container (or, with an opposite
// property, its other end) up to date; the raw operations (basic*, resolveAdd) change only the
// map's own contents.
//
// Failures: an operation that raises leaves the values, the proxy table, reference counts and
// containers as they were; an upkeep step already made when a later one fails is undone (best
// effort). Resolution moves proxies into the values without bracket, and what it moved stays
// when a later entry fails.
#pragma once

#include <cassert>
#include <concepts>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <roadnetwork/collections/typed_collection.hpp>
#include <roadnetwork/collections/typed_collection_with_proxies.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <tq/kelv/element_impl.hpp>
#include <tq/kelv/generic_interfaces.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <tq/kelv/proxy.hpp>
#include <tq/kelv/reference_collection.hpp>
#include <unordered_map>
#include <utility>
#include <vector>

namespace roadnetwork::collections {

// A handle class whose implementation class the key function reads.
template <class X>
concept KeyedClassHandle = ModelClassHandle<X> && requires {
  typename X::Impl;
  requires std::derived_from<typename X::Impl, tq::kelv::ModelElement::Impl>;
};

}  // namespace roadnetwork::collections

namespace tq::kelv {

// The level that knows each element's key.
template <class K, class X, class C>
class ReferenceAssociativeContainer : public TypedReferenceCollectionWithProxies<X, C> {
  using Base = TypedReferenceCollectionWithProxies<X, C>;

 public:
  using KeyFunction = std::function<K(typename X::Impl*)>;

 protected:
  ReferenceAssociativeContainer(KeyFunction key, ModelElement::Impl* owner,
                                meta::Property const& property, meta::Property const& opposite)
      : Base(owner, property, opposite), key_(std::move(key)) {}

  // The element's key as it reads now. An empty key function raises std::bad_function_call.
  K keyOf(ModelElement const& element) const {
    return key_(static_cast<typename X::Impl*>(element.impl()));
  }

 private:
  KeyFunction key_;
};

template <class K, roadnetwork::collections::KeyedClassHandle X, class C>
class ElementMapBase : public ReferenceAssociativeContainer<K, X, C> {
  static_assert(std::same_as<K, unsigned long> && std::same_as<C, std::map<K, X>>,
                "keyed maps are keyed by 64-bit identifiers, in ascending order");
  using Base = ReferenceAssociativeContainer<K, X, C>;
  using Impl = ModelElement::Impl;

 public:
  class MyGenericInterface;
  using typename Base::KeyFunction;
  // A position: one entry (key, element) in ascending key order, or the end.
  using iterator = typename C::const_iterator;

  // `owner` is null only for an undo snapshot; `opposite` is null when the property has none.
  // The view is made here.
  ElementMapBase(ModelElement::CollectionPrivateTag, KeyFunction key, Impl* owner,
                 meta::Property::Impl* property, meta::Property::Impl* opposite)
      : Base(std::move(key), owner, meta::Property(property), meta::Property(opposite)) {
    this->setGenericInterface(std::make_unique<MyGenericInterface>(*this));
  }

  std::size_t size() const noexcept { return values_.size(); }
  iterator begin() const noexcept { return values_.begin(); }
  iterator end() const noexcept { return values_.end(); }

  // Stores a usable element under its key, linked to the owner, inside one bracket; a proxy
  // is parked instead. The model test comes first. The element already stored under its key
  // changes nothing. Another element under the key: KeepExisting changes nothing, Replace
  // detaches it and stores the new one in its place; any other policy raises
  // "tqk:messages"/UniquenessConstraint before anything changes.
  void insert(X const& element, CollisionResolution policy);
  // The element stored under the key, or an empty handle; parked proxies are not consulted.
  X operator[](K const& key) const {
    auto const found = values_.find(key);
    return found == values_.end() ? X() : found->second;
  }
  // The keys ascending, each a single "UInteger64" value. Raises "tqk:messages"/NoSuchType
  // naming "UInteger64" when the registry cannot give that type and there are keys.
  std::vector<Value> getAllKeys() const;
  // The position of this very element under its current key, or the end.
  iterator find(X const& element) const;
  // Detaches the element at `position` and removes it, inside one bracket; returns the
  // position after it.
  iterator erase(iterator position);
  // Detaches every element of [first, last) in ascending key order, then removes them, inside
  // one bracket; parked proxies stay.
  void erase(iterator first, iterator last);

  // --- The family's virtual operations

  // The values in ascending key order.
  std::vector<ModelElement> getAllValues() const override;
  // Raw keyed insertion inside its own bracket: a free key takes the element. A key held by
  // an element that is no longer valid takes it too, releasing the invalid one, so that
  // re-keying is not blocked by what is only awaiting removal; a key held by a valid element
  // stays as it is. No test, no linking, no proxy table.
  void basicAdd(ModelElement const& element) override;
  // Raw removal of this very element from under its current key, inside its own bracket.
  void basicRemove(ModelElement const& element) override;
  // The values and the proxy table become copies of another map's of this same instance,
  // inside one bracket and without upkeep. A source of any other class raises
  // "tqk:messages"/InvalidValue and a copy onto itself changes nothing, both before the
  // bracket. The copies are built aside, so a failure keeps the old contents.
  void basicCopyValues(ReferenceCollection const& source) override;
  bool resolveAdd(ModelElement const& element) override;

 protected:
  ~ElementMapBase() override = default;
  void forget(ModelElement const& element) noexcept override;

 private:
  using Base::values_;
  Impl* owner() const noexcept { return this->getOwner(); }
  bool composite() const { return !this->hasOpposite() && this->isComposite(); }
};

// The map's type-erased view. It tests that an element is of X's class (X or a subclass),
// holds it as an X handle for the call and uses the map's typed operations; an unusable element
// ends every call without effect or error.
template <class K, roadnetwork::collections::KeyedClassHandle X, class C>
class ElementMapBase<K, X, C>::MyGenericInterface final : public GenericMapInterface {
 public:
  explicit MyGenericInterface(ElementMapBase& map) : map_(&map) {}

  // Parked proxies are not counted.
  unsigned long genericSize() const override { return map_->size(); }
  // insert with Reject: a taken key raises "tqk:messages"/UniquenessConstraint.
  void genericAdd(ModelElement const& element) override {
    if (std::optional<X> const x = roadnetwork::collections::detail::admit<X>(element)) {
      map_->insert(*x, Reject);
    }
  }
  // A proxy is forgotten in the proxy table; an element is erased with its upkeep when it is
  // stored.
  void genericRemove(ModelElement const& element) override;
  // Every value detached and removed in one bracket, then the parked proxies released.
  void genericClear() override {
    map_->erase(map_->begin(), map_->end());
    map_->clearProxies();
  }
  void genericBasicClear() override { genericClear(); }
  bool genericContains(ModelElement const& element) const override {
    std::optional<X> const x = roadnetwork::collections::detail::admitSilently<X>(element);
    return x && map_->find(*x) != map_->end();
  }
  // The element under a "UInteger64" key (a value without payload reads as 0), or an empty
  // element; any other value raises "tqk:messages"/CannotCastIncompatibleTypes.
  ModelElement genericGet(Value const& key) override {
    return (*map_)[key.getValue<unsigned long>()];
  }
  // The type of the property's qualifier (the children's identifier property); without a
  // property or qualifier, "UInteger64".
  meta::Type getQualifierType() const override;
  std::vector<Value> genericKeys() const override { return map_->getAllKeys(); }

 private:
  ElementMapBase* map_;
};

// The maps that model classes own.
template <class K, roadnetwork::collections::KeyedClassHandle X>
class ElementMap final : public ElementMapBase<K, X, std::map<K, X>> {
 public:
  using ElementMapBase<K, X, std::map<K, X>>::ElementMapBase;
  ~ElementMap() override = default;
};

// --- ElementMapBase

template <class K, roadnetwork::collections::KeyedClassHandle X, class C>
void ElementMapBase<K, X, C>::insert(X const& offered, CollisionResolution policy) {
  if (!offered) {
    return;
  }
  this->checkCompatibleModel(offered);
  if (offered.impl()->isProxy()) {
    this->addProxy(offered);
    return;
  }
  K const key = this->keyOf(offered);
  // One search: the place of a free key is the hint that stores it.
  auto const found = values_.lower_bound(key);
  if (found == values_.end() || found->first != key) {
    AbstractOwnedCollection::Operation operation(*this);
    this->modifying();
    values_.emplace_hint(found, key, offered);
    try {
      // Through the caller's handle: the upkeep may call back into this map.
      roadnetwork::collections::detail::link(*this, offered);
    } catch (...) {
      auto const entry = values_.find(key);
      if (entry != values_.end() &&
          roadnetwork::collections::detail::same(entry->second, offered)) {
        values_.erase(entry);
      }
      throw;
    }
    operation.commit();
    return;
  }
  if (roadnetwork::collections::detail::same(found->second, offered) || policy == KeepExisting) {
    return;
  }
  if (policy != Replace) {
    tq::kelv::reportException(tqk::messages::UniquenessConstraint());
  }
  X const element = offered;  // the caller's handle may be the entry that Replace overwrites
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  X const old = found->second;  // held until after the commit
  roadnetwork::collections::detail::ReleaseWalk walk(*this, composite());
  walk.release(old);
  found->second = element;
  try {
    roadnetwork::collections::detail::link(*this, element);
  } catch (...) {
    found->second = old;
    walk.undoLast(old);
    throw;
  }
  operation.commit();
}

template <class K, roadnetwork::collections::KeyedClassHandle X, class C>
std::vector<Value> ElementMapBase<K, X, C>::getAllKeys() const {
  std::vector<Value> keys;
  if (values_.empty()) {
    return keys;
  }
  meta::Type const type = roadnetwork::runtime::cachedPrimitiveType<unsigned long>();
  if (!type) {
    tq::kelv::reportException(tqk::messages::NoSuchType(u"UInteger64"));
  }
  keys.reserve(values_.size());
  for (auto const& entry : values_) {
    keys.push_back(roadnetwork::runtime::detail::box<unsigned long>(type, entry.first));
  }
  return keys;
}

template <class K, roadnetwork::collections::KeyedClassHandle X, class C>
typename ElementMapBase<K, X, C>::iterator ElementMapBase<K, X, C>::find(X const& element) const {
  auto const found = values_.find(this->keyOf(element));
  return found != values_.end() && roadnetwork::collections::detail::same(found->second, element)
             ? found
             : values_.end();
}

template <class K, roadnetwork::collections::KeyedClassHandle X, class C>
typename ElementMapBase<K, X, C>::iterator ElementMapBase<K, X, C>::erase(iterator position) {
  assert(position != values_.end());
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  X const element = position->second;  // held until after the commit
  roadnetwork::collections::detail::detach(element, ModelElement(owner()),
                                           this->getOppositeProperty(), composite());
  iterator const next = values_.erase(position);
  operation.commit();
  return next;
}

template <class K, roadnetwork::collections::KeyedClassHandle X, class C>
void ElementMapBase<K, X, C>::erase(iterator first, iterator last) {
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  bool const composite = this->composite();
  if (this->hasOpposite() || composite) {
    // Every element leaves before the first entry does; on a failure the elements detached so
    // far get their earlier ends back, last first.
    roadnetwork::collections::detail::ReleaseWalk walk(*this, composite);
    iterator at = first;
    try {
      for (; at != last; ++at) {
        walk.release(at->second);
      }
    } catch (...) {
      while (at != first) {
        --at;
        walk.undoLast(at->second);
      }
      throw;
    }
  }
  C dropped;  // the whole map leaves at once and is released after the commit
  if (first == values_.begin() && last == values_.end()) {
    dropped.swap(values_);
  } else {
    values_.erase(first, last);
  }
  operation.commit();
}

template <class K, roadnetwork::collections::KeyedClassHandle X, class C>
std::vector<ModelElement> ElementMapBase<K, X, C>::getAllValues() const {
  std::vector<ModelElement> all;
  all.reserve(values_.size());
  for (auto const& entry : values_) {
    all.push_back(entry.second);
  }
  return all;
}

template <class K, roadnetwork::collections::KeyedClassHandle X, class C>
void ElementMapBase<K, X, C>::basicAdd(ModelElement const& offered) {
  X const element = roadnetwork::collections::detail::handleOf<X>(offered);
  K const key = this->keyOf(element);
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  X displaced;  // an invalid occupant, released after the commit
  auto const [at, stored] = values_.try_emplace(key, element);
  if (!stored && !at->second) {
    displaced = std::exchange(at->second, element);
  }
  operation.commit();
}

template <class K, roadnetwork::collections::KeyedClassHandle X, class C>
void ElementMapBase<K, X, C>::basicRemove(ModelElement const& element) {
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  X dropped;  // released after the commit
  auto const found = values_.find(this->keyOf(element));
  if (found != values_.end() && roadnetwork::collections::detail::same(found->second, element)) {
    dropped = std::move(found->second);
    values_.erase(found);
  }
  operation.commit();
}

template <class K, roadnetwork::collections::KeyedClassHandle X, class C>
void ElementMapBase<K, X, C>::basicCopyValues(ReferenceCollection const& source) {
  if (&source == this) {
    return;
  }
  auto const* const other = dynamic_cast<ElementMapBase const*>(&source);
  if (other == nullptr) {
    tq::kelv::reportException(tqk::messages::InvalidValue());
  }
  this->copyFrom(*other);
}

template <class K, roadnetwork::collections::KeyedClassHandle X, class C>
bool ElementMapBase<K, X, C>::resolveAdd(ModelElement const& element) {
  return values_
      .try_emplace(this->keyOf(element), roadnetwork::collections::detail::handleOf<X>(element))
      .second;
}

template <class K, roadnetwork::collections::KeyedClassHandle X, class C>
void ElementMapBase<K, X, C>::forget(ModelElement const& element) noexcept {
  roadnetwork::collections::detail::bestEffort([&] {
    auto const found = values_.find(this->keyOf(element));
    if (found != values_.end() && roadnetwork::collections::detail::same(found->second, element)) {
      values_.erase(found);
    }
  });
}

// --- The view

template <class K, roadnetwork::collections::KeyedClassHandle X, class C>
void ElementMapBase<K, X, C>::MyGenericInterface::genericRemove(ModelElement const& element) {
  std::optional<X> const x = roadnetwork::collections::detail::admit<X>(element);
  if (!x) {
    return;
  }
  if (x->impl()->isProxy()) {
    map_->removeProxy(*x);
    return;
  }
  iterator const found = map_->find(*x);
  if (found != map_->end()) {
    map_->erase(found);
  }
}

template <class K, roadnetwork::collections::KeyedClassHandle X, class C>
meta::Type ElementMapBase<K, X, C>::MyGenericInterface::getQualifierType() const {
  meta::Property const& property = map_->getCollectionProperty();
  if (property) {
    if (meta::Property const qualifier = property->getQualifiedBy()) {
      return qualifier->getType();
    }
  }
  return roadnetwork::runtime::cachedPrimitiveType<unsigned long>();
}

}  // namespace tq::kelv
