// Base of the collections an element owns. A collection changes only inside an Operation
// bracket, and calls modifying() before the change so the owner can record its old state.
#pragma once

#include "tq/kelv/element.hpp"
#include "tq/kelv/meta/handles.hpp"

namespace tq::kelv {

class AbstractOwnedCollection {
 public:
  class Operation;

  // `owner` is not counted and may be null (a detached collection); the property is counted.
  AbstractOwnedCollection(ModelElement::Impl* owner, meta::Property const& property);
  virtual ~AbstractOwnedCollection();
  AbstractOwnedCollection(AbstractOwnedCollection const&) = delete;
  AbstractOwnedCollection& operator=(AbstractOwnedCollection const&) = delete;

  virtual meta::Type getCollectionType() const;
  virtual bool empty() const = 0;
  virtual void copyContents(AbstractOwnedCollection const& source) = 0;

  meta::Property const& getCollectionProperty() const { return property_; }
  ModelElement::Impl* getOwner() const { return owner_; }
  // Announces a change; may throw, before anything has changed. A fault can be injected here.
  void modifying();

 private:
  ModelElement::Impl* owner_;
  meta::Property property_;
  int brackets_ = 0;
};

class AbstractOwnedCollection::Operation {
 public:
  explicit Operation(AbstractOwnedCollection& collection);
  ~Operation();
  Operation(Operation const&) = delete;
  Operation& operator=(Operation const&) = delete;
  void commit();

 private:
  AbstractOwnedCollection& collection_;
  bool committed_ = false;
};

// Base of the type-erased positional views of primitive collections.
class GenericPrimitiveInterface {
 public:
  virtual ~GenericPrimitiveInterface() = default;
};

// Lets generated code reach the mutating members of collections it owns.
struct ModelElement::CollectionPrivateTag {};

}  // namespace tq::kelv
