#include "tq/kelv/builder.hpp"

#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <roadnetwork/runtime/messages.hpp>

#include "growth.hpp"
#include "tq/kelv/model_impl.hpp"

namespace tq::kelv {

using platform::probe::Ev;
using platform::probe::journal;

// --- Builder

ModelElement::Builder::Builder(Model const& model, std::size_t bitCount)
    : model_(model), mask_(bitCount) {}

ModelElement::Builder::Builder(std::size_t bitCount) : mask_(bitCount) {}

ModelElement::Builder::~Builder() = default;

void ModelElement::Builder::setOrAdd(meta::Property const&, Value const&) {
  journal().record(Ev::UnhandledBaseHook, this);
  tq::kelv::reportException(tqk::messages::InvalidValue());
}

void ModelElement::Builder::setOrAdd(meta::Property const&, std::unique_ptr<Builder>&) {
  journal().record(Ev::UnhandledBaseHook, this);
  tq::kelv::reportException(tqk::messages::InvalidValue());
}

ModelElement ModelElement::Builder::create(uuids::uuid const& id) {
  ModelElement element = doCreate(false, id);
  if (orchestration_ != nullptr) {
    orchestration_->recordCreated(this, element);
  }
  return element;
}

// --- Orchestrator

namespace {
Model const& requireModel(Model const& model) {
  if (!model) {
    tq::kelv::reportException(tqk::messages::CannotCreateWithoutModel());
  }
  return model;
}
}  // namespace

ModelElement::Builder::Orchestrator::Orchestrator(Builder* builder)
    : model_(requireModel(builder->getModel())), transaction_(model_->beginTransaction(false)) {
  standin::reserveOneMore(joined_);
  joined_.push_back(builder);
  builder->orchestration_ = this;
}

ModelElement::Builder::Orchestrator::~Orchestrator() {
  for (Builder* builder : joined_) {
    if (builder->orchestration_ == this) {
      builder->orchestration_ = nullptr;
    }
  }
  // The transaction member then rolls back, unless committed.
}

void ModelElement::Builder::Orchestrator::addBuilder(Builder* child) {
  platform::probe::hit(platform::probe::Point::AddBuilder);
  standin::reserveOneMore(joined_);
  if (!child->getModel()) {
    child->setModel(model_);
  }
  joined_.push_back(child);
  child->orchestration_ = this;
}

ModelElement ModelElement::Builder::Orchestrator::getCreatedElement(Builder const* builder) const {
  auto const found = created_.find(builder);
  return found != created_.end() ? found->second : ModelElement();
}

void ModelElement::Builder::Orchestrator::recordCreated(Builder const* builder,
                                                        ModelElement const& element) {
  created_[builder] = element;
}

void ModelElement::Builder::Orchestrator::commit() {
  transaction_.commit(optional<Value>());
  committed_ = true;
}

}  // namespace tq::kelv
