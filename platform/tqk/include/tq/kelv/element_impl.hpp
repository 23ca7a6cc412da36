// The implementation side of model elements, from which every model class derives.
#pragma once

#include <boost/dynamic_bitset.hpp>
#include <cstdint>

#include "tq/kelv/element.hpp"
#include "tq/kelv/model.hpp"
#include "tq/kelv/value.hpp"

namespace tq::kelv {

class ModelElement::Impl : public ElementImpl {
 public:
  class Storage;
  // Says how a reflective access may be served; tags are compared by address.
  struct ReflectionPrivateTag {
    static ReflectionPrivateTag const PUBLIC_ACCESS;
    static ReflectionPrivateTag const IN_MEMORY_ONLY;
    static ReflectionPrivateTag const NO_PROXY_RESOLVE;
  };

  // Enters the element into its model; raises "tqk:messages"/CannotCreateWithoutModel when the
  // model is empty or invalid. A nil uuid is replaced by a new one.
  Impl(Model const& model, uuids::uuid const& id);
  ~Impl() override;

  virtual Model getModel() const;
  virtual meta::Class const& getMetaClass() const;
  // Clears the valid flag.
  virtual void invalidate();
  // Reflection. The base knows no property: it has none, reading one raises
  // "tqk:messages"/InvalidValue, and writing one raises CannotSetReadOnlyProperty with the
  // property's qualified name when it is read-only, InvalidValue otherwise.
  virtual bool hasPropertyValue(meta::Property const& property,
                                ReflectionPrivateTag const& tag) const;
  virtual Value getPropertyValue(meta::Property const& property,
                                 ReflectionPrivateTag const& tag) const;
  virtual void setPropertyValue(meta::Property const& property, Value const& value,
                                ReflectionPrivateTag const& tag);
  // Destroys what the element owns; the base owns nothing.
  virtual void doDestroy(bool, bool) {}
  virtual void notifyDestroying() {}
  // Undo support: a snapshot of the old values, filled property by property before the first
  // change of each inside a transaction, and put back when the transaction rolls back.
  virtual Storage* createStorage() const;
  virtual void copyValue(Storage* storage, unsigned long propertyIndex) const;
  virtual void copyStateFromStorage(Storage* storage);

  // Removes the element and what it owns from the model and invalidates them.
  void destroy();
  void destroyRecursively(bool notifyContainer, bool disassociate, bool removeFromContainer);
  // To be called before property `propertyIndex` changes.
  void notifyModifying(unsigned long propertyIndex);

  ModelElement This() const { return ModelElement(const_cast<Impl*>(this)); }
  Model::Impl* modelImpl() const noexcept { return model_.impl(); }

 private:
  friend class Model::Impl;
  // A rollback's invalidation: the flag only, no hooks.
  void invalidateSilently() noexcept { clearValid(); }
  Model model_;
  std::uint64_t serial_ = 0;    // creation serial; 0 once out of the model's index
  std::uint64_t bornInTx_ = 0;  // the transaction that created it, 0 when none
};

class ModelElement::Impl::Storage {
 public:
  Storage(uuids::uuid const& id, Model const& model, unsigned long bitCount);
  virtual ~Storage() = default;
  // At commit: drops the old values of properties that ended up unchanged.
  virtual void revertUnchanged(ModelElement::Impl*) {}

  boost::dynamic_bitset<unsigned long>& changedBits() { return changed_; }
  uuids::uuid const& elementUuid() const { return uuid_; }

 private:
  uuids::uuid uuid_;
  Model model_;
  boost::dynamic_bitset<unsigned long> changed_;
};

}  // namespace tq::kelv
