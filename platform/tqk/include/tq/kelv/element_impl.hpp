// The implementation side of model elements, from which every model class derives.
#pragma once

#include <boost/dynamic_bitset.hpp>
#include <cstdint>
#include <memory>

#include "tq/kelv/element.hpp"
#include "tq/kelv/model.hpp"
#include "tq/kelv/proxy.hpp"
#include "tq/kelv/value.hpp"

namespace tq::kelv {

class ReferenceCollection;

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
  void destroyRecursively(bool notify, bool removeFromContainer, bool recursive);
  // To be called before property `propertyIndex` changes.
  void notifyModifying(unsigned long propertyIndex);

  ModelElement This() const { return ModelElement(const_cast<Impl*>(this)); }
  Model::Impl* modelImpl() const noexcept { return model_.impl(); }

  // --- Unresolved references (proxies).
  bool isProxy() const noexcept { return proxyId_ != nullptr; }
  // Present for every proxy.
  optional<ProxyId> getProxyId() const;
  // The identifier of a proxy that stands for this element: its uuid text as the second part
  // of the element id, with its model's identifier as the external part when `withModel`.
  ProxyId getPersistentProxyId(bool withModel) const;
  // Makes this element a proxy that stands for `id`; its class and valid flag stay.
  virtual void convertToProxy(ProxyId const& id);

  // --- The two ends of references and containments.
  // The element's own side of an association, without calling back. Classes handle their
  // properties and pass the others on; here they are journaled and ignored, so that a
  // proxy's hooks are harmless.
  virtual void inverseAdd(ModelElement const& source, meta::Property const& property);
  virtual void inverseRemove(ModelElement const& source, meta::Property const& property);
  // Upkeep that a collection asks of its owner. `target` comes to name this element
  // through `opposite` (its inverseAdd); the flag is only recorded. Nothing for an empty
  // target.
  void _inverseAddThis(ModelElement const& target, meta::Property const& opposite, bool flag);
  // `target` stops naming this element through `property` (its inverseRemove); nothing for
  // a null target.
  void _inverseRemoveThis(Impl* target, meta::Property const& property);
  // Whether `target` already names this element through `opposite`: a single-valued
  // property holds it; a many-valued one lists it, or a proxy that stands for it.
  bool _inverseContainsThis(ModelElement const& target, meta::Property const& opposite) const;
  // This element becomes the container of `child` under `property`. Raw: the child does not
  // leave the collection of a previous container (that case is journaled ContainerReplaced).
  void _setContainedByThis(ModelElement const& child, meta::Property const& property);
  void _basicSetUncontained(ModelElement const& child);
  static constexpr unsigned long NO_INDEX = ~0UL;
  // Sets the container without calling back; a null container detaches. A fault can be
  // injected here.
  void basicSetContainer(Impl* container, meta::Property const& property, unsigned long index);
  ModelElement container() const;
  Impl* basicContainer() const noexcept { return containment_.container; }
  meta::Property containmentFeature() const { return containment_.feature; }
  // Raises "tqk:messages"/CannotCreateCrossModelAssociation when `value` is a resolved
  // element of another model; empty elements and proxies pass.
  void checkCompatibleModel(ModelElement const& value, meta::Property const& property) const;
  // The raw operations of a collection, for the classes' hooks. Copying from no source
  // clears the target.
  void _basicAdd(ReferenceCollection* collection, ModelElement const& element);
  void _basicRemove(ReferenceCollection* collection, ModelElement const& element);
  void _basicClear(ReferenceCollection* collection);
  void _basicCopyValues(ReferenceCollection* target, ReferenceCollection const* source);
  bool _basicContainsProxyTo(ReferenceCollection* collection, ModelElement const& element);

 private:
  friend class Model::Impl;
  // A rollback's invalidation: the flag only, no hooks.
  void invalidateSilently() noexcept { clearValid(); }
  Model model_;
  std::uint64_t serial_ = 0;    // creation serial; 0 once out of the model's index
  std::uint64_t bornInTx_ = 0;  // the transaction that created it, 0 when none

  // The link to the container, and the list of the children linked here. When an element
  // ends it leaves its container's list and detaches its children, so no link dangles.
  struct Containment {
    Containment() = default;
    Containment(Containment const&) = delete;
    Containment& operator=(Containment const&) = delete;
    ~Containment();
    void unlink() noexcept;
    void linkTo(Impl* newContainer) noexcept;

    Impl* container = nullptr;
    meta::Property feature;
    unsigned long index = NO_INDEX;
    Containment* firstChild = nullptr;
    Containment* next = nullptr;
    Containment* prev = nullptr;
  };
  std::unique_ptr<ProxyId> proxyId_;
  Containment containment_;
  // The class it is filed under in the model's index by class; null until filed. Kept here
  // because getMetaClass() no longer answers the element's own class once its destructor runs.
  ModelElement::Impl const* filedClass_ = nullptr;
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
