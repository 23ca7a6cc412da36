// What every generated builder does, written once: taking values and child builders through
// setOrAdd, creating an element from its builder (links made after construction and undone
// when a later step fails, inside a transaction of the caller too), cascaded creation of the
// children and createInto. The generated builder levels and element classes call these with
// their fields, property numbers and meta handles.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <roadnetwork/model/detail/pattern.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <tq/kelv/builder.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <type_traits>
#include <utility>
#include <vector>

namespace driving::roadnetwork::detail {

using Builder = tq::kelv::ModelElement::Builder;
using BuilderPtr = std::unique_ptr<Builder>;

// --- Values given through setOrAdd. Each check raises before anything is stored.

// A single value of T; a value without payload reads as T's zero.
template <class T>
T valueOf(tq::kelv::Value const& value) {
  return value.getValue<T>();
}

template <class T>
void append(std::vector<T>& values, T const& value) {
  values.push_back(value);
}

template <class T>
void appendAll(std::vector<T>& values, std::initializer_list<T> list) {
  values.reserve(values.size() + list.size());
  values.insert(values.end(), list.begin(), list.end());
}

// A child builder is taken when it is one of a kind of `type`; the caller's pointer is then
// null. Otherwise nothing changes and the caller keeps it.
inline bool takesChild(BuilderPtr const& child, tq::kelv::meta::Class const& type) {
  return child != nullptr && child->getMetaClass()->isKindOf(type);
}

inline void replaceChild(BuilderPtr& field, BuilderPtr& child) {
  field = std::move(child);
}

inline void appendChild(std::vector<BuilderPtr>& field, BuilderPtr& child) {
  field.push_back(nullptr);  // room first: a failure leaves the child with the caller
  field.back() = std::move(child);
}

// The walk over the levels of a builder, from the leaf's level up: the first level that takes
// the property marks its bit; when none does, the framework's base decides.
template <class Level, class Argument>
void setOrAdd(Builder& builder, Level& leaf, tq::kelv::meta::Property const& property,
              Argument& argument) {
  long const number = leaf.walkSetOrAdd(property, argument);
  if (number < 0) {
    builder.Builder::setOrAdd(property, argument);
    return;
  }
  builder.getSetMask().set(static_cast<std::size_t>(number));
}

inline bool given(Builder const& builder, unsigned long number) {
  return builder.getSetMask().test(number);
}

// --- Creation

// Destroys an element made by a creation that failed, so that nothing of it stays valid even
// when no rollback follows (a transaction of the caller that later commits). What fails here
// is dropped: the first error is the one that passes on.
inline void discard(tq::kelv::ModelElement const& element) noexcept {
  if (!element) {
    return;
  }
  try {
    element.impl()->destroyRecursively(false, true, true);
  } catch (...) {
  }
}

// --- The record of a creation

// An existing element that an element sequence of a new element takes, with the end it had
// before: the element its single-valued opposite named, and its place in that element's
// sequence of the same property (`unlisted` when it was not there).
struct TakenEnd {
  static constexpr std::size_t unlisted = static_cast<std::size_t>(-1);
  tq::kelv::ModelElement element;
  tq::kelv::ModelElement prior;
  std::size_t place = unlisted;
  tq::kelv::meta::Property property;
  tq::kelv::meta::Property opposite;
  void (*putBack)(TakenEnd const&) = nullptr;
};

// What the creations of one orchestration did, in order: the elements they made and the ends
// they took from existing elements. The outermost creation running in the orchestration keeps
// the record; when it fails, it undoes what the record holds, so that nothing it made stays
// valid and every earlier element is as it was, also where no rollback follows (inside a
// transaction of the caller that then commits). The records kept on a thread form a stack; a
// creation in another orchestration keeps its own.
class CreationRecord {
 public:
  explicit CreationRecord(Builder::Orchestrator const* orchestration) noexcept
      : orchestration_(orchestration), outer_(innermost()) {
    innermost() = this;
  }
  ~CreationRecord() { innermost() = outer_; }
  CreationRecord(CreationRecord const&) = delete;
  CreationRecord& operator=(CreationRecord const&) = delete;

  // The record kept for the orchestration on this thread, or null.
  static CreationRecord* of(Builder::Orchestrator const* orchestration) noexcept {
    for (CreationRecord* kept = innermost(); kept != nullptr; kept = kept->outer_) {
      if (kept->orchestration_ == orchestration) {
        return kept;
      }
    }
    return nullptr;
  }
  void made(tq::kelv::ModelElement const& element) { made_.push_back(element); }
  void taken(TakenEnd end) { taken_.push_back(std::move(end)); }
  // Destroys every element made that is still valid (one the framework failed to hand over
  // after its creation included), then gives every taken element its earlier end back, last
  // first: destroying an element that took one empties that end again. What fails here is
  // dropped: the creation's error is the one that passes on.
  void undo() noexcept;

 private:
  // The innermost record on this thread; defined in the library, so that every module that
  // instantiates the builders shares it.
  static CreationRecord*& innermost() noexcept;

  Builder::Orchestrator const* orchestration_;
  CreationRecord* outer_;
  std::vector<tq::kelv::ModelElement> made_;
  std::vector<TakenEnd> taken_;
};

inline void CreationRecord::undo() noexcept {
  for (auto element = made_.rbegin(); element != made_.rend(); ++element) {
    discard(*element);
  }
  for (auto end = taken_.rbegin(); end != taken_.rend(); ++end) {
    try {
      end->putBack(*end);
    } catch (...) {
    }
  }
  made_.clear();
  taken_.clear();
}

// The end that a single-valued reference of `element` holds, as stored.
inline tq::kelv::ModelElement storedEnd(ElementImpl const& element,
                                        tq::kelv::meta::Property const& opposite) {
  return element.getPropertyValue(opposite, ElementImpl::ReflectionPrivateTag::IN_MEMORY_ONLY)
      .getValue<tq::kelv::ModelElement>();
}

// The owner's live sequence of `property`, as stored; null when it has none of Y.
template <class Y>
tq::kelv::ElementSequence<Y>* storedSequence(ElementImpl const& owner,
                                             tq::kelv::meta::Property const& property) {
  tq::kelv::Value const value =
      owner.getPropertyValue(property, ElementImpl::ReflectionPrivateTag::IN_MEMORY_ONLY);
  return dynamic_cast<tq::kelv::ElementSequence<Y>*>(
      static_cast<tq::kelv::AbstractOwnedCollection*>(value.data));
}

// The place of the element in the sequence as stored, or TakenEnd::unlisted.
inline std::size_t placeIn(tq::kelv::ReferenceCollection const& sequence,
                           ElementImpl const* element) {
  std::vector<tq::kelv::ModelElement> const entries = sequence.getAllValuesAndProxies();
  for (std::size_t place = 0; place < entries.size(); ++place) {
    if (entries[place].impl() == element) {
      return place;
    }
  }
  return TakenEnd::unlisted;
}

// Gives a taken element its earlier end back: listed again at its place in the earlier end's
// sequence, with the upkeep that makes it name that end (and leave the one it names now), or,
// where it was not listed, named raw. An earlier end that is no longer valid was made by the
// failed creation and has gone with it.
template <class Y>
void putBackEnd(TakenEnd const& taken) {
  ElementImpl& element = *taken.element.impl();
  tq::kelv::ModelElement const current = storedEnd(element, taken.opposite);
  if (taken.prior.impl() == nullptr) {
    if (current.impl() != nullptr) {
      element.inverseRemove(current, taken.opposite);
    }
    return;
  }
  if (!taken.prior) {
    return;
  }
  tq::kelv::ElementSequence<Y>* const sequence =
      taken.place == TakenEnd::unlisted ? nullptr
                                        : storedSequence<Y>(*taken.prior.impl(), taken.property);
  if (sequence != nullptr && placeIn(*sequence, &element) == TakenEnd::unlisted) {
    sequence->insertAt(sequence->at(std::min(taken.place, sequence->size())),
                       ::roadnetwork::collections::detail::handleOf<Y>(taken.element));
  } else if (current.impl() != taken.prior.impl()) {
    element.inverseAdd(taken.prior, taken.opposite);
  }
}

// Records the end of an element that `sequence` is about to take: a usable element whose
// single-valued opposite names another element than the sequence's owner, or none.
template <class Y>
void recordEnd(CreationRecord& record, tq::kelv::ElementSequence<Y> const& sequence,
               Y const& element) {
  if (!element || !sequence.hasOpposite()) {
    return;
  }
  tq::kelv::meta::Property opposite = sequence.getOppositeProperty();
  if (opposite->getKind() != tq::kelv::VALUE_SINGLE) {
    return;
  }
  tq::kelv::ModelElement prior = storedEnd(*element.impl(), opposite);
  if (prior.impl() == sequence.getOwner()) {
    return;
  }
  TakenEnd end;
  if (prior.impl() != nullptr) {
    if (tq::kelv::ElementSequence<Y> const* const held =
            storedSequence<Y>(*prior.impl(), sequence.getCollectionProperty())) {
      end.place = placeIn(*held, element.impl());
    }
  }
  end.element = element;
  end.prior = std::move(prior);
  end.property = sequence.getCollectionProperty();
  end.opposite = std::move(opposite);
  end.putBack = &putBackEnd<Y>;
  record.taken(std::move(end));
}

// One element from its builder: constructed wholly, held, then linked (references and
// sequences, root level first) before it is announced and its children are created. When a
// step after the construction raises, the links are undone and the element is destroyed; the
// outermost creation of the orchestration then undoes its record.
template <class X>
X make(Builder& builder, typename X::Impl::BuilderImpl& level, bool suppressNotify,
       uuids::uuid const& id) {
  X const element(new typename X::Impl(level, id));
  std::optional<CreationRecord> kept;
  CreationRecord* record = CreationRecord::of(builder.getOrchestration());
  if (record == nullptr) {
    record = &kept.emplace(builder.getOrchestration());
  }
  try {
    record->made(element);
    element->linkFromBuilder(level);
    if (!suppressNotify) {
      element->notifyCreated();
      element->cascadeCreation(level);
    }
  } catch (...) {
    element->unlinkFromBuilder(level);
    discard(element);
    if (kept) {
      kept->undo();
    }
    throw;
  }
  return element;
}

// doCreate: inside an orchestration the element already made for this builder, when it is
// still alive, or a new one; else a new orchestration, committed once the element and its
// children exist, and rolled back when anything fails.
template <class X>
tq::kelv::ModelElement doCreate(Builder& builder, typename X::Impl::BuilderImpl& level,
                                bool suppressNotify, uuids::uuid const& id) {
  if (Builder::Orchestrator* const orchestration = builder.getOrchestration()) {
    tq::kelv::ModelElement existing = orchestration->getCreatedElement(&builder);
    if (existing) {
      return existing;
    }
    return make<X>(builder, level, suppressNotify, id);
  }
  Builder::Orchestrator orchestration(&builder);
  X const element = make<X>(builder, level, suppressNotify, id);
  orchestration.commit();
  return element;
}

// A child builder of a creation joins the orchestration and is created in it. One of another
// class than the containment's, or bound to another model, is refused before anything of it
// is created: its element could not join this one, and one made in another model would lie
// outside the orchestration's rollback.
template <class Y>
Y createChild(Builder& parent, Builder& child) {
  Builder::Orchestrator* const orchestration = parent.getOrchestration();
  if (!child.getMetaClass()->isKindOf(Y::metaClass())) {
    tq::kelv::reportException(tqk::messages::InvalidValue());
  }
  if (child.getModel() && !(child.getModel() == orchestration->getModel())) {
    tq::kelv::reportException(tqk::messages::CannotCreateCrossModelAssociation());
  }
  orchestration->addBuilder(&child);
  return ::roadnetwork::collections::detail::handleOf<Y>(child.create(nilUuid));
}

// `link(child)` files a created child; a child that cannot be filed is destroyed.
template <class Y, class Link>
void fileChild(Y const& child, Link&& link) {
  try {
    std::forward<Link>(link)(child);
  } catch (...) {
    discard(child);
    throw;
  }
}

// The children of a containment sequence, in order, each added to the element's sequence.
template <class Y, class Sequence>
void cascadeSequence(Builder& parent, std::vector<BuilderPtr> const& children, Sequence& sequence) {
  for (BuilderPtr const& child : children) {
    if (child != nullptr) {
      fileChild(createChild<Y>(parent, *child), [&](Y const& y) { sequence.add(y); });
    }
  }
}

// The children of a keyed map, each inserted under its identifier; a taken identifier raises
// "tqk:messages"/UniquenessConstraint.
template <class Y, class Map>
void cascadeMap(Builder& parent, std::vector<BuilderPtr> const& children, Map& map) {
  for (BuilderPtr const& child : children) {
    if (child != nullptr) {
      fileChild(createChild<Y>(parent, *child),
                [&](Y const& y) { map.insert(y, tq::kelv::Reject); });
    }
  }
}

// The creating getter of a single containment: the child, or none without a child builder.
template <class Y>
Y createSingle(Builder& parent, BuilderPtr const& child) {
  return child != nullptr ? createChild<Y>(parent, *child) : Y();
}

// --- The links of a new element, and their undoing.

// The values of a sequence given to the builder, in order.
template <class Sequence, class T>
void fillValues(Sequence& sequence, std::vector<T> const& values) {
  sequence.reserve(values.size());
  for (T const& value : values) {
    sequence.push_back(value);
  }
}

// The elements given to a sequence, in order, each added with the upkeep of its other end;
// the end each one had is recorded first for the creation's undoing.
template <class Y>
void addElements(Builder const& builder, tq::kelv::ElementSequence<Y>& sequence,
                 std::vector<Y> const& elements) {
  CreationRecord* const record = CreationRecord::of(builder.getOrchestration());
  for (Y const& element : elements) {
    if (record != nullptr) {
      recordEnd(*record, sequence, element);
    }
    sequence.add(element);
  }
}

// Undoes what addElements made of the other ends: each element that names this one through
// `opposite` stops naming it; the sequence lets its entries go raw. The ends the elements had
// before come back from the creation's record.
template <class Y>
void removeElements(ElementImpl& self, tq::kelv::ReferenceCollection* sequence,
                    std::vector<Y> const& elements,
                    tq::kelv::meta::Property const& opposite) noexcept {
  for (Y const& element : elements) {
    try {
      if (element && self._inverseContainsThis(element, opposite)) {
        self._inverseRemoveThis(element.impl(), opposite);
      }
    } catch (...) {
    }
  }
  try {
    self._basicClear(sequence);
  } catch (...) {
  }
}

// Undoes a reference that a setter made: the setter with the null handle.
template <class T, class Setter>
void clearReference(T const& field, Setter&& set) noexcept {
  if (field.tq::kelv::ModelElement::impl() == nullptr) {
    return;
  }
  try {
    std::forward<Setter>(set)(T());
  } catch (...) {
  }
}

// --- createInto

// A child made from `builder` inside `self`, in one transaction: an owner that is a proxy or
// destroyed, and an empty wrapper, are refused before anything changes; the builder is bound
// to the owner's model; a child that cannot be linked is destroyed before the error passes.
template <class Y, class Link>
Y createInto(ElementImpl& self, Builder* builder, uuids::uuid const& id, Link&& link) {
  requireModifiableOwner(self);
  if (builder == nullptr) {
    tq::kelv::reportException(tqk::messages::InvalidValue());
  }
  tq::kelv::Model const model = self.getModel();
  builder->setModel(model);
  tq::kelv::Transaction transaction = model->beginTransaction(false);
  Y const child = ::roadnetwork::collections::detail::handleOf<Y>(builder->create(id));
  try {
    std::forward<Link>(link)(child);
    transaction.commit(tq::kelv::optional<tq::kelv::Value>());
  } catch (...) {
    discard(child);
    throw;
  }
  return child;
}

// The builder a wrapper of class `type` may hold: one of a kind of it.
inline Builder* wrapped(Builder& builder, tq::kelv::meta::Class const& type) {
  if (!builder.getMetaClass()->isKindOf(type)) {
    tq::kelv::reportException(tqk::messages::InvalidValue());
  }
  return &builder;
}

}  // namespace driving::roadnetwork::detail
