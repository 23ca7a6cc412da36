// Builders: the values of an element that does not exist yet, and the orchestration that
// creates a tree of builders in one transaction.
#pragma once

#include <boost/dynamic_bitset.hpp>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tq/kelv/element.hpp"
#include "tq/kelv/meta/handles.hpp"
#include "tq/kelv/model.hpp"
#include "tq/kelv/value.hpp"

namespace tq::kelv {

// The framework part of every builder: its model (possibly none yet), the set mask (one bit
// per property number, bit 0 unused) and the orchestration it currently belongs to.
class ModelElement::Builder {
 public:
  class Orchestrator;

  Builder(Model const& model, std::size_t bitCount);
  explicit Builder(std::size_t bitCount);
  Builder(Builder const&) = delete;
  Builder& operator=(Builder const&) = delete;
  virtual ~Builder();

  virtual meta::Class const& getMetaClass() const = 0;
  // What no class level takes: raises "tqk:messages"/InvalidValue; sets no bit and leaves a
  // child builder with the caller.
  virtual void setOrAdd(meta::Property const& property, Value const& value);
  virtual void setOrAdd(meta::Property const& property, std::unique_ptr<Builder>& child);
  virtual ModelElement doCreate(bool suppressNotify, uuids::uuid const& id) = 0;

  void setModel(Model const& model) { model_ = model; }
  Model const& getModel() const { return model_; }

  // doCreate(false, id); while the builder still belongs to an orchestration afterwards, the
  // orchestration records the element as this builder's.
  ModelElement create(uuids::uuid const& id);

  boost::dynamic_bitset<unsigned long>& getSetMask() { return mask_; }
  boost::dynamic_bitset<unsigned long> const& getSetMask() const { return mask_; }
  Orchestrator* getOrchestration() const { return orchestration_; }

 private:
  friend class Orchestrator;
  Model model_;
  boost::dynamic_bitset<unsigned long> mask_;
  Orchestrator* orchestration_ = nullptr;
};

// Ties the creation of a builder tree together: one transaction on the starting builder's
// model, committed by commit(); ended without commit, it rolls back every element created
// and every change made in it. When it ends, no builder belongs to it any more.
class ModelElement::Builder::Orchestrator {
 public:
  // Raises "tqk:messages"/CannotCreateWithoutModel when the builder has no usable model.
  explicit Orchestrator(Builder* builder);
  Orchestrator(Orchestrator const&) = delete;
  Orchestrator& operator=(Orchestrator const&) = delete;
  ~Orchestrator();

  // The child joins; one without a model is bound to the orchestration's. A fault can be
  // injected here, before anything changes.
  void addBuilder(Builder* child);
  // The element created for the builder in this orchestration, or none.
  ModelElement getCreatedElement(Builder const* builder) const;
  void recordCreated(Builder const* builder, ModelElement const& element);
  void commit();

  Model const& getModel() const { return model_; }

 private:
  Model model_;
  Transaction transaction_;
  std::vector<Builder*> joined_;
  std::unordered_map<Builder const*, ModelElement> created_;
  bool committed_ = false;
};

}  // namespace tq::kelv
