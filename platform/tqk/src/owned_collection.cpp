/*
 * Announces changes to an owned collection and counts the operations open on it. `modifying`
 * journals a change and passes it to the owner, while an Operation is a scoped bracket that raises
 * the depth when built and lowers it when destroyed. Both first assert that the collection is not
 * being resolved.
 */
#include "tq/kelv/owned_collection.hpp"

#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>

#include "resolution_check.hpp"
#include "tq/kelv/element_impl.hpp"
#include "tq/kelv/meta/elements.hpp"

namespace tq::kelv {

using platform::probe::Ev;
using platform::probe::journal;

AbstractOwnedCollection::AbstractOwnedCollection(ModelElement::Impl* owner,
                                                 meta::Property const& property)
    : owner_(owner), property_(property) {}

AbstractOwnedCollection::~AbstractOwnedCollection() = default;

meta::Type AbstractOwnedCollection::getCollectionType() const {
  return property_ ? property_->getType() : meta::Type();
}

void AbstractOwnedCollection::modifying() {
  detail::assertNotResolving(this);
  journal().record(Ev::CollectionModifying, this);
  platform::probe::hit(platform::probe::Point::Modifying);
  // A negative index would turn into a huge unsigned number, so such a property, like a missing
  // owner, gets no notification.
  if (owner_ != nullptr && property_ && property_->getIndex() >= 0) {
    owner_->notifyModifying(static_cast<unsigned long>(property_->getIndex()));
  }
}

AbstractOwnedCollection::Operation::Operation(AbstractOwnedCollection& collection)
    : collection_(collection) {
  detail::assertNotResolving(&collection_);
  // Recorded before counting, so a failure to record leaves the depth as it was.
  journal().record(Ev::BracketOpen, &collection_, {}, collection_.brackets_ + 1);
  ++collection_.brackets_;
}

AbstractOwnedCollection::Operation::~Operation() {
  // Leaving the scope without `commit`, as an exception does, counts as an abort. It is recorded
  // before the decrement, so the opening and closing entries of one bracket carry the same depth.
  if (!committed_) {
    journal().record(Ev::BracketAbort, &collection_, {}, collection_.brackets_);
  }
  --collection_.brackets_;
}

void AbstractOwnedCollection::Operation::commit() {
  committed_ = true;
  journal().record(Ev::BracketCommit, &collection_, {}, collection_.brackets_);
}

}  // namespace tq::kelv
