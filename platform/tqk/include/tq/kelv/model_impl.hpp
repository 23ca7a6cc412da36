// The implementation side of models: the element index and the transaction driver.
#pragma once

#include <boost/functional/hash.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tq/kelv/element_impl.hpp"
#include "tq/kelv/model.hpp"

namespace platform::probe {
class ResolutionHold;
}

namespace tq::kelv {

namespace datasource {
class DataSource;
}

namespace standin {
class QueryIndexes;
struct Interval;
}  // namespace standin

// A model does not own its elements: they live by their reference counts and leave the model's
// index when they are destroyed or invalidated by a rollback. An element destroyed inside a
// transaction that it was not created in is held until the transaction ends; a rollback gives it
// back its valid flag and its place in the index, in its creation order.
class Model::Impl : public ElementImpl {
 public:
  explicit Impl(std::u16string name, bool frozen = false);
  ~Impl() override;

  std::u16string const& getName() const { return name_; }
  // The model's uuid as text.
  std::u16string const& getIdentifier() const { return identifier_; }

  Transaction beginTransaction(bool flag);
  bool inTransaction() const { return depth_ > 0; }
  bool isRollingBack() const { return rollingBack_; }

  ModelElement findElement(uuids::uuid const& id, FindElementBehavior behavior) const;
  // The elements in the model's index, in creation order.
  std::vector<ModelElement> getElements() const;
  // The valid elements that are not proxies and have no container, in creation order, at a
  // cost in the number of elements without container.
  std::vector<ModelElement> getTopLevelElements() const;
  // Destroys every element of the model, those without container first, each with what it
  // contains; an element stays alive, invalid, while it is referenced. A failure part-way leaves
  // the elements destroyed so far destroyed, until an enclosing transaction rolls back.
  void destroyAllContents();
  std::size_t size() const { return bySerial_.size(); }
  // Calls `visit` on each valid element whose class is `searchClass` or, with `subclasses`, a
  // kind of it, in creation order; no element of another class is touched. `visit` may change
  // the model: an element that leaves it before its turn is not visited, one created meanwhile
  // is not either.
  void forEachElementOfClass(meta::Class const& searchClass, bool subclasses,
                             std::function<void(ModelElement::Impl&)> const& visit) const;

  // The valid elements of `searchClass` (and its kinds with `subclasses`) that may satisfy the
  // box's closed intervals of one or two real-valued properties, in creation order: exactly
  // those whose values lie in every interval, from an index built at the first such query and
  // kept up to date from then on. The caller tests them as a scan would.
  std::vector<ModelElement> findInIndex(meta::Class const& searchClass, bool subclasses,
                                        std::vector<standin::Interval> const& box) const;
  // The same for an equality of `property` to `value`, an unsigned integer or a text: exactly
  // the elements whose value of it is `value`; none for a value of another type.
  std::vector<ModelElement> findInIndex(meta::Class const& searchClass, bool subclasses,
                                        meta::Property const& property, Value const& value) const;
  // Tells the indexes that `element` may hold new values although no setter ran (a direct
  // write of its fields, a rollback's restore, a proxy conversion).
  void touchIndexed(ModelElement::Impl* element) noexcept;

  // The attached data source, or null; the model keeps it alive until it is detached or
  // replaced.
  datasource::DataSource* getDataSource() const { return dataSource_.get(); }
  void attachDataSource(std::shared_ptr<datasource::DataSource> source) noexcept;
  void resetDataSource() noexcept;

  Freezer& getFreezer() { return freezer_; }
  Freezer const& getFreezer() const { return freezer_; }

  // Resolution of unresolved references: what `proxy` stands for now. A scripted answer
  // comes first (an element of this model, an invalid one, another proxy, or none); else a
  // local proxy names the uuid text of a valid element of this model in its ElementId's
  // second part, and any other proxy resolves to nothing. resolveProxy counts as a load,
  // peekResolveProxy does not. A fault can be injected in both.
  ModelElement resolveProxy(ModelElement::Impl* owner, ModelElement const& proxy);
  ModelElement peekResolveProxy(ModelElement::Impl const* owner, ModelElement const& proxy) const;
  // Test probe: `answer` (possibly empty) is what `id` resolves to from now on.
  void scriptProxy(ProxyId const& id, ModelElement const& answer);
  std::size_t resolveCount(ProxyId const& id) const;
  std::size_t peekCount(ProxyId const& id) const;
  // While positive, the identifier-keyed maps are handed out without resolving their proxies.
  std::int32_t getResolutionHold() const noexcept { return resolutionHold_; }
  // Runs at the end of every rollback, after the elements the transaction created were
  // invalidated and before it releases them, so that a holder of counted handles (the
  // metamodel registry) can drop those of invalid elements. It must not throw.
  void setRollbackHook(std::function<void()> hook) { rollbackHook_ = std::move(hook); }

 private:
  friend class ModelElement::Impl;
  friend class Transaction;
  friend class platform::probe::ResolutionHold;

  using SerialIndex = std::map<std::uint64_t, ModelElement::Impl*>;

  void enter(ModelElement::Impl* element);
  // Raises "tqk:messages"/UniquenessConstraint when a valid element of the model holds `id`.
  void requireFreeUuid(uuids::uuid const& id) const;
  // Takes the element out of the index; it stays alive as long as it is referenced.
  void leave(ModelElement::Impl* element) noexcept;
  // The same for an element being destroyed: inside a transaction that did not create it, the
  // transaction holds it and what it needs to put it back, valid again when `wasValid`.
  // reserveDeparture makes room for that before the destruction becomes final (it may throw),
  // depart cannot fail.
  void reserveDeparture(ModelElement::Impl const* element) {
    if (element->serial_ != 0 && undoes(element)) {
      reserveDepartureEntry();
    }
  }
  void depart(ModelElement::Impl* element, bool wasValid) noexcept {
    if (element->serial_ != 0 && undoes(element)) {
      departUndoably(element, wasValid);
    } else {
      leave(element);
    }
  }
  void reserveDepartureEntry();
  void departUndoably(ModelElement::Impl* element, bool wasValid) noexcept;
  // Out of the index by class and by uuid; the caller takes it out of the others.
  void unfile(ModelElement::Impl* element) noexcept;
  // Whether the open transaction undoes what happens to `element`: one is open, is not rolling
  // back, and did not create it.
  bool undoes(ModelElement::Impl const* element) const noexcept {
    return depth_ > 0 && !rollingBack_ && element->bornInTx_ != currentTx_;
  }
  // Called as an element is deleted: drops the transaction's hold without releasing it.
  void forget(ModelElement::Impl* element) noexcept;
  void capture(ModelElement::Impl* element, unsigned long propertyIndex);
  // Called before an element's container changes: the first change of an element the open
  // transaction did not create keeps its old container for the rollback.
  void logContainer(ModelElement::Impl* element);
  // Moves an element of the index into or out of the top-level index as it loses or gains a
  // container.
  void fileTopLevel(ModelElement::Impl* element, bool topLevel) noexcept;
  void commitOutermost();
  void endWithoutCommit() noexcept;
  void release() noexcept;
  // Files the elements created since the last call under their classes. An element's class
  // is not known while its base constructor enters it, hence the delay; an element whose
  // constructor itself runs a query is filed under the class its construction has reached.
  void fileNewElements() const;

  std::u16string name_;
  std::u16string identifier_;
  Freezer freezer_;
  std::uint64_t nextSerial_ = 1;
  SerialIndex bySerial_;
  ModelElement::Impl::TopLevelIndex topLevel_;
  // The index by uuid is built at the first look-up by uuid and kept up to date from then on,
  // so that a model nobody searches by uuid does not pay for it.
  void indexUuids() const;
  mutable std::unordered_map<uuids::uuid, ModelElement::Impl*, boost::hash<uuids::uuid>> byUuid_;
  mutable bool uuidsIndexed_ = false;
  // The index by class, keyed by the class's implementation: serials of elements not filed
  // yet (some may have left the model since), and per class its elements by ascending serial,
  // contiguous so that a query walks them fast. An element that leaves becomes a null entry
  // until the departed are the majority; a class entry holds its class and goes with its last
  // element.
  struct ClassElements {
    meta::Class type;
    std::vector<std::pair<std::uint64_t, ModelElement::Impl*>> elements;
    std::size_t departed = 0;
  };
  mutable std::vector<std::uint64_t> unfiled_;
  mutable std::unordered_map<ModelElement::Impl const*, ClassElements> byClass_;
  // Counts every departure from the index, so that a visit sees cheaply whether its snapshot
  // still holds.
  std::uint64_t departures_ = 0;
  std::shared_ptr<datasource::DataSource> dataSource_;
  // None until the first query that an index serves; dropped, to be built again, when keeping
  // it exact failed.
  mutable std::unique_ptr<standin::QueryIndexes> indexes_;
  // The indexes, made when there are none or they must be built again.
  standin::QueryIndexes& queryIndexes() const;

  int depth_ = 0;
  std::uint64_t currentTx_ = 0;
  bool rollingBack_ = false;
  // Elements created in the open transaction, each holding one reference until it ends.
  std::vector<ModelElement::Impl*> born_;
  // Snapshots of elements changed in the open transaction, in order of first change.
  std::vector<std::pair<ModelElement, std::unique_ptr<ModelElement::Impl::Storage>>> storages_;
  std::unordered_map<ModelElement::Impl const*, std::size_t> storageOf_;
  // The containers of elements before their first container change in the open transaction,
  // in order of change; held, so that a rollback can put each one back.
  struct OldContainer {
    ModelElement element;
    ModelElement container;
    meta::Property feature;
    unsigned long index;
  };
  std::vector<OldContainer> containerLog_;
  std::unordered_set<ModelElement::Impl const*> containerLogged_;
  // Elements destroyed in the open transaction that it did not create, in order of destruction,
  // each with its serial's index entry and whether it was valid.
  struct Departed {
    ModelElement element;
    SerialIndex::node_type entry;
    bool wasValid;
  };
  std::vector<Departed> departed_;
  // A rollback's return of a departed element into the index, by its old serial.
  void revive(Departed& departed) noexcept;
  std::int32_t resolutionHold_ = 0;
  std::function<void()> rollbackHook_;
  // Per proxy id: the scripted answer, by uuid so that no count is held (none: resolves to
  // nothing), and the resolution counts.
  struct ProxyRecord {
    bool scripted = false;
    optional<uuids::uuid> answer;
    std::size_t resolves = 0;
    mutable std::size_t peeks = 0;
  };
  ModelElement answerOf(ProxyRecord const* record, ModelElement const& proxy) const;
  mutable std::unordered_map<ProxyId, ProxyRecord> proxies_;
};

}  // namespace tq::kelv
