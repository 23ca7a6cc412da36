// What every generated builder does, written once: taking values and child builders through
// setOrAdd, creating an element from its builder (links made after construction and undone
// when a later step fails), cascaded creation of the children and createInto. The generated
// builder levels and element classes call these with their fields, property numbers and meta
// handles.
#pragma once

#include <initializer_list>
#include <memory>
#include <roadnetwork/model/detail/pattern.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <tq/kelv/builder.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <type_traits>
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

// One element from its builder: constructed wholly, held, then linked (references and
// sequences, root level first) before it is announced and its children are created. When a
// step after the construction raises, the links are undone and the element is destroyed.
template <class X>
X make(typename X::Impl::BuilderImpl& level, bool suppressNotify, uuids::uuid const& id) {
  X const element(new typename X::Impl(level, id));
  try {
    element->linkFromBuilder(level);
    if (!suppressNotify) {
      element->notifyCreated();
      element->cascadeCreation(level);
    }
  } catch (...) {
    element->unlinkFromBuilder(level);
    discard(element);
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
    return make<X>(level, suppressNotify, id);
  }
  Builder::Orchestrator orchestration(&builder);
  X const element = make<X>(level, suppressNotify, id);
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

template <class Sequence, class Y>
void addElements(Sequence& sequence, std::vector<Y> const& elements) {
  for (Y const& element : elements) {
    sequence.add(element);
  }
}

// Undoes what addElements made of the other ends: each element that names this one through
// `opposite` stops naming it; the sequence lets its entries go raw.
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
  requireNotProxy(self);
  requireLiveOwner(self);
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
