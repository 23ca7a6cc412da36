// The level of the collections that park unresolved references (proxies) apart from their
// values, in a hash table by proxy identifier made on first use: the keyed maps and the
// unordered sets. Sequences keep their proxies in place instead.
//
// Resolution (resolveAll, resolveLocal, basicContainsProxyTo, replaceProxy) moves an entry's
// element into the values through the derived level's resolveAdd and erases the entry only when
// resolveAdd stored it: an entry whose element is a value already stays parked, and comes back
// into the values at the next resolution after that value is removed. The walks rely on the
// framework's resolution leaving the table alone.
#pragma once

#include <cassert>
#include <memory>
#include <roadnetwork/collections/typed_collection.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <tq/kelv/element_impl.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <tq/kelv/proxy.hpp>
#include <tq/kelv/reference_collection.hpp>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tq::kelv {

// What a resolved element does on entering the values is the derived level's resolveAdd.
template <class X, class C>
class TypedReferenceCollectionWithProxies : public TypedReferenceCollection<X, C> {
  using Base = TypedReferenceCollection<X, C>;

 public:
  using ProxyTable = std::unordered_map<ProxyId, X>;

  // Parks a proxy under its proxy identifier, inside one bracket; an identifier already
  // parked keeps its entry. A proxy into another model, offered to a property that refuses
  // such references, raises "tqk:messages"/CannotCreateCrossModelAssociation first. A proxy is
  // not linked. A table made here is kept only when the proxy is parked in it.
  void addProxy(X const& proxy);
  // Forgets a parked proxy, inside one bracket that runs also when it is not parked; nothing
  // without a table, nor for an element without proxy identifier.
  void removeProxy(X const& proxy);
  // Null until the first proxy is parked.
  ProxyTable const* proxies() const noexcept { return proxies_.get(); }

  // The values, then the parked proxies in the table's order.
  std::vector<ModelElement> getAllValuesAndProxies() const override;
  // The framework reports that the proxy parked under `element`'s persistent identifier (the
  // form with its model) resolved to it: when resolveAdd stores the element, it is linked as
  // an addition links it and the entry goes. The index means nothing here. No bracket, no
  // modifying().
  void replaceProxy(ModelElement const& element, unsigned long index) override;
  // Move every parked proxy that resolves to a usable element of X's class into the values
  // when resolveAdd stores it; the others stay parked, without error. No bracket, no
  // modifying(), no linking. resolveAll does nothing without owner and, with an opposite
  // property, takes only elements that already name the owner; resolveLocal passes over
  // proxies into other models.
  void resolveAll() override { resolveProxies(false); }
  void resolveLocal() override { resolveProxies(true); }
  // A proxy is parked, anything else added raw.
  void basicAddWithProxy(ModelElement const& element) override;
  // Whether a parked proxy stands for `element` (as the model peeks), answered true only once
  // the element has moved into the values in its place; false for an empty element.
  bool basicContainsProxyTo(ModelElement const& element) override;
  // Stores a resolved element raw: true when it was stored. No bracket.
  virtual bool resolveAdd(ModelElement const& element) = 0;

 protected:
  using Base::Base;
  ~TypedReferenceCollectionWithProxies() override = default;

  // Takes an element that resolveAdd stored back out: the undo of a resolution whose linking
  // failed.
  virtual void forget(ModelElement const& element) noexcept = 0;
  // Releases every parked proxy, out of the table; the table and its bucket array stay, so
  // that parking again allocates only the entries.
  void clearProxies() noexcept {
    if (proxies_) {
      ProxyTable dropped;
      dropped.swap(*proxies_);
      dropped.clear();
      if (proxies_->empty()) {
        proxies_->swap(dropped);
      }
    }
  }
  static std::unique_ptr<ProxyTable> makeTable() {
    auto table = std::make_unique<ProxyTable>(1);
    table->max_load_factor(1.0f);
    return table;
  }
  // The raw copy of another collection of the same class: the values and the proxy table (or
  // its absence) become copies of `source`'s, inside one bracket and without upkeep. Both
  // copies are built aside and swapped in together, so a failure keeps the old contents; they
  // are released after the commit.
  void copyFrom(TypedReferenceCollectionWithProxies const& source);

  std::unique_ptr<ProxyTable> proxies_;

 private:
  void resolveProxies(bool localOnly);
};

template <class X, class C>
void TypedReferenceCollectionWithProxies<X, C>::addProxy(X const& proxy) {
  optional<ProxyId> const id = proxy.impl()->getProxyId();
  assert(id && "only proxies are parked");
  meta::Property const& property = this->getCollectionProperty();
  if (property && !property->allowsCrossModelAssociations() && id->external) {
    tq::kelv::reportException(tqk::messages::CannotCreateCrossModelAssociation());
  }
  std::unique_ptr<ProxyTable> made = proxies_ ? nullptr : makeTable();
  ProxyTable& table = made ? *made : *proxies_;
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  table.emplace(*id, proxy);
  if (made) {
    proxies_ = std::move(made);
  }
  operation.commit();
}

template <class X, class C>
void TypedReferenceCollectionWithProxies<X, C>::removeProxy(X const& proxy) {
  if (!proxies_) {
    return;
  }
  optional<ProxyId> const id = proxy.impl()->getProxyId();
  if (!id) {
    return;
  }
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  typename ProxyTable::node_type const dropped = proxies_->extract(*id);  // after the commit
  operation.commit();
}

template <class X, class C>
std::vector<ModelElement> TypedReferenceCollectionWithProxies<X, C>::getAllValuesAndProxies()
    const {
  if (!proxies_ || proxies_->empty()) {
    return this->getAllValues();
  }
  // One allocation for both: the values in their order, then the parked proxies.
  std::vector<ModelElement> all;
  all.reserve(this->values_.size() + proxies_->size());
  for (auto const& entry : this->values_) {
    if constexpr (requires { entry.second; }) {
      all.push_back(entry.second);
    } else {
      all.push_back(entry);
    }
  }
  for (auto const& entry : *proxies_) {
    all.push_back(entry.second);
  }
  return all;
}

template <class X, class C>
void TypedReferenceCollectionWithProxies<X, C>::replaceProxy(ModelElement const& element,
                                                             unsigned long) {
  // An element of another class cannot be held as an X.
  if (!proxies_ || element.impl() == nullptr ||
      !roadnetwork::collections::detail::isOfClass<X>(element)) {
    return;
  }
  ProxyId const id = element.impl()->getPersistentProxyId(true);
  if (proxies_->find(id) == proxies_->end() || !resolveAdd(element)) {
    return;
  }
  try {
    roadnetwork::collections::detail::link(*this, element);
  } catch (...) {
    forget(element);
    throw;
  }
  typename ProxyTable::node_type const dropped = proxies_->extract(id);
}

template <class X, class C>
void TypedReferenceCollectionWithProxies<X, C>::resolveProxies(bool localOnly) {
  if ((!localOnly && this->getOwner() == nullptr) || !proxies_ || proxies_->empty()) {
    return;
  }
  bool const opposite = !localOnly && this->hasOpposite();
  for (auto next = proxies_->begin(); next != proxies_->end();) {
    auto const current = next++;
    if (localOnly) {
      // An entry whose element reports no identifier is not known to be local.
      optional<ProxyId> const id = current->second.impl()->getProxyId();
      if (!id || id->external) {
        continue;
      }
    }
    ModelElement const resolved = this->resolveProxy(current->second);
    if (!resolved || resolved.impl()->isProxy() ||
        !roadnetwork::collections::detail::isOfClass<X>(resolved)) {
      continue;
    }
    if (opposite &&
        !this->getOwner()->_inverseContainsThis(resolved, this->getOppositeProperty())) {
      continue;
    }
    if (resolveAdd(resolved)) {
      typename ProxyTable::node_type const dropped = proxies_->extract(current);
    }
  }
}

template <class X, class C>
void TypedReferenceCollectionWithProxies<X, C>::basicAddWithProxy(ModelElement const& element) {
  if (element.impl()->isProxy()) {
    addProxy(roadnetwork::collections::detail::handleOf<X>(element));
  } else {
    this->basicAdd(element);
  }
}

template <class X, class C>
bool TypedReferenceCollectionWithProxies<X, C>::basicContainsProxyTo(ModelElement const& element) {
  if (!proxies_ || proxies_->empty() || element.impl() == nullptr ||
      !roadnetwork::collections::detail::isOfClass<X>(element)) {
    return false;
  }
  for (auto next = proxies_->begin(); next != proxies_->end();) {
    auto const current = next++;
    if (this->peekResolveProxy(current->second).impl() == element.impl() && resolveAdd(element)) {
      typename ProxyTable::node_type const dropped = proxies_->extract(current);
      return true;
    }
  }
  return false;
}

template <class X, class C>
void TypedReferenceCollectionWithProxies<X, C>::copyFrom(
    TypedReferenceCollectionWithProxies const& source) {
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  C values(source.values_);
  std::unique_ptr<ProxyTable> table;
  if (source.proxies_) {
    table = std::make_unique<ProxyTable>(*source.proxies_);
  }
  // Nothing below fails.
  values.swap(this->values_);
  table.swap(proxies_);
  operation.commit();
  this->release(values);
}

}  // namespace tq::kelv
