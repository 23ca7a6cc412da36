// The ordered many-valued references and containments of model elements: one class template
// for every model class X. An element that owns such a property creates its sequence, keeps it
// for its whole life and deletes it with itself; undo snapshots hold ownerless copies.
//
// Entries are counted handles of X in order; an unresolved reference (a proxy) stays in its
// entry until it resolves. The typed operations (add, insertAt, setAt, eraseAt, eraseRange) and
// the generic view test the element and keep the other end up to date: with an opposite
// property through the owner's _inverseAddThis and the element's inverseRemove, for a
// containment through _setContainedByThis and basicSetContainer. The raw operations (basic*)
// change only the entries, so the two ends never call each other back.
//
// Failures: an operation that raises leaves the entries, reference counts, opposite ends and
// containers as they were. Each step of the upkeep is a call into another element; when a
// later step fails, the steps already made are undone in reverse (best effort: an undo step that
// raises in turn is dropped and the first error propagates). Resolving a proxy in place is no
// change of the property's value and stays.
//
// Unique sequences can hold repeats through proxies: a proxy is never reported as contained,
// so add(p) appends p again, and two proxies that resolve to one element both hold it.
#pragma once

#include <algorithm>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <roadnetwork/collections/typed_collection.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <tq/kelv/element_impl.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <tq/kelv/reference_collection.hpp>
#include <type_traits>
#include <utility>
#include <vector>

namespace tq::kelv {

template <roadnetwork::collections::ModelClassHandle X>
class ElementSequence;

template <roadnetwork::collections::ModelClassHandle X>
class ElementSequence final : public TypedReferenceCollection<X, std::vector<X>> {
  using Base = TypedReferenceCollection<X, std::vector<X>>;
  using Impl = ModelElement::Impl;

 public:
  class GenericSequence;

  // A position: the sequence and one entry, or the end. Dereferencing resolves a proxy held
  // there in place first, through a read-only sequence too: the entry then holds the element
  // the proxy stands for, which is no change of the property's value. Positions taken before an
  // insertion or erasure are not used after it; the changing operations take positions of the
  // writable sequence only and return the position to go on with.
  template <bool ReadOnly>
  class Position {
    using Sequence = std::conditional_t<ReadOnly, ElementSequence const, ElementSequence>;

   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = X;
    using difference_type = std::ptrdiff_t;
    using pointer = X const*;
    using reference = X const&;

    Position() = default;
    // A position of the writable sequence is one of the read-only sequence as well.
    template <bool Other>
    Position(Position<Other> const& other) noexcept requires(ReadOnly && !Other)
        : sequence_(other.sequence_), index_(other.index_) {}
    reference operator*() const { return sequence_->resolvingDeref(*this); }
    pointer operator->() const { return &**this; }
    reference operator[](difference_type n) const { return *(*this + n); }
    Position& operator++() { return *this += 1; }
    Position operator++(int) {
      Position const was = *this;
      ++*this;
      return was;
    }
    Position& operator--() { return *this -= 1; }
    Position operator--(int) {
      Position const was = *this;
      --*this;
      return was;
    }
    Position& operator+=(difference_type n) {
      index_ = static_cast<std::size_t>(static_cast<difference_type>(index_) + n);
      return *this;
    }
    Position& operator-=(difference_type n) { return *this += -n; }
    friend Position operator+(Position i, difference_type n) { return i += n; }
    friend Position operator+(difference_type n, Position i) { return i += n; }
    friend Position operator-(Position i, difference_type n) { return i -= n; }
    friend difference_type operator-(Position const& a, Position const& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(Position const&, Position const&) = default;
    friend auto operator<=>(Position const&, Position const&) = default;
    // Entries before this position.
    std::size_t index() const { return index_; }

   private:
    friend class ElementSequence;
    friend class Position<!ReadOnly>;
    Position(Sequence* sequence, std::size_t index) : sequence_(sequence), index_(index) {}
    Sequence* sequence_ = nullptr;
    std::size_t index_ = 0;
  };
  using iterator = Position<false>;
  using const_iterator = Position<true>;

  // `owner` is null only for an undo snapshot's copy; `opposite` is empty when the property
  // has none. The view is made here; if that fails, what was built is released again.
  ElementSequence(Impl* owner, bool unique, meta::Property const& property,
                  meta::Property const& opposite)
      : Base(owner, property, opposite), unique_(unique) {
    this->setGenericInterface(std::make_unique<GenericSequence>(*this));
  }

  std::size_t size() const noexcept { return values_.size(); }
  bool isUnique() const noexcept { return unique_; }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, values_.size()}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, values_.size()}; }
  // The position of the entry at `index` (`size()` gives the end).
  iterator at(std::size_t index) {
    assert(index <= values_.size());
    return {this, index};
  }
  const_iterator at(std::size_t index) const {
    assert(index <= values_.size());
    return {this, index};
  }

  // --- Membership and adding

  // False for an unusable element and for a proxy, even one that is an entry. With a
  // single-valued opposite property the element is asked instead of searching: contained
  // exactly when its opposite end names the owner (so an ownerless copy contains the elements
  // whose end is empty). Otherwise the entries are searched as stored.
  bool contains(X const& element) const;
  // Appends a usable element with the upkeep of its other end, inside one bracket. The model
  // test comes first; a unique sequence that already contains the element changes nothing and
  // opens no bracket. A proxy is appended like any element.
  void add(X const& element);

  // --- Putting an element back where it stood

  // An element's place among the entries: the sequence and the index, or no sequence.
  struct Place {
    ElementSequence* sequence = nullptr;
    std::size_t index = 0;
  };
  // Where `owner`'s sequence of `property` (the live one, nothing resolved) holds `element`;
  // no sequence when `owner` has none of this class or it does not hold the element. Best
  // effort: a look-up that raises finds none.
  static Place placeOf(ModelElement const& owner, meta::Property const& property,
                       ModelElement const& element) noexcept;
  // Puts the element back at its place (at the end when fewer entries are left), unless the
  // sequence holds it again: raw, with no bracket, modifying() or upkeep. Only the undo of a raw
  // removal earlier in the same change, whose modifying() kept the entries for a rollback.
  static void restorePlace(Place const& place, X const& element);

  // --- Positions (not tested: debug assertions only)

  // Resolves the proxy in one entry in place when the answer is a valid element that is no
  // proxy and, for a two-way reference that is no containment, already names the owner; a
  // containment does not take its owner or an element above it. No bracket, no modifying(),
  // no upkeep. Logically const: the entry comes to hold the element its proxy stands for.
  void resolveProxyAt(const_iterator position) const;
  X const& resolvingDeref(const_iterator position) const;
  X resolvingGet(const_iterator position) const { return resolvingDeref(position); }
  // Makes the entry at `position` hold `element` (after resolving its proxy). The same element
  // changes nothing; an unusable one raises CannotAddNonExistentObject; one that a unique
  // sequence contains raises CannotAddSecondObject; else basicReplace (the class is final: a
  // unique two-way sequence runs its body with the element's end already read).
  void setAt(iterator position, X const& element);
  // Inserts before `position` with the upkeep, inside one bracket, and returns the position of
  // the element: the new entry, or the entry a unique sequence already holds it in (found by
  // identity as stored, proxies included), or the end for an unusable element.
  iterator insertAt(iterator position, X const& element);
  // Releases the other end of the entry (resolving its proxy first), then erases it, inside
  // one bracket; returns the position of the entry that followed.
  iterator eraseAt(iterator position);
  // The same over [first, last), with one bracket and one modifying() for the whole range;
  // every element is released before the first entry leaves.
  void eraseRange(iterator first, iterator last);

  // --- The family's virtual operations

  // The elements in order, each proxy resolved in place where it can be; proxies that stay are
  // left out. A const read that writes resolved elements into the entries.
  std::vector<ModelElement> getAllValues() const override;
  // Every entry as stored.
  std::vector<ModelElement> getAllValuesAndProxies() const override;
  // The framework hands over what the proxy at `index` resolved to. The entry takes it, with
  // the upkeep of add, without bracket or uniqueness test. An index outside the entries, an
  // empty element, an entry that is no proxy and an element that add would refuse as the
  // owner's own container are ignored.
  void replaceProxy(ModelElement const& element, unsigned long index) override;
  // Resolve the proxies among the entries present when the walk starts, in place; resolveLocal
  // passes over proxies into other models.
  void resolveAll() override { resolveProxies(false); }
  void resolveLocal() override { resolveProxies(true); }
  // Makes the entries copies of a sequence's of the same class, in order, repeats and proxies
  // as they stand, inside one bracket and without upkeep. A source of any other class raises
  // "tqk:messages"/InvalidValue and a copy onto itself changes nothing, both before the
  // bracket. The new entries are built aside (one allocation), so a failure keeps the old.
  void basicCopyValues(ReferenceCollection const& source) override;
  // Raw append inside its own bracket: no test of any kind and no upkeep.
  void basicAdd(ModelElement const& element) override;
  // Raw removal of the first entry that holds the element, as stored; no bracket when none
  // does.
  void basicRemove(ModelElement const& element) override;
  // Whether a proxy entry stands for `element` (as the model peeks); the first such entry then
  // holds the element itself. No bracket, no modifying(), no upkeep; false without owner and
  // for an element that a containment may not hold (its owner or above).
  bool basicContainsProxyTo(ModelElement const& element) override;
  // Replaces the element of one entry, inside its own bracket: the model test, modifying(),
  // the entry's proxy resolved, the new element linked before the old one is unlinked (an
  // opposite end only for elements that are no proxies), then the entry takes the new one.
  virtual void basicReplace(iterator position, X const& element);

 private:
  friend class GenericSequence;
  using Base::values_;

  // What an element's other end was before this sequence linked it, to put it back when a
  // later step of the same operation fails.
  struct PriorEnd {
    ModelElement opposite;  // the element its single-valued opposite named
    Place other;            // the element's place in that one's sequence of this property
    Impl* container = nullptr;
    meta::Property feature;
  };

  Impl* owner() const noexcept { return this->getOwner(); }
  // Whether the sequence is a containment and the element its owner or above the owner in its
  // chain of containers: holding it, the element would come to contain itself, and destroying
  // it would not end.
  bool wouldContainItself(ModelElement const& element) const;
  // Raises "tqk:messages"/InvalidValue for such an element; nothing else is tested or changed.
  void refuseOwnContainer(X const& element) const;
  static bool same(ModelElement const& a, ModelElement const& b) noexcept {
    return roadnetwork::collections::detail::same(a, b);
  }
  // The first entry that holds the element as stored, or size().
  std::size_t find(ModelElement const& element) const noexcept {
    auto const found = std::find_if(values_.begin(), values_.end(),
                                    [&](X const& value) { return same(value, element); });
    return static_cast<std::size_t>(found - values_.begin());
  }
  void resolveProxies(bool localOnly);
  // The upkeep of an element that joins.
  void join(X const& element);
  // The upkeep of an element that leaves.
  void leave(X const& element, ModelElement const& owner, meta::Property const& opposite,
             bool composite);
  PriorEnd priorEnd(X const& element) const;
  // Undoes join(element), putting back what priorEnd recorded.
  void restoreEnd(X const& element, PriorEnd const& prior);
  // basicReplace, with the new element's earlier end when the caller has read it.
  void replace(iterator position, X const& element, PriorEnd const* known);
  // Takes the entry at `index` out again when it still holds `element`.
  void dropEntry(std::size_t index, ModelElement const& element) noexcept;

  bool unique_;
};

// The sequence's type-erased view. It tests that an element is of X's class (X or a subclass),
// holds it as an X handle for the call and uses the typed operations. An unusable element
// ends every call without effect or error. Positions are checked where they are first used,
// before any bracket opens: "tqk:messages"/InvalidValue when genericAt, genericReplace or
// genericRemoveAt get an index at or past the end, when genericInsert or genericEnsureAt get one
// past the end, or when genericEnsureAt gets the end for an element a unique sequence holds.
template <roadnetwork::collections::ModelClassHandle X>
class ElementSequence<X>::GenericSequence final : public GenericSequenceInterface {
 public:
  explicit GenericSequence(ElementSequence& sequence) : sequence_(&sequence) {}

  unsigned long genericSize() const override { return sequence_->size(); }
  void genericAdd(ModelElement const& element) override {
    if (std::optional<X> const x = admit(element)) {
      sequence_->add(*x);
    }
  }
  // Inserts the element at `index`; when a unique sequence already holds it, exchanges it with
  // the entry at `index` instead, in a bracket of its own.
  void genericEnsureAt(ModelElement const& element, unsigned long index) override;
  // Removes the first entry that is the element, resolving the entries it passes.
  void genericRemove(ModelElement const& element) override;
  void genericClear() override { sequence_->eraseRange(sequence_->begin(), sequence_->end()); }
  void genericBasicClear() override { sequence_->basicClear(); }
  bool genericContains(ModelElement const& element) const override {
    std::optional<X> const x = admitSilently(element);
    return x && sequence_->contains(*x);
  }
  // The entry at `index`, resolved first where it can be.
  ModelElement genericAt(unsigned long index) override {
    requireBelowEnd(index);
    return sequence_->resolvingGet(sequence_->at(index));
  }
  void genericInsert(ModelElement const& element, unsigned long index) override;
  void genericReplace(ModelElement const& element, unsigned long index) override {
    if (std::optional<X> const x = admit(element)) {
      requireBelowEnd(index);
      sequence_->setAt(sequence_->at(index), *x);
    }
  }
  void genericRemoveAt(unsigned long index) override {
    requireBelowEnd(index);
    sequence_->eraseAt(sequence_->at(index));
  }
  // The first entry that is the element as stored (nothing resolved); -1 when there is none.
  std::int32_t genericIndexOf(ModelElement const& element) const override {
    std::optional<X> const x = admitSilently(element);
    if (!x) {
      return -1;
    }
    std::size_t const index = sequence_->find(*x);
    return index == sequence_->size() ? -1 : static_cast<std::int32_t>(index);
  }

 private:
  static std::optional<X> admit(ModelElement const& element) {
    return roadnetwork::collections::detail::admit<X>(element);
  }
  static std::optional<X> admitSilently(ModelElement const& element) {
    return roadnetwork::collections::detail::admitSilently<X>(element);
  }
  void requireBelowEnd(unsigned long index) const {
    if (index >= sequence_->size()) {
      tq::kelv::reportException(tqk::messages::InvalidValue());
    }
  }
  void requireAtMostEnd(unsigned long index) const {
    if (index > sequence_->size()) {
      tq::kelv::reportException(tqk::messages::InvalidValue());
    }
  }

  ElementSequence* sequence_;
};

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::basicCopyValues(ReferenceCollection const& source) {
  if (&source == this) {
    return;
  }
  auto const* const sequence = dynamic_cast<ElementSequence const*>(&source);
  if (sequence == nullptr) {
    tq::kelv::reportException(tqk::messages::InvalidValue());
  }
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  this->replaceValues(sequence->values_);
  operation.commit();
}

// --- ElementSequence: membership and adding

template <roadnetwork::collections::ModelClassHandle X>
bool ElementSequence<X>::contains(X const& element) const {
  if (!element || element.impl()->isProxy()) {
    return false;
  }
  if (this->hasOpposite()) {
    meta::Property const opposite = this->getOppositeProperty();
    if (opposite->getUpper() == 1) {
      Value const value =
          element.impl()->getPropertyValue(opposite, Impl::ReflectionPrivateTag::PUBLIC_ACCESS);
      return value.getValue<ModelElement>().impl() == owner();
    }
  }
  return find(element) != values_.size();
}

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::add(X const& offered) {
  if (!offered) {
    return;
  }
  X const element = offered;  // the caller's handle may be an entry that the upkeep moves
  refuseOwnContainer(element);
  this->checkCompatibleModel(element);
  if (unique_ && contains(element)) {
    return;
  }
  AbstractOwnedCollection::Operation operation(*this);
  std::size_t const index = values_.size();
  basicAdd(element);
  try {
    join(element);
  } catch (...) {
    dropEntry(index, element);
    throw;
  }
  operation.commit();
}

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::basicAdd(ModelElement const& element) {
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  values_.push_back(roadnetwork::collections::detail::handleOf<X>(element));
  operation.commit();
}

template <roadnetwork::collections::ModelClassHandle X>
bool ElementSequence<X>::wouldContainItself(ModelElement const& element) const {
  if (!this->isComposite()) {
    return false;
  }
  Impl const* const candidate = element.impl();
  for (Impl const* above = owner(); above != nullptr; above = above->basicContainer()) {
    if (above == candidate) {
      return true;
    }
  }
  return false;
}

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::refuseOwnContainer(X const& element) const {
  if (wouldContainItself(element)) {
    tq::kelv::reportException(tqk::messages::InvalidValue());
  }
}

// --- Upkeep

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::join(X const& element) {
  assert((owner() != nullptr || (!this->hasOpposite() && !this->isComposite())) &&
         "an ownerless copy is never added to");
  roadnetwork::collections::detail::link(*this, element);
}

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::leave(X const& element, ModelElement const& heldOwner,
                               meta::Property const& opposite, bool composite) {
  roadnetwork::collections::detail::detach(element, heldOwner, opposite, composite);
}

template <roadnetwork::collections::ModelClassHandle X>
typename ElementSequence<X>::PriorEnd ElementSequence<X>::priorEnd(X const& element) const {
  PriorEnd prior;
  if (this->hasOpposite()) {
    meta::Property const opposite = this->getOppositeProperty();
    if (opposite->getUpper() == 1) {
      prior.opposite = element.impl()
                           ->getPropertyValue(opposite, Impl::ReflectionPrivateTag::PUBLIC_ACCESS)
                           .template getValue<ModelElement>();
    }
    if (prior.opposite.impl() != nullptr && prior.opposite.impl() != owner()) {
      // Without it the element would go back to the end of that collection.
      prior.other = placeOf(prior.opposite, this->getCollectionProperty(), element);
    }
  } else if (this->isComposite()) {
    prior.container = element.impl()->basicContainer();
    prior.feature = element.impl()->containmentFeature();
  }
  return prior;
}

// An element that the link took from another owner goes back to its place in that owner's
// sequence, raw; when that sequence is not known, through the owner's raw hook (at its end).
template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::restoreEnd(X const& element, PriorEnd const& prior) {
  if (this->hasOpposite()) {
    ModelElement const heldOwner(owner());
    meta::Property const opposite = this->getOppositeProperty();
    element.impl()->inverseRemove(heldOwner, opposite);
    if (prior.opposite.impl() != nullptr) {
      element.impl()->inverseAdd(prior.opposite, opposite);
    }
    if (prior.opposite.impl() == nullptr || prior.opposite.impl() == owner()) {
      return;
    }
    if (prior.other.sequence != nullptr) {
      restorePlace(prior.other, element);
    } else {
      prior.opposite.impl()->inverseAdd(element, this->getCollectionProperty());
    }
  } else if (this->isComposite()) {
    element.impl()->basicSetContainer(prior.container, prior.feature, Impl::NO_INDEX);
    // Moved from another owner of this property, the element had left that one's collection:
    // it goes back there, raw, at its end.
    if (roadnetwork::collections::detail::leavesOldContainer(
            prior.container, prior.feature, owner(), this->getCollectionProperty())) {
      prior.container->inverseAdd(element, prior.feature);
    }
  }
}

template <roadnetwork::collections::ModelClassHandle X>
typename ElementSequence<X>::Place ElementSequence<X>::placeOf(
    ModelElement const& owner, meta::Property const& property,
    ModelElement const& element) noexcept {
  Place place;
  roadnetwork::collections::detail::bestEffort([&] {
    Value const value =
        owner.impl()->getPropertyValue(property, Impl::ReflectionPrivateTag::IN_MEMORY_ONLY);
    auto* const sequence =
        dynamic_cast<ElementSequence*>(static_cast<AbstractOwnedCollection*>(value.data));
    if (sequence != nullptr) {
      if (std::size_t const at = sequence->find(element); at != sequence->size()) {
        place = {sequence, at};
      }
    }
  });
  return place;
}

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::restorePlace(Place const& place, X const& element) {
  ElementSequence& sequence = *place.sequence;
  if (sequence.find(element) == sequence.size()) {
    std::size_t const index = std::min(place.index, sequence.size());
    sequence.values_.insert(sequence.values_.begin() + static_cast<std::ptrdiff_t>(index), element);
  }
}

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::dropEntry(std::size_t index, ModelElement const& element) noexcept {
  if (index < values_.size() && same(values_[index], element)) {
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

// --- Positions

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::resolveProxyAt(const_iterator position) const {
  std::size_t const index = position.index_;
  assert(index < values_.size());
  ModelElement const proxy = values_[index];
  ModelElement const answer = this->resolveProxy(proxy);
  // An answer of another class cannot be held as an X, nor one that add would refuse: the
  // entry stays unresolved.
  if (!answer || answer.impl()->isProxy() ||
      !roadnetwork::collections::detail::isOfClass<X>(answer) || wouldContainItself(answer)) {
    return;
  }
  if (this->hasOpposite() && !this->isComposite() &&
      (owner() == nullptr || !owner()->_inverseContainsThis(answer, this->getOppositeProperty()))) {
    return;
  }
  // The calls above do not insert into or erase from this sequence.
  values_[index] = roadnetwork::collections::detail::handleOf<X>(answer);
}

template <roadnetwork::collections::ModelClassHandle X>
X const& ElementSequence<X>::resolvingDeref(const_iterator position) const {
  assert(position.index_ < values_.size());
  if (values_[position.index_].impl()->isProxy()) {
    resolveProxyAt(position);
  }
  return values_[position.index_];
}

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::setAt(iterator position, X const& offered) {
  X const element = offered;
  X const& entry = resolvingDeref(position);
  if (same(element, entry)) {
    return;
  }
  if (!element) {
    tq::kelv::reportException(tqk::messages::CannotAddNonExistentObject());
  }
  refuseOwnContainer(element);
  // With a single-valued opposite the element's end answers the uniqueness test and is what
  // the replacement restores when it fails: it is read once, for both.
  if (unique_ && this->hasOpposite() && this->getOppositeProperty()->getUpper() == 1 &&
      !element.impl()->isProxy()) {
    PriorEnd const prior = priorEnd(element);
    if (prior.opposite.impl() == owner()) {
      tq::kelv::reportException(tqk::messages::CannotAddSecondObject());
    }
    replace(position, element, &prior);
    return;
  }
  if (unique_ && contains(element)) {
    tq::kelv::reportException(tqk::messages::CannotAddSecondObject());
  }
  basicReplace(position, element);
}

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::basicReplace(iterator position, X const& element) {
  replace(position, element, nullptr);
}

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::replace(iterator position, X const& offered, PriorEnd const* known) {
  X const element = offered;
  std::size_t const index = position.index_;
  assert(index < values_.size());
  this->checkCompatibleModel(element);
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  X const old = resolvingDeref(position);
  if (this->hasOpposite()) {
    ModelElement const heldOwner(owner());
    meta::Property const opposite = this->getOppositeProperty();
    bool const linkNew = !element.impl()->isProxy();
    bool const unlinkOld = !old.impl()->isProxy();
    PriorEnd const prior = !linkNew || !unlinkOld ? PriorEnd{}
                           : known != nullptr     ? *known
                                                  : priorEnd(element);
    if (linkNew) {
      element.impl()->inverseAdd(heldOwner, opposite);
    }
    if (unlinkOld) {
      try {
        old.impl()->inverseRemove(heldOwner, opposite);
      } catch (...) {
        if (linkNew) {
          roadnetwork::collections::detail::bestEffort([&] { restoreEnd(element, prior); });
        }
        throw;
      }
    }
  } else if (this->isComposite()) {
    PriorEnd const prior = known != nullptr ? *known : priorEnd(element);
    join(element);
    try {
      old.impl()->basicSetContainer(nullptr, {}, Impl::NO_INDEX);
    } catch (...) {
      roadnetwork::collections::detail::bestEffort([&] { restoreEnd(element, prior); });
      throw;
    }
  }
  values_[index] = element;
  operation.commit();
}

template <roadnetwork::collections::ModelClassHandle X>
typename ElementSequence<X>::iterator ElementSequence<X>::insertAt(iterator position,
                                                                   X const& offered) {
  assert(position.index_ <= values_.size());
  if (!offered) {
    return end();
  }
  X const element = offered;
  refuseOwnContainer(element);
  this->checkCompatibleModel(element);
  if (unique_) {
    std::size_t const held = find(element);
    if (held != values_.size()) {
      return {this, held};
    }
  }
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  std::size_t const index = position.index_;
  values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(index), element);
  try {
    join(element);
  } catch (...) {
    dropEntry(index, element);
    throw;
  }
  operation.commit();
  return {this, index};
}

template <roadnetwork::collections::ModelClassHandle X>
typename ElementSequence<X>::iterator ElementSequence<X>::eraseAt(iterator position) {
  std::size_t const index = position.index_;
  assert(index < values_.size());
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  bool const composite = !this->hasOpposite() && this->isComposite();
  if (this->hasOpposite() || composite) {
    X const element = resolvingDeref(position);
    leave(element, ModelElement(owner()), this->getOppositeProperty(), composite);
  }
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(index));
  operation.commit();
  return {this, index};
}

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::eraseRange(iterator first, iterator last) {
  assert(first.index_ <= last.index_ && last.index_ <= values_.size());
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  bool const composite = this->isComposite();
  if (this->hasOpposite() || composite) {
    // The release walk (every element leaves before the first entry does); on a failure the
    // elements released so far get their earlier ends back, last first.
    roadnetwork::collections::detail::ReleaseWalk walk(*this, composite);
    std::size_t index = first.index_;
    try {
      for (; index < last.index_; ++index) {
        X const element = resolvingDeref({this, index});
        walk.release(element);
      }
    } catch (...) {
      while (index-- > first.index_) {
        walk.undoLast(values_[index]);
      }
      throw;
    }
  }
  if (first != last) {
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(first.index_),
                  values_.begin() + static_cast<std::ptrdiff_t>(last.index_));
  }
  operation.commit();
}

// --- ElementSequence: the family's virtual operations

template <roadnetwork::collections::ModelClassHandle X>
std::vector<ModelElement> ElementSequence<X>::getAllValues() const {
  std::vector<ModelElement> result;
  result.reserve(values_.size());
  for (std::size_t index = 0; index < values_.size(); ++index) {
    if (values_[index].impl()->isProxy()) {
      resolveProxyAt({this, index});
    }
    if (!values_[index].impl()->isProxy()) {
      result.push_back(values_[index]);
    }
  }
  return result;
}

template <roadnetwork::collections::ModelClassHandle X>
std::vector<ModelElement> ElementSequence<X>::getAllValuesAndProxies() const {
  return std::vector<ModelElement>(values_.begin(), values_.end());
}

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::replaceProxy(ModelElement const& element, unsigned long index) {
  if (index >= values_.size() || element.impl() == nullptr || !values_[index].impl()->isProxy() ||
      !roadnetwork::collections::detail::isOfClass<X>(element) || wouldContainItself(element)) {
    return;
  }
  X const resolved = roadnetwork::collections::detail::handleOf<X>(element);
  X const proxy = std::exchange(values_[index], resolved);
  try {
    join(resolved);
  } catch (...) {
    if (index < values_.size() && same(values_[index], resolved)) {
      values_[index] = proxy;
    }
    throw;
  }
}

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::resolveProxies(bool localOnly) {
  std::size_t const count = values_.size();
  for (std::size_t index = 0; index < count && index < values_.size(); ++index) {
    Impl const* const entry = values_[index].impl();
    if (entry->isProxy() && !(localOnly && entry->getProxyId()->external)) {
      resolveProxyAt({this, index});
    }
  }
}

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::basicRemove(ModelElement const& offered) {
  ModelElement const element = offered;
  std::size_t const index = find(element);
  if (index == values_.size()) {
    return;
  }
  AbstractOwnedCollection::Operation operation(*this);
  this->modifying();
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(index));
  operation.commit();
}

template <roadnetwork::collections::ModelClassHandle X>
bool ElementSequence<X>::basicContainsProxyTo(ModelElement const& element) {
  if (owner() == nullptr || wouldContainItself(element)) {
    return false;
  }
  for (std::size_t index = 0; index < values_.size(); ++index) {
    if (!values_[index].impl()->isProxy()) {
      continue;
    }
    ModelElement const proxy = values_[index];
    ModelElement const answer = this->peekResolveProxy(proxy);
    if (answer.impl() == nullptr || answer.impl()->isProxy() ||
        !roadnetwork::collections::detail::isOfClass<X>(answer) || !same(answer, element)) {
      continue;
    }
    values_[index] = roadnetwork::collections::detail::handleOf<X>(answer);
    return true;
  }
  return false;
}

// --- The view

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::GenericSequence::genericEnsureAt(ModelElement const& element,
                                                          unsigned long index) {
  std::optional<X> const x = admit(element);
  if (!x) {
    return;
  }
  ElementSequence& sequence = *sequence_;
  bool const held = sequence.unique_ && sequence.find(*x) != sequence.size();
  if (held) {
    requireBelowEnd(index);
  } else {
    requireAtMostEnd(index);
  }
  PriorEnd const prior = held ? PriorEnd{} : sequence.priorEnd(*x);
  std::size_t const at = sequence.insertAt(sequence.at(index), *x).index_;
  try {
    AbstractOwnedCollection::Operation operation(sequence);
    sequence.modifying();
    std::swap(sequence.values_[at], sequence.values_[index]);
    operation.commit();
  } catch (...) {
    if (!held) {
      // Take the new entry out again and undo its upkeep.
      roadnetwork::collections::detail::bestEffort([&] {
        sequence.dropEntry(index, *x);
        sequence.restoreEnd(*x, prior);
      });
    }
    throw;
  }
}

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::GenericSequence::genericRemove(ModelElement const& element) {
  std::optional<X> const x = admit(element);
  if (!x) {
    return;
  }
  ElementSequence& sequence = *sequence_;
  for (std::size_t index = 0; index < sequence.size(); ++index) {
    if (same(sequence.resolvingDeref(sequence.at(index)), *x)) {
      sequence.eraseAt(sequence.at(index));
      return;
    }
  }
}

template <roadnetwork::collections::ModelClassHandle X>
void ElementSequence<X>::GenericSequence::genericInsert(ModelElement const& element,
                                                        unsigned long index) {
  std::optional<X> const x = admit(element);
  if (!x) {
    return;
  }
  ElementSequence& sequence = *sequence_;
  if (sequence.unique_ && sequence.find(*x) != sequence.size()) {
    // A unique sequence that holds the element stays as it is, once the model test has
    // passed, as insertAt would make it.
    sequence.checkCompatibleModel(*x);
    return;
  }
  requireAtMostEnd(index);
  sequence.insertAt(sequence.at(index), *x);
}

}  // namespace tq::kelv
