// Elements' side of references and containments: proxies, the upkeep helpers that the
// collections call on their owners, and the container links.
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <roadnetwork/runtime/messages.hpp>

#include "tq/kelv/element_impl.hpp"
#include "tq/kelv/meta/elements.hpp"
#include "tq/kelv/model_impl.hpp"
#include "tq/kelv/reference_collection.hpp"

namespace tq::kelv {

using platform::probe::Ev;
using platform::probe::hit;
using platform::probe::journal;
using platform::probe::Point;

// --- Proxies

optional<ProxyId> ModelElement::Impl::getProxyId() const {
  if (!proxyId_) {
    return {};
  }
  return *proxyId_;
}

void ModelElement::Impl::convertToProxy(ProxyId const& id) {
  proxyId_ = std::make_unique<ProxyId>(id);
  // An element that is in no model still becomes a proxy; there is just no index to tell.
  if (Model::Impl* const model = modelImpl()) {
    model->touchIndexed(this);  // a proxy is never a match
  }
  journal().record(Ev::ConvertToProxy, this);
}

// --- Hooks and upkeep

void ModelElement::Impl::inverseAdd(ModelElement const&, meta::Property const&) {
  // Reached when the element's class does not handle the hook. It links nothing and only leaves a
  // record, 1 for an add and 0 for a remove.
  journal().record(Ev::UnhandledBaseHook, this, {}, 1);
}

void ModelElement::Impl::inverseRemove(ModelElement const&, meta::Property const&) {
  journal().record(Ev::UnhandledBaseHook, this, {}, 0);
}

// Tells the target that this element now refers to it; what follows is up to the target's
// inverseAdd. A null target is ignored, and `flag` goes no further than the journal.
void ModelElement::Impl::_inverseAddThis(ModelElement const& target, meta::Property const& opposite,
                                         bool flag) {
  if (target.impl() == nullptr) {
    return;
  }
  hit(Point::InverseAddThis);
  journal().record(Ev::InverseAddThis, target.impl(), {}, flag ? 1 : 0);
  target.impl()->inverseAdd(This(), opposite);
}

void ModelElement::Impl::_inverseRemoveThis(Impl* target, meta::Property const& property) {
  if (target == nullptr) {
    return;
  }
  hit(Point::InverseRemoveThis);
  journal().record(Ev::InverseRemoveThis, target);
  target->inverseRemove(This(), property);
}

bool ModelElement::Impl::_inverseContainsThis(ModelElement const& target,
                                              meta::Property const& opposite) const {
  if (target.impl() == nullptr || !opposite) {
    return false;
  }
  Value const value =
      target.impl()->getPropertyValue(opposite, ReflectionPrivateTag::IN_MEMORY_ONLY);
  if (value.data == nullptr) {
    return false;
  }
  // A single element travels as a heap handle; a many-valued property's value points at
  // the element's own collection. The property's kind tells them apart: the metamodel build
  // gives properties no bounds, so every property's upper bound reads 1.
  if (opposite->getKind() == VALUE_SINGLE) {
    return static_cast<ModelElement const*>(value.data)->impl() == this;
  }
  auto const* collection = dynamic_cast<ReferenceCollection const*>(
      static_cast<AbstractOwnedCollection const*>(value.data));
  if (collection == nullptr) {
    return false;
  }
  // An entry counts if it is this element or a proxy that stands for it; a proxy is asked only
  // when the direct comparison fails. In debug builds peekResolveProxy marks the collection as
  // resolving while it is walked here.
  for (ModelElement const& entry : collection->getAllValuesAndProxies()) {
    if (entry.impl() == this ||
        (entry.impl()->isProxy() && collection->peekResolveProxy(entry).impl() == this)) {
      return true;
    }
  }
  return false;
}

void ModelElement::Impl::_setContainedByThis(ModelElement const& child,
                                             meta::Property const& property) {
  if (child.impl() == nullptr) {
    return;
  }
  hit(Point::SetContainedByThis);
  journal().record(Ev::SetContainedByThis, child.impl());
  child.impl()->basicSetContainer(this, property, NO_INDEX);
}

void ModelElement::Impl::_basicSetUncontained(ModelElement const& child) {
  if (child.impl() != nullptr) {
    child.impl()->basicSetContainer(nullptr, {}, NO_INDEX);
  }
}

// --- Containment

void ModelElement::Impl::basicSetContainer(Impl* container, meta::Property const& property,
                                           unsigned long index) {
  hit(Point::BasicSetContainer);
  // Comes before the relinking, while the element still has its old container, feature and index.
  modelImpl()->logContainer(this);
  Impl* const old = containment_.container;
  // With old container A, a null one gives Uncontained, B gives ContainerReplaced and A again
  // gives ContainerSet, as does any container when there was none before.
  Ev const kind = container == nullptr                 ? Ev::Uncontained
                  : old != nullptr && old != container ? Ev::ContainerReplaced
                                                       : Ev::ContainerSet;
  journal().record(kind, this);
  relinkContainer(container, property, index);
}

void ModelElement::Impl::relinkContainer(Impl* container, meta::Property const& property,
                                         unsigned long index) noexcept {
  // For the same container the element keeps its place among the children, and just feature and
  // index change. Otherwise unlink has to come before linkTo, which assumes that the element is in
  // no list.
  if (containment_.container != container) {
    containment_.unlink();
    if (container != nullptr) {
      containment_.linkTo(container);
    }
    // An element with serial 0 is not filed; for the others the flag is true when no container is
    // left.
    if (serial_ != 0) {
      modelImpl()->fileTopLevel(this, container == nullptr);
    }
  }
  containment_.feature = property;
  containment_.index = index;
}

ModelElement ModelElement::Impl::container() const {
  return ModelElement(containment_.container);
}

// Takes the element out of its container's child list. With children X, Y, Z, removing Y joins X
// and Z; removing X, which has no `prev`, makes Y the first child. Feature and index are left for
// the caller to set.
void ModelElement::Impl::Containment::unlink() noexcept {
  if (container == nullptr) {
    return;
  }
  Containment& parent = container->containment_;
  if (prev != nullptr) {
    prev->next = next;
  } else {
    parent.firstChild = next;
  }
  if (next != nullptr) {
    next->prev = prev;
  }
  prev = next = nullptr;
  container = nullptr;
}

// Puts the element at the head, so linking X and then Y lists Y before X. `prev` is not written,
// so it has to be null already.
void ModelElement::Impl::Containment::linkTo(Impl* newContainer) noexcept {
  Containment& parent = newContainer->containment_;
  next = parent.firstChild;
  if (next != nullptr) {
    next->prev = this;
  }
  parent.firstChild = this;
  container = newContainer;
}

// Children are not destroyed with their container: each is cut loose and, if its serial is not 0,
// filed as top-level. `following` is read first because the child's links are cleared before the
// loop moves on, and the container is nulled before filing so that the child already has none.
ModelElement::Impl::Containment::~Containment() {
  unlink();
  for (Containment* child = firstChild; child != nullptr;) {
    Containment* const following = child->next;
    child->container = nullptr;
    if (child->owner->serial_ != 0) {
      child->owner->modelImpl()->fileTopLevel(child->owner, true);
    }
    child->feature = {};
    child->index = NO_INDEX;
    child->prev = child->next = nullptr;
    child = following;
  }
}

void ModelElement::Impl::checkCompatibleModel(ModelElement const& value,
                                              meta::Property const&) const {
  Impl const* const element = value.impl();
  // Null and proxies are let through; other elements are compared by the identity of their model.
  if (element == nullptr || element->isProxy()) {
    return;
  }
  if (element->modelImpl() != modelImpl()) {
    tq::kelv::reportException(tqk::messages::CannotCreateCrossModelAssociation());
  }
}

// --- Raw operations of collections

void ModelElement::Impl::_basicAdd(ReferenceCollection* collection, ModelElement const& element) {
  collection->basicAdd(element);
}

void ModelElement::Impl::_basicRemove(ReferenceCollection* collection,
                                      ModelElement const& element) {
  collection->basicRemove(element);
}

void ModelElement::Impl::_basicClear(ReferenceCollection* collection) {
  collection->basicClear();
}

void ModelElement::Impl::_basicCopyValues(ReferenceCollection* target,
                                          ReferenceCollection const* source) {
  // A null source empties the target rather than leaving it as it was.
  if (source == nullptr) {
    target->basicClear();
    // A collection that parks its proxies aside keeps them through the raw clear; they go too,
    // so that the target is empty. Forgetting a parked proxy links or unlinks nothing.
    for (ModelElement const& left : target->getAllValuesAndProxies()) {
      if (left.impl() != nullptr && left.impl()->isProxy()) {
        target->genericRemove(left);
      }
    }
  } else {
    target->basicCopyValues(*source);
  }
}

bool ModelElement::Impl::_basicContainsProxyTo(ReferenceCollection* collection,
                                               ModelElement const& element) {
  return collection->basicContainsProxyTo(element);
}

}  // namespace tq::kelv
