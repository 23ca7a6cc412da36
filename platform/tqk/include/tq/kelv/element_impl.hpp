// The implementation side of model elements, from which every model class derives.
#pragma once

#include <boost/dynamic_bitset.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "tq/kelv/element.hpp"
#include "tq/kelv/model.hpp"
#include "tq/kelv/proxy.hpp"
#include "tq/kelv/value.hpp"

namespace tq::kelv {

class ReferenceCollection;

class ModelElement::Impl : public ElementImpl {
 public:
  class Changes;
  class Storage;
  // Says how a reflective access may be served; tags are compared by address.
  struct ReflectionPrivateTag {
    static ReflectionPrivateTag const PUBLIC_ACCESS;
    static ReflectionPrivateTag const IN_MEMORY_ONLY;
    static ReflectionPrivateTag const NO_PROXY_RESOLVE;
  };

  // Enters the element into its model; raises "tqk:messages"/CannotCreateWithoutModel when the
  // model is empty or invalid, and UniquenessConstraint when a valid element of the model holds
  // the uuid given. A nil uuid is replaced by a new one.
  Impl(Model const& model, uuids::uuid const& id);
  // The same on the builder's model.
  Impl(ModelElement::Builder& builder, uuids::uuid const& id);

  // --- The common virtual operations, in the order every class keeps. Each base is harmless,
  // so that a class overrides only what it handles. removeRef, fourth, is ElementImpl's.
  ~Impl() override;
  virtual Model getModel() const;
  virtual meta::Class const& getMetaClass() const;
  // Clears the valid flag. Classes first pass each owned collection to m_callback.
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
  // A reflective call through the operation's invoker; an operation without one raises
  // "tqk:messages"/InvalidValue, so that a call nothing performs never looks like success.
  virtual optional<Value> invoke(meta::Operation const& operation,
                                 std::vector<Value> const& arguments);
  // The uuid.
  virtual uuids::uuid identifier() const;
  // Destroys what the element owns; the base owns nothing.
  virtual void doDestroy(bool, bool) {}
  // The element's own side of an association, without calling back. Classes handle their
  // properties and pass the others on; here they are journaled and ignored, so that a
  // proxy's hooks are harmless.
  virtual void inverseAdd(ModelElement const& source, meta::Property const& property);
  virtual void inverseRemove(ModelElement const& source, meta::Property const& property);
  // Whether a reference of this element names `element`, directly or through a proxy; the
  // base has no reference.
  virtual bool inverseContainsProxyTo(ModelElement const&, meta::Property const&) const {
    return false;
  }
  virtual void notifyDestroying() {}
  // Destruction hooks, run by destroyRecursively in this order: aboutToDestroy, (doDestroy),
  // disassociateIncoming, (leaving the container), (notifyDestroying), basicDisassociateAll.
  // The base holds no reference, so each does nothing.
  virtual void disassociateIncoming() {}
  virtual void convertReferencesToProxies(bool, optional<ProxyId>&) {}
  virtual void aboutToDestroy() {}
  virtual void didCreate() {}
  virtual void basicDisassociateAll() {}
  // Makes this element a proxy that stands for `id`; its class and valid flag stay.
  virtual void convertToProxy(ProxyId const& id);
  // Undo support: a change record, and a snapshot of the old values filled property by
  // property before the first change of each inside a transaction and put back when the
  // transaction rolls back. The base record counts no property; the base snapshot has one
  // bit (number 0, never a property), and copies and restores nothing.
  virtual Changes* createChanges() const;
  virtual Storage* createStorage() const;
  virtual void copyValue(Storage* storage, unsigned long propertyIndex) const;
  virtual void copyStateFromStorage(Storage* storage);
  // The property answering to a number; the base has none.
  virtual meta::Property getPropertyByIndex(unsigned long propertyIndex) const;

  // Removes the element and what it owns from the model and invalidates them; a rollback of
  // the transaction around it undoes that.
  void destroy();
  void destroyRecursively(bool notify, bool removeFromContainer, bool recursive);
  // Announces a new element once it is built. A fault can be injected here.
  void notifyCreated();
  // To be called before property `propertyIndex` changes.
  void notifyModifying(unsigned long propertyIndex);
  // To be called after fields were written directly, without setter, transaction or undo
  // record: the model's query indexes then test the element again before they next answer.
  void notifyWrittenDirectly() noexcept;

  ModelElement This() const { return ModelElement(const_cast<Impl*>(this)); }
  // The element's place in its model's order of creation: later elements have larger
  // serials, never 0, and an element keeps its serial for life.
  std::uint64_t getCreationSerial() const noexcept { return creationSerial_; }
  Model::Impl* modelImpl() const noexcept { return model_.impl(); }

  // --- Unresolved references (proxies).
  bool isProxy() const noexcept { return proxyId_ != nullptr; }
  // Present for every proxy.
  optional<ProxyId> getProxyId() const;
  // The identifier of a proxy that stands for this element: its uuid text as the second part
  // of the element id, with its model's identifier as the external part when `withModel`.
  ProxyId getPersistentProxyId(bool withModel) const;
  // The same without the external part: the id under which conversions file this element.
  ProxyId _getPersistentProxyId() const { return getPersistentProxyId(false); }
  // `target`, which names this element through `property`, names a new proxy of this
  // element's class in its own model instead: the proxy (made through the class's builder
  // factory, unannounced) carries `id` with this element's model as its external part. Both
  // changes are the target's raw hooks, inverseRemove then inverseAdd, so a single-valued
  // property is emptied and refilled and a many-valued one gets the proxy appended. A class
  // without builder factory raises "tqk:messages"/InvalidValue before any change.
  void _convertToProxy(Impl* target, meta::Property const& property, ProxyId const& id);

  // --- The two ends of references and containments.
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
  unsigned long containmentIndex() const noexcept { return containment_.index; }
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
  // A rollback's return of an element it had destroyed: the flag only.
  void revalidateSilently() noexcept { restoreValid(); }
  // A rollback's return to an earlier container: no fault point, no journal, no log.
  void relinkContainer(Impl* container, meta::Property const& property,
                       unsigned long index) noexcept;
  Model model_;
  std::uint64_t serial_ = 0;  // creation serial; 0 once out of the model's index
  std::uint64_t creationSerial_ = 0;
  // The model's index of elements without container, by serial. While the element has a
  // container its entry is parked here, so that moving it in and out never allocates.
  using TopLevelIndex = std::map<std::uint64_t, Impl*>;
  TopLevelIndex::node_type topLevelEntry_;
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

    Impl* owner = nullptr;  // the element this containment belongs to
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

// The change record of an element: its identity, model, class and highest property number.
class ModelElement::Impl::Changes {
 public:
  Changes(uuids::uuid const& id, Model const& model, meta::Class const& metaClass,
          unsigned long propertyCount);
  virtual ~Changes();

  uuids::uuid const& elementUuid() const { return uuid_; }
  Model const& model() const { return model_; }
  meta::Class const& metaClass() const { return metaClass_; }
  unsigned long propertyCount() const { return propertyCount_; }

 private:
  uuids::uuid uuid_;
  Model model_;
  meta::Class metaClass_;
  unsigned long propertyCount_;
};

// The undo snapshot of an element: one changed bit per property number (`bitCount` is the
// highest number plus one), and the container the element had when it was first captured.
// Classes add their own slots.
class ModelElement::Impl::Storage : public Changes {
 public:
  Storage(uuids::uuid const& id, Model const& model, meta::Class const& metaClass,
          unsigned long bitCount);
  ~Storage() override;
  // Kept until the snapshot ends; set by the transaction at the first capture.
  virtual void setOldContainer(ModelElement const& container, meta::Property const& property);
  // At commit: drops the old values of properties that ended up unchanged.
  virtual void revertUnchanged(ModelElement::Impl*) {}
  // The captured value of a property. The base captured nothing: an empty value of the
  // property's type.
  virtual Value getOldValue(meta::Property const& property, ReflectionPrivateTag const& tag) const;

  boost::dynamic_bitset<unsigned long>& changedBits() { return changed_; }
  boost::dynamic_bitset<unsigned long> const& changedBits() const { return changed_; }
  ModelElement const& oldContainer() const { return oldContainer_; }
  meta::Property const& oldContainmentFeature() const { return oldFeature_; }

 private:
  boost::dynamic_bitset<unsigned long> changed_;
  ModelElement oldContainer_;
  meta::Property oldFeature_;
};

}  // namespace tq::kelv
