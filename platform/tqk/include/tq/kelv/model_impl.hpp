// The implementation side of models: the element index and the transaction driver.
#pragma once

#include <boost/functional/hash.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tq/kelv/element_impl.hpp"
#include "tq/kelv/model.hpp"

namespace tq::kelv {

// A model does not own its elements: they live by their reference counts and leave the model's
// index when they are destroyed or invalidated by a rollback.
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
  std::size_t size() const { return bySerial_.size(); }

  Freezer& getFreezer() { return freezer_; }
  Freezer const& getFreezer() const { return freezer_; }

 private:
  friend class ModelElement::Impl;
  friend class Transaction;

  void enter(ModelElement::Impl* element);
  // Takes the element out of the index; it stays alive as long as it is referenced.
  void leave(ModelElement::Impl* element) noexcept;
  // Called as an element is deleted: drops the transaction's hold without releasing it.
  void forget(ModelElement::Impl* element) noexcept;
  void capture(ModelElement::Impl* element, unsigned long propertyIndex);
  void commitOutermost();
  void endWithoutCommit() noexcept;
  void release() noexcept;

  std::u16string name_;
  std::u16string identifier_;
  Freezer freezer_;
  std::uint64_t nextSerial_ = 1;
  std::map<std::uint64_t, ModelElement::Impl*> bySerial_;
  std::unordered_map<uuids::uuid, ModelElement::Impl*, boost::hash<uuids::uuid>> byUuid_;

  int depth_ = 0;
  std::uint64_t currentTx_ = 0;
  bool rollingBack_ = false;
  // Elements created in the open transaction, each holding one reference until it ends.
  std::vector<ModelElement::Impl*> born_;
  // Snapshots of elements changed in the open transaction, in order of first change.
  std::vector<std::pair<ModelElement, std::unique_ptr<ModelElement::Impl::Storage>>> storages_;
  std::unordered_map<ModelElement::Impl const*, std::size_t> storageOf_;
};

}  // namespace tq::kelv
