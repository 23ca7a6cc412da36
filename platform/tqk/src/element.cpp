#include "tq/kelv/element.hpp"

#include <boost/uuid/random_generator.hpp>
#include <mutex>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/runtime/messages.hpp>

#include "counters.hpp"
#include "tq/kelv/builder.hpp"
#include "tq/kelv/meta/elements.hpp"
#include "tq/kelv/meta/package.hpp"
#include "tq/kelv/meta/registry.hpp"
#include "tq/kelv/model_impl.hpp"

namespace tq::kelv {

using platform::probe::Ev;
using platform::probe::journal;

// --- ElementImpl

ElementImpl::ElementImpl(uuids::uuid const& id) : uuid_(id.is_nil() ? generateNewUuid() : id) {
  ++standin::liveElementCount;
}

ElementImpl::~ElementImpl() {
  --standin::liveElementCount;
}

void ElementImpl::removeRef() noexcept {
  if (m_refCount.load() == REFCOUNT_DELETING) {
    return;
  }
  if (m_refCount.fetch_sub(1) == 1) {
    m_refCount.store(REFCOUNT_DELETING);
    delete this;
  }
}

ElementImpl::Callback ElementImpl::m_callback = nullptr;

// A pseudo-random engine seeded once from the system: asking the system for every uuid would
// cost a system call per element created.
uuids::uuid ElementImpl::generateNewUuid() {
  static std::mutex mutex;
  static boost::uuids::random_generator_mt19937 generator;
  std::lock_guard lock(mutex);
  return generator();
}

// --- ModelElement

ModelElement::ModelElement(Impl* impl) noexcept : impl_(impl) {
  if (impl_ != nullptr) {
    impl_->addRef();
  }
}

ModelElement::ModelElement(ModelElement const& other) noexcept : ModelElement(other.impl_) {}

ModelElement& ModelElement::operator=(ModelElement const& other) noexcept {
  ModelElement copy(other);
  std::swap(impl_, copy.impl_);
  return *this;
}

ModelElement& ModelElement::operator=(ModelElement&& other) noexcept {
  if (this != &other) {
    ModelElement old(std::move(*this));
    impl_ = other.impl_;
    other.impl_ = nullptr;
  }
  return *this;
}

ModelElement::~ModelElement() {
  if (impl_ != nullptr) {
    impl_->removeRef();
  }
}

ModelElement::operator bool() const noexcept {
  return impl_ != nullptr && impl_->isValid();
}

meta::Class const& ModelElement::metaClass() {
  return meta::MetaRegistry::getInstance().bootstrap().modelElement;
}

// --- ModelElement::Impl

namespace {
Model const& requireModel(Model const& model) {
  if (!model) {
    tq::kelv::reportException(tqk::messages::CannotCreateWithoutModel());
  }
  return model;
}
}  // namespace

ModelElement::Impl::Impl(Model const& model, uuids::uuid const& id)
    : ElementImpl(id), model_(requireModel(model)) {
  containment_.owner = this;
  // A uuid given is one identity: no two valid elements of a model share it. A drawn one is
  // not looked up.
  if (!id.is_nil()) {
    model_->requireFreeUuid(id);
  }
  model_->enter(this);
}

ModelElement::Impl::Impl(ModelElement::Builder& builder, uuids::uuid const& id)
    : Impl(builder.getModel(), id) {}

ModelElement::Impl::~Impl() {
  model_->leave(this);
  model_->forget(this);
}

Model ModelElement::Impl::getModel() const {
  return model_;
}

meta::Class const& ModelElement::Impl::getMetaClass() const {
  return ModelElement::metaClass();
}

void ModelElement::Impl::invalidate() {
  if (isValid()) {
    clearValid();
    journal().record(Ev::Invalidated, this);
  }
}

ModelElement::Impl::ReflectionPrivateTag const
    ModelElement::Impl::ReflectionPrivateTag::PUBLIC_ACCESS{};
ModelElement::Impl::ReflectionPrivateTag const
    ModelElement::Impl::ReflectionPrivateTag::IN_MEMORY_ONLY{};
ModelElement::Impl::ReflectionPrivateTag const
    ModelElement::Impl::ReflectionPrivateTag::NO_PROXY_RESOLVE{};

bool ModelElement::Impl::hasPropertyValue(meta::Property const&,
                                          ReflectionPrivateTag const&) const {
  return false;
}

Value ModelElement::Impl::getPropertyValue(meta::Property const&,
                                           ReflectionPrivateTag const&) const {
  tq::kelv::reportException(tqk::messages::InvalidValue());
}

void ModelElement::Impl::setPropertyValue(meta::Property const& property, Value const&,
                                          ReflectionPrivateTag const&) {
  // A read-only property of any multiplicity is refused by name, so that no reflective write
  // bypasses the validated setters of the classes.
  if (property && property->isReadOnly()) {
    tq::kelv::reportException(
        tqk::messages::CannotSetReadOnlyProperty(property->getQualifiedName()));
  }
  tq::kelv::reportException(tqk::messages::InvalidValue());
}

namespace {
// A handle to an element that its user keeps alive, taking no count of its own: the invoker
// of a reflective call holds the target while it calls, so a second count would only add two
// atomic updates to every call. A copy of it is an ordinary counted handle.
class BorrowedHandle : public ModelElement {
 public:
  explicit BorrowedHandle(Impl* impl) noexcept { impl_ = impl; }
  BorrowedHandle(BorrowedHandle const&) = delete;
  BorrowedHandle& operator=(BorrowedHandle const&) = delete;
  ~BorrowedHandle() { impl_ = nullptr; }
};
}  // namespace

optional<Value> ModelElement::Impl::invoke(meta::Operation const& operation,
                                           std::vector<Value> const& arguments) {
  meta::AbstractMethodInvoker* const invoker = operation ? operation->getInvoker() : nullptr;
  if (invoker == nullptr) {
    tq::kelv::reportException(tqk::messages::InvalidValue());
  }
  optional<Value> result;
  invoker->invoke(result, BorrowedHandle(this), arguments);
  return result;
}

uuids::uuid ModelElement::Impl::identifier() const {
  return getUuid();
}

ModelElement::Impl::Changes* ModelElement::Impl::createChanges() const {
  return new Changes(getUuid(), model_, getMetaClass(), 0);
}

ModelElement::Impl::Storage* ModelElement::Impl::createStorage() const {
  return new Storage(getUuid(), model_, getMetaClass(), 1);
}

void ModelElement::Impl::copyValue(Storage*, unsigned long) const {}

void ModelElement::Impl::copyStateFromStorage(Storage*) {}

meta::Property ModelElement::Impl::getPropertyByIndex(unsigned long) const {
  return {};
}

void ModelElement::Impl::destroy() {
  destroyRecursively(true, true, true);
}

void ModelElement::Impl::destroyRecursively(bool notify, bool removeFromContainer, bool recursive) {
  if (!isValid()) {
    return;
  }
  ModelElement const keep = This();
  aboutToDestroy();
  // Children first; they are destroyed without asking this element to remove them, since it
  // empties its own collections.
  doDestroy(notify, recursive);
  disassociateIncoming();
  // The container takes the element out of its collection, so that no destroyed child stays
  // filed there.
  if (removeFromContainer) {
    if (Impl* const owner = basicContainer()) {
      owner->inverseRemove(keep, containmentFeature());
    }
  }
  notifyDestroying();
  basicDisassociateAll();
  // The last step that may fail; from here on the destruction completes.
  model_->reserveDeparture(this);
  invalidate();
  model_->depart(this, true);
  journal().record(Ev::Destroyed, this);
}

void ModelElement::Impl::notifyCreated() {
  platform::probe::hit(platform::probe::Point::NotifyCreated);
  journal().record(Ev::Created, this);
  // Its fields are all set now, also those its constructors wrote after entering the model.
  model_->touchIndexed(this);
}

void ModelElement::Impl::notifyModifying(unsigned long propertyIndex) {
  platform::probe::hit(platform::probe::Point::NotifyModifying);
  journal().record(Ev::Modifying, this, {}, static_cast<long>(propertyIndex));
  model_->capture(this, propertyIndex);
  model_->touchIndexed(this);
}

void ModelElement::Impl::notifyWrittenDirectly() noexcept {
  if (Model::Impl* const model = modelImpl()) {
    model->touchIndexed(this);
  }
}

// --- Change records and snapshots

ModelElement::Impl::Changes::Changes(uuids::uuid const& id, Model const& model,
                                     meta::Class const& metaClass, unsigned long propertyCount)
    : uuid_(id), model_(model), metaClass_(metaClass), propertyCount_(propertyCount) {}

ModelElement::Impl::Changes::~Changes() = default;

ModelElement::Impl::Storage::Storage(uuids::uuid const& id, Model const& model,
                                     meta::Class const& metaClass, unsigned long bitCount)
    : Changes(id, model, metaClass, bitCount > 0 ? bitCount - 1 : 0), changed_(bitCount) {}

ModelElement::Impl::Storage::~Storage() = default;

void ModelElement::Impl::Storage::setOldContainer(ModelElement const& container,
                                                  meta::Property const& property) {
  oldContainer_ = container;
  oldFeature_ = property;
}

Value ModelElement::Impl::Storage::getOldValue(meta::Property const& property,
                                               ReflectionPrivateTag const&) const {
  Value value;
  if (property) {
    value.meta.type = property->getType();
  }
  return value;
}

}  // namespace tq::kelv

// --- Probes

namespace platform::probe {

namespace {
CallbackRecorder* activeRecorder = nullptr;
}  // namespace

CallbackRecorder::CallbackRecorder() : previous_(tq::kelv::ElementImpl::m_callback) {
  activeRecorder = this;
  tq::kelv::ElementImpl::m_callback = [](tq::kelv::ElementImpl* element,
                                         tq::kelv::AbstractOwnedCollection* collection) {
    activeRecorder->calls_.push_back({element, collection});
  };
}

CallbackRecorder::~CallbackRecorder() {
  tq::kelv::ElementImpl::m_callback = previous_;
  activeRecorder = nullptr;
}

}  // namespace platform::probe
