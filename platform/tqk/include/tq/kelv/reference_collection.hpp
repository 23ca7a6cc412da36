// Base of the collections that hold elements: sequences, sets and keyed maps. It fixes the
// family's order of virtual operations, owns the collection's type-erased view, and gives the
// services every such collection rests on: the model test, the containment answer and the
// resolution of unresolved references.
#pragma once

#include <memory>
#include <vector>

#include "tq/kelv/element.hpp"
#include "tq/kelv/generic_interfaces.hpp"
#include "tq/kelv/meta/handles.hpp"
#include "tq/kelv/model.hpp"
#include "tq/kelv/owned_collection.hpp"

namespace tq::kelv {

// What a keyed collection does with a second element under a key already taken.
enum CollisionResolution { Reject = 0, KeepExisting = 1, Replace = 2 };

class ReferenceCollection : public AbstractOwnedCollection {
 public:
  // `opposite` is the property at the listed elements' end of a two-way reference, or empty.
  // It is held without a count: the metamodel outlives every collection of its properties.
  ReferenceCollection(ModelElement::Impl* owner, meta::Property const& property,
                      meta::Property const& opposite);
  // Deletes the view; the typed levels have released the entries before.
  ~ReferenceCollection() override;

  // The family's virtual operations after those of the base, in their fixed order. The typed
  // levels add one more at the end (basicReplace for sequences, resolveAdd for the
  // collections with a proxy table), since its signature differs between them.

  // Copies through basicCopyValues. A source that is no reference collection raises
  // "tqk:messages"/InvalidValue; the typed levels refuse one of another class the same way.
  void copyContents(AbstractOwnedCollection const& source) override;
  virtual void genericAdd(ModelElement const& element) { view_->genericAdd(element); }
  virtual void genericRemove(ModelElement const& element) { view_->genericRemove(element); }
  virtual std::vector<ModelElement> getAllValues() const = 0;
  virtual std::vector<ModelElement> getAllValuesAndProxies() const { return getAllValues(); }
  virtual GenericCollectionInterface* getGenericInterface() const { return view_.get(); }
  virtual void replaceProxy(ModelElement const& element, unsigned long index) = 0;
  virtual void resolveAll() = 0;
  virtual void resolveLocal() = 0;
  virtual void basicAdd(ModelElement const& element) = 0;
  virtual void basicAddWithProxy(ModelElement const& element) { basicAdd(element); }
  virtual void basicRemove(ModelElement const& element) = 0;
  virtual void basicClear() = 0;
  virtual void basicCopyValues(ReferenceCollection const& source) = 0;
  virtual bool basicContainsProxyTo(ModelElement const& element) = 0;

  // Returns only when `element` may join. An empty element, a proxy (whose cross-model case
  // belongs to the proxy tables) and any element offered to a collection without owner pass;
  // a resolved element of another model than the owner's raises
  // "tqk:messages"/CannotCreateCrossModelAssociation. A fault can be injected here.
  void checkCompatibleModel(ModelElement::Impl const* element) const;
  void checkCompatibleModel(ModelElement const& element) const {
    checkCompatibleModel(element.impl());
  }
  // Whether the collection's property is a containment.
  bool isComposite() const;
  bool hasOpposite() const noexcept { return opposite_ != nullptr; }
  // A counted handle of the opposite property; empty when there is none.
  meta::Property getOppositeProperty() const;

  // What `proxy` stands for now, as the owner's model (the proxy's, for a collection without
  // owner) answers: an element, or, when it does not resolve, an empty handle, an invalid
  // element or another proxy. Callers test the answer. Only resolveProxy counts as a load;
  // neither enters a collection (debug builds check that neither reaches this one, whose
  // proxy table may be under a walk). A fault can be injected in both.
  ModelElement resolveProxy(ModelElement const& proxy) const;
  ModelElement peekResolveProxy(ModelElement const& proxy) const;

 protected:
  // The collection owns the view from here on.
  void setGenericInterface(std::unique_ptr<GenericCollectionInterface> view) noexcept {
    view_ = std::move(view);
  }

 private:
  Model::Impl* resolvingModel(ModelElement const& proxy) const;

  meta::Property::Impl* opposite_;
  std::unique_ptr<GenericCollectionInterface> view_;
};

}  // namespace tq::kelv
