// The unordered many-valued references and containments of model elements: one class template
// for every model class X. Only the collection factory makes sets (for a property without the
// ordered flag), so a set of the library has no opposite property; tests make sets with one
// through the constructor.
//
// The values are counted handles of X in a hash set, hashed by element uuid and equal by the
// identity of the element; each element is held at most once. Unresolved references (proxies)
// are parked in the proxy table of the level below. The typed operations (add, eraseAt,
// eraseRange) and the generic view test the element and keep its container (or, with an
// opposite property, its other end) up to date; the raw operations (basic*, resolveAdd)
// change only the set's own contents.
//
// Failures: an operation that raises leaves the values, the proxy table, reference counts,
// opposite ends and containers as they were; an upkeep step already made when a later one
// fails is undone (best effort). Resolution moves proxies into the values without bracket, and
// what it moved stays when a later entry fails.
//
// An element that is invalid is no element to the view, even while the set still holds it:
// genericRemove leaves it in place; the clears drop it.
#pragma once

#include <cassert>
#include <cstddef>
#include <memory>
#include <optional>
#include <roadnetwork/collections/typed_collection.hpp>
#include <roadnetwork/collections/typed_collection_with_proxies.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <tq/kelv/element_impl.hpp>
#include <tq/kelv/generic_interfaces.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <tq/kelv/owned_collection.hpp>
#include <tq/kelv/reference_collection.hpp>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tq::kelv {

// The type-erased view of a collection class.
template <class Collection>
class WrapperInterface;

template <roadnetwork::collections::ModelClassHandle X>
class UnorderedElementSet final
    : public TypedReferenceCollectionWithProxies<X, std::unordered_set<X>> {
  using Values = std::unordered_set<X>;
  using Base = TypedReferenceCollectionWithProxies<X, Values>;
  using Impl = ModelElement::Impl;

 public:
  // A position: one value in the set's order, or the end. The order carries no meaning; it
  // stays while the set is unchanged.
  using iterator = typename Values::const_iterator;

  // `owner` is null only for a detached copy; `opposite` is empty when the property has none.
  // The view is made here; if that fails, what was built is released again.
  UnorderedElementSet(ModelElement::CollectionPrivateTag, Impl* owner,
                      meta::Property const& property, meta::Property const& opposite)
      : Base(owner, property, opposite) {
    this->setGenericInterface(std::make_unique<WrapperInterface<UnorderedElementSet>>(*this));
  }
  // The parked proxies are released first, then the values, then the view.
  ~UnorderedElementSet() override = default;

  std::size_t size() const noexcept { return values_.size(); }
  iterator begin() const noexcept { return values_.begin(); }
  iterator end() const noexcept { return values_.end(); }
  // The position of this very element among the values (one hash), or the end; parked proxies
  // are not consulted. No test of the element's class.
  iterator find(ModelElement const& element) const { return values_.find(element); }

  // Stores a usable element, linked to the owner, inside one bracket, and returns its position
  // and true. The model test comes first; a proxy is parked instead and gives (end, false); an
  // element already held gives (its position, false) without bracket; an unusable one gives
  // (end, false).
  std::pair<iterator, bool> add(X const& element);
  // Detaches the element at `position` and removes it, inside one bracket; returns the
  // position after it.
  iterator eraseAt(iterator position);
  // Detaches every element of [first, last), then removes them, inside one bracket (also for
  // an empty range); parked proxies stay.
  void eraseRange(iterator first, iterator last);

  // --- The family's virtual operations

  // The values in the set's order; parked proxies are left out.
  std::vector<ModelElement> getAllValues() const override;
  // Raw insertion inside its own bracket, which runs also when the element is held already.
  // No test, no linking, no proxy table.
  void basicAdd(ModelElement const& element) override;
  // Raw removal of this very element inside its own bracket, which runs also when it is not
  // held; no upkeep, parked proxies are not consulted.
  void basicRemove(ModelElement const& element) override;
  // The values and the proxy table (or its absence) become copies of another set's of this
  // same class, inside one bracket and without upkeep; a copy lists the source's order. A
  // source of any other class raises "tqk:messages"/InvalidValue and a copy onto itself
  // changes nothing, both before the bracket. The copies are built aside, so a failure keeps
  // the old contents.
  void basicCopyValues(ReferenceCollection const& source) override;
  bool resolveAdd(ModelElement const& element) override {
    return values_.insert(roadnetwork::collections::detail::handleOf<X>(element)).second;
  }

 protected:
  void forget(ModelElement const& element) noexcept override;

 private:
  friend class WrapperInterface<UnorderedElementSet>;
  using Base::values_;

  Impl* owner() const noexcept { return this->getOwner(); }
  bool composite() const { return !this->hasOpposite() && this->isComposite(); }

#ifdef __GLIBCXX__
  static_assert(std::__cache_default<X, std::hash<X>>::value,
                "each entry keeps its hash, so that an erase by position hashes nothing");
#endif
};

// The set's type-erased view. It tests that an element is of X's class (X or a subclass) and
// uses the set's typed operations; an unusable element ends every call without effect or
// error.
template <roadnetwork::collections::ModelClassHandle X>
class WrapperInterface<UnorderedElementSet<X>> final : public GenericCollectionInterface {
 public:
  explicit WrapperInterface(UnorderedElementSet<X>& set) : set_(&set) {}

  // Parked proxies are not counted.
  unsigned long genericSize() const override { return set_->size(); }
  void genericAdd(ModelElement const& element) override {
    if (std::optional<X> const x = roadnetwork::collections::detail::admit<X>(element)) {
      set_->add(*x);
    }
  }
  // A proxy is forgotten in the proxy table; an element is erased with its upkeep when it is
  // held, found by one hash.
  void genericRemove(ModelElement const& element) override {
    if (!roadnetwork::collections::detail::admits<X>(element)) {
      return;
    }
    if (element.impl()->isProxy()) {
      set_->removeProxy(roadnetwork::collections::detail::handleOf<X>(element));
      return;
    }
    auto const found = set_->find(element);
    if (found != set_->end()) {
      set_->eraseAt(found);
    }
  }
  // Every value detached and removed in one bracket, then the parked proxies released; the
  // table stays.
  void genericClear() override {
    set_->eraseRange(set_->begin(), set_->end());
    set_->clearProxies();
  }
  void genericBasicClear() override { set_->basicClear(); }
  // Whether the element is one of the values; a proxy is not, even when it is parked.
  bool genericContains(ModelElement const& element) const override {
    return element && roadnetwork::collections::detail::isOfClass<X>(element) &&
           set_->find(element) != set_->end();
  }

 private:
  UnorderedElementSet<X>* set_;
};

template <roadnetwork::collections::ModelClassHandle X>
std::pair<typename UnorderedElementSet<X>::iterator, bool> UnorderedElementSet<X>::add(
    X const& offered) {
  if (!offered) {
    return {end(), false};
  }
  this->checkCompatibleModel(offered);
  if (offered.impl()->isProxy()) {
    this->addProxy(offered);
    return {end(), false};
  }
  if (auto const held = values_.find(offered); held != values_.end()) {
    return {held, false};
  }
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  iterator const at = values_.insert(offered).first;
  try {
    // Through the caller's handle: the upkeep may call back into this set.
    roadnetwork::collections::detail::link(*this, offered);
  } catch (...) {
    forget(offered);
    throw;
  }
  operation.commit();
  return {at, true};
}

template <roadnetwork::collections::ModelClassHandle X>
typename UnorderedElementSet<X>::iterator UnorderedElementSet<X>::eraseAt(iterator position) {
  assert(position != values_.end());
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  X const element = *position;  // held until after the commit
  roadnetwork::collections::detail::detach(element, ModelElement(owner()),
                                           this->getOppositeProperty(), composite());
  iterator const next = values_.erase(position);
  operation.commit();
  return next;
}

template <roadnetwork::collections::ModelClassHandle X>
void UnorderedElementSet<X>::eraseRange(iterator first, iterator last) {
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  bool const composite = this->composite();
  if (this->hasOpposite() || composite) {
    // Every element leaves before the first entry does; on a failure the elements detached so
    // far get their earlier ends back, last first (a forward walk is retraced from its start).
    roadnetwork::collections::detail::ReleaseWalk walk(*this, composite);
    std::size_t released = 0;
    try {
      for (iterator at = first; at != last; ++at, ++released) {
        walk.release(*at);
      }
    } catch (...) {
      std::vector<X const*> done;
      roadnetwork::collections::detail::bestEffort([&] {
        done.reserve(released);
        for (iterator at = first; done.size() < released; ++at) {
          done.push_back(&*at);
        }
      });
      if (done.size() == released) {
        while (!done.empty()) {
          walk.undoLast(*done.back());
          done.pop_back();
        }
      }
      throw;
    }
  }
  // A whole set leaves at once and is released after the commit; its bucket array then comes
  // back, an empty set's too (else the set would start again from a single bucket).
  Values dropped;
  bool const whole = first == values_.begin() && last == values_.end();
  if (whole) {
    dropped.swap(values_);
  } else {
    values_.erase(first, last);
  }
  operation.commit();
  if (whole && values_.empty()) {
    dropped.clear();
    values_.swap(dropped);
  }
}

template <roadnetwork::collections::ModelClassHandle X>
std::vector<ModelElement> UnorderedElementSet<X>::getAllValues() const {
  std::vector<ModelElement> all;
  all.reserve(values_.size());
  for (X const& value : values_) {
    all.push_back(value);
  }
  return all;
}

template <roadnetwork::collections::ModelClassHandle X>
void UnorderedElementSet<X>::basicAdd(ModelElement const& element) {
  X handle = roadnetwork::collections::detail::handleOf<X>(element);
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  values_.insert(std::move(handle));
  operation.commit();
}

template <roadnetwork::collections::ModelClassHandle X>
void UnorderedElementSet<X>::basicRemove(ModelElement const& element) {
  ModelElement const held = element;  // the caller's handle may be the entry
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  typename Values::node_type dropped;  // released after the commit
  if (auto const found = values_.find(held); found != values_.end()) {
    dropped = values_.extract(found);
  }
  operation.commit();
}

template <roadnetwork::collections::ModelClassHandle X>
void UnorderedElementSet<X>::basicCopyValues(ReferenceCollection const& source) {
  if (&source == this) {
    return;
  }
  auto const* const other = dynamic_cast<UnorderedElementSet const*>(&source);
  if (other == nullptr) {
    tq::kelv::reportException(tqk::messages::InvalidValue());
  }
  this->copyFrom(*other);
}

template <roadnetwork::collections::ModelClassHandle X>
void UnorderedElementSet<X>::forget(ModelElement const& element) noexcept {
  roadnetwork::collections::detail::bestEffort([&] {
    if (auto const found = values_.find(element); found != values_.end()) {
      values_.erase(found);
    }
  });
}

}  // namespace tq::kelv
