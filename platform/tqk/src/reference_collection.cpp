/*
 * Covers what a reference collection needs from its owner: the check that an element fits the
 * owner's model, and the look-up of what a proxy stands for. In debug builds both resolving calls
 * mark this collection as the one being resolved for on the current thread, and the model check
 * asserts that it is not reached from inside such a call. With no owner the model check lets the
 * element pass, and the proxy's own model does the resolving.
 */
#include "tq/kelv/reference_collection.hpp"

#include <platform/probe/faults.hpp>
#include <roadnetwork/runtime/messages.hpp>

#include "resolution_check.hpp"
#include "tq/kelv/meta/elements.hpp"
#include "tq/kelv/model_impl.hpp"

namespace tq::kelv {

ReferenceCollection::ReferenceCollection(ModelElement::Impl* owner, meta::Property const& property,
                                         meta::Property const& opposite)
    : AbstractOwnedCollection(owner, property), opposite_(opposite.impl()) {}

ReferenceCollection::~ReferenceCollection() = default;

void ReferenceCollection::copyContents(AbstractOwnedCollection const& source) {
  auto const* const collection = dynamic_cast<ReferenceCollection const*>(&source);
  if (collection == nullptr) {
    tq::kelv::reportException(tqk::messages::InvalidValue());
  }
  basicCopyValues(*collection);
}

void ReferenceCollection::checkCompatibleModel(ModelElement::Impl const* element) const {
  detail::assertNotResolving(this);
  platform::probe::hit(platform::probe::Point::CheckCompatibleModel);
  if (getOwner() != nullptr) {
    getOwner()->checkCompatibleModel(ModelElement(const_cast<ModelElement::Impl*>(element)),
                                     getCollectionProperty());
  }
}

bool ReferenceCollection::isComposite() const {
  return getCollectionProperty() && getCollectionProperty()->isComposite();
}

meta::Property ReferenceCollection::getOppositeProperty() const {
  return opposite_ != nullptr ? meta::Property(opposite_) : meta::Property();
}

Model::Impl* ReferenceCollection::resolvingModel(ModelElement const& proxy) const {
  return getOwner() != nullptr ? getOwner()->modelImpl() : proxy.impl()->modelImpl();
}

ModelElement ReferenceCollection::resolveProxy(ModelElement const& proxy) const {
  // The scope has to last for the whole call; its end puts back the previous collection, so nested
  // resolutions unwind in order.
  detail::ResolutionScope const resolving(this);
  return resolvingModel(proxy)->resolveProxy(getOwner(), proxy);
}

ModelElement ReferenceCollection::peekResolveProxy(ModelElement const& proxy) const {
  detail::ResolutionScope const resolving(this);
  return resolvingModel(proxy)->peekResolveProxy(getOwner(), proxy);
}

}  // namespace tq::kelv
