// The collection factory of a model class: what the framework asks for a new collection of a
// many-valued reference property whose element type is X, through the registration of the
// metamodel build. It is the only maker of unordered element sets.
#pragma once

#include <roadnetwork/collections/element_sequence.hpp>
#include <roadnetwork/collections/typed_collection.hpp>
#include <roadnetwork/collections/unordered_element_set.hpp>
#include <tq/kelv/element.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <tq/kelv/owned_collection.hpp>

namespace tq::kelv {

// A sequence for an ordered property (unique as the property is), a set for any other; neither
// has an opposite property, so the element's other end is left to the caller. The caller owns
// the result. When the view cannot be made, nothing is left behind.
template <roadnetwork::collections::ModelClassHandle X>
AbstractOwnedCollection* createReferenceCollection(ModelElement const& owner,
                                                   meta::Property const& property) {
  if (property && property->isOrdered()) {
    return new ElementSequence<X>(owner.impl(), property->isUnique(), property, meta::Property());
  }
  return new UnorderedElementSet<X>(ModelElement::CollectionPrivateTag{}, owner.impl(), property,
                                    meta::Property());
}

}  // namespace tq::kelv
