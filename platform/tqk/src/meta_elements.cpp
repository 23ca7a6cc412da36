#include "tq/kelv/meta/elements.hpp"

#include <algorithm>
#include <roadnetwork/runtime/messages.hpp>

#include "counters.hpp"
#include "growth.hpp"
#include "tq/kelv/builder.hpp"
#include "tq/kelv/meta/package.hpp"
#include "tq/kelv/meta/registry.hpp"
#include "tq/kelv/model_impl.hpp"

namespace tq::kelv::meta {

#define TQK_META_HANDLE_OF(Name)                            \
  Name Name::of(ModelElement const& element) {              \
    auto* impl = dynamic_cast<Name::Impl*>(element.impl()); \
    return impl != nullptr ? Name(impl) : Name();           \
  }
TQK_META_HANDLE_OF(Type)
TQK_META_HANDLE_OF(PrimitiveType)
TQK_META_HANDLE_OF(StructuredType)
TQK_META_HANDLE_OF(Class)
TQK_META_HANDLE_OF(Enum)
TQK_META_HANDLE_OF(TypedElement)
TQK_META_HANDLE_OF(Property)
TQK_META_HANDLE_OF(Operation)
TQK_META_HANDLE_OF(Argument)
TQK_META_HANDLE_OF(EnumLiteral)
TQK_META_HANDLE_OF(Package)
#undef TQK_META_HANDLE_OF

Class const& Class::metaClass() {
  return MetaRegistry::getInstance().bootstrap().metaClass;
}

Package Package::create(Model const& model, uuids::uuid const& id) {
  return Package(
      new Package::Impl(model, id, u"", u"", MetaRegistry::getInstance().bootstrap().metaPackage));
}

namespace standin {

MetaElementImpl::MetaElementImpl(Model const& model, uuids::uuid const& id, std::u16string name,
                                 Class const& metaClass)
    : ModelElement::Impl(model, id), name_(std::move(name)), metaClass_(metaClass) {
  changing();
  ++tq::kelv::standin::liveMetaElementCount;
}

MetaElementImpl::~MetaElementImpl() {
  --tq::kelv::standin::liveMetaElementCount;
  detachChildren();
  if (owner_ != nullptr) {
    owner_->disown(this);
  }
}

void MetaElementImpl::changing() const {
  modelImpl()->getFreezer().requireThawed();
}

void MetaElementImpl::setNameText(std::u16string name) {
  changing();
  name_ = std::move(name);
}

void MetaElementImpl::disown(MetaElementImpl* child) {
  owned_.erase(std::remove(owned_.begin(), owned_.end(), child), owned_.end());
}

void MetaElementImpl::detachChildren() noexcept {
  for (auto* child : owned_) {
    child->owner_ = nullptr;
  }
  owned_.clear();
}

void MetaElementImpl::doDestroy(bool, bool) {
  std::vector<ModelElement> children;
  for (auto* child : owned_) {
    children.push_back(child->This());
  }
  for (auto& child : children) {
    child.impl()->destroyRecursively(false, true, true);
  }
}

void setOwner(MetaElementImpl* child, MetaElementImpl* owner) {
  if (child->owner_ == owner) {
    return;
  }
  if (owner != nullptr) {
    tq::kelv::standin::reserveOneMore(owner->owned_);
  }
  if (child->owner_ != nullptr) {
    child->owner_->disown(child);
  }
  child->owner_ = owner;
  if (owner != nullptr) {
    owner->own(child);
  }
}

}  // namespace standin

// --- types

std::u16string Type::Impl::getQualifiedName() const {
  if (auto const registered =
          MetaRegistry::getInstance().getRegisteredName(Type(const_cast<Type::Impl*>(this)))) {
    return *registered;
  }
  Package const package = getOwningPackage();
  if (!package) {
    return getName();
  }
  std::u16string prefix = package->getQualifiedName();
  return prefix.empty() ? getName() : prefix + u"." + getName();
}

void Type::Impl::setOwningPackage(Package const& package) {
  changing();
  standin::setOwner(this, package.impl());
  owningPackage_.set(package);
}

std::vector<Property> StructuredType::Impl::getProperties() const {
  std::vector<Property> result;
  for (auto const& link : properties_) {
    result.push_back(link.get());
  }
  return result;
}

std::vector<Operation> StructuredType::Impl::getOperations() const {
  std::vector<Operation> result;
  for (auto const& link : operations_) {
    result.push_back(link.get());
  }
  return result;
}

void StructuredType::Impl::dropInvokers() noexcept {
  // From the last: an operation that ends leaves this list, which moves only later entries.
  for (std::size_t i = operations_.size(); i-- > 0;) {
    if (auto* const operation = static_cast<Operation::Impl*>(operations_[i].raw())) {
      operation->dropInvoker();
    }
  }
}

namespace {
template <class H>
void eraseLink(std::vector<standin::Link<H>>& links, ModelElement::Impl* element) {
  links.erase(std::remove_if(links.begin(), links.end(),
                             [&](auto const& link) { return link.raw() == element; }),
              links.end());
}
}  // namespace

void StructuredType::Impl::disown(standin::MetaElementImpl* child) {
  MetaElementImpl::disown(child);
  eraseLink(properties_, child);
  eraseLink(operations_, child);
}

Class::Impl::Impl(Model const& model, uuids::uuid const& id, std::u16string name,
                  std::string qualifiedName, bool flag, Class const& metaClass)
    : StructuredType::Impl(model, id, std::move(name), metaClass),
      qualifiedName_(std::move(qualifiedName)),
      flag_(flag) {}

std::u16string Class::Impl::getQualifiedName() const {
  return std::u16string(qualifiedName_.begin(), qualifiedName_.end());
}

void Class::Impl::setSuperclass(Class const& superclass) {
  changing();
  superclass_.set(superclass);
}

std::unique_ptr<ModelElement::Builder> Class::Impl::instantiateBuilder(Model const& model) const {
  MetaRegistry::BuilderFactory const factory =
      MetaRegistry::getInstance().getBuilderFactory(Type(const_cast<Class::Impl*>(this)));
  if (factory == nullptr) {
    tq::kelv::reportException(tqk::messages::InvalidValue());
  }
  return factory(model);
}

bool Class::Impl::isKindOf(Type const& type) const {
  if (!type) {
    return false;
  }
  if (type.impl<ModelElement::Impl>() == ModelElement::metaClass().impl<ModelElement::Impl>()) {
    return true;
  }
  for (Class::Impl const* c = this; c != nullptr; c = c->getSuperclass().impl()) {
    if (type.impl<ModelElement::Impl>() == c) {
      return true;
    }
  }
  return false;
}

EnumLiteral::Impl::Impl(Model const& model, uuids::uuid const& id, std::u16string name,
                        std::int32_t value, Class const& metaClass)
    : MetaElementImpl(model, id, std::move(name), metaClass), value_(value) {}

void EnumLiteral::Impl::setPublicIdentifier(std::u16string const& publicId) {
  changing();
  publicId_ = publicId;
}

void EnumLiteral::Impl::setParentEnum(Enum const& parent) {
  changing();
  Enum const old = getParentEnum();
  if (old) {
    old->literals_.erase(getName());
  }
  standin::setOwner(this, parent.impl());
  parent_.set(parent);
  if (parent) {
    parent->literals_.insert_or_assign(getName(), EnumLiteral(this));
  }
}

Enum::Impl::~Impl() {
  detachChildren();
}

void Enum::Impl::setUnderlyingType(PrimitiveType const& type) {
  changing();
  underlying_.set(type);
}

std::vector<EnumLiteral> Enum::Impl::getLiteralsByValue() const {
  std::vector<EnumLiteral> result;
  for (auto const& [name, literal] : literals_) {
    result.push_back(literal);
  }
  std::sort(result.begin(), result.end(),
            [](auto const& a, auto const& b) { return a->getValue() < b->getValue(); });
  return result;
}

EnumLiteral Enum::Impl::getLiteralByValue(std::int32_t value) const {
  for (auto const& [name, literal] : literals_) {
    if (literal->getValue() == value) {
      return literal;
    }
  }
  return {};
}

EnumLiteral Enum::Impl::getLiteralByPublicId(std::u16string const& publicId) const {
  for (auto const& [name, literal] : literals_) {
    if (literal->hasPublicIdentifier() && literal->getPublicIdentifier() == publicId) {
      return literal;
    }
  }
  for (auto const& [name, literal] : literals_) {
    if (!literal->hasPublicIdentifier() && name == publicId) {
      return literal;
    }
  }
  return {};
}

void Enum::Impl::disown(standin::MetaElementImpl* child) {
  MetaElementImpl::disown(child);
  for (auto it = literals_.begin(); it != literals_.end(); ++it) {
    if (it->second.impl() == child) {
      literals_.erase(it);
      break;
    }
  }
}

// --- typed elements

void TypedElement::Impl::setType(Type const& type) {
  changing();
  type_.set(type);
}

void TypedElement::Impl::setLower(unsigned lower) {
  changing();
  lower_ = lower;
}

void TypedElement::Impl::setUpper(unsigned upper) {
  changing();
  upper_ = upper;
}

void TypedElement::Impl::setIsOrdered(bool ordered) {
  changing();
  ordered_ = ordered;
}

Property::Impl::Impl(Model const& model, uuids::uuid const& id, std::u16string name,
                     ValueFlags kind, bool containment, Class const& metaClass)
    : TypedElement::Impl(model, id, std::move(name), metaClass),
      kind_(kind),
      containment_(containment) {}

#define TQK_FLAG_SETTER(Class, Setter, field) \
  void Class::Impl::Setter(bool value) {      \
    changing();                               \
    field = value;                            \
  }
TQK_FLAG_SETTER(Property, setIsReadOnly, readOnly_)
TQK_FLAG_SETTER(Property, setIsUnique, unique_)
TQK_FLAG_SETTER(Property, setIsTransient, transient_)
TQK_FLAG_SETTER(Property, setIsPublicAccessor, publicAccessor_)
TQK_FLAG_SETTER(Property, setIsPublicMutator, publicMutator_)
TQK_FLAG_SETTER(Property, setIsQualificationUnique, qualificationUnique_)
TQK_FLAG_SETTER(Operation, setIsAbstract, abstract_)
TQK_FLAG_SETTER(Operation, setIsStatic, static_)
TQK_FLAG_SETTER(Operation, setIsPublic, public_)
TQK_FLAG_SETTER(Operation, setIsEvent, event_)
TQK_FLAG_SETTER(Argument, setIsInput, input_)
#undef TQK_FLAG_SETTER

void Property::Impl::setDefaultValue(optional<std::u16string> const& value) {
  changing();
  hasDefault_ = true;
  default_ = value;
}

void Property::Impl::setOwningType(StructuredType const& owner) {
  changing();
  StructuredType const old = getOwningType();
  if (owner) {
    tq::kelv::standin::reserveOneMore(owner->properties_);
  }
  if (old) {
    eraseLink(old->properties_, this);
  }
  standin::setOwner(this, owner.impl());
  owningType_.set(owner);
  if (owner) {
    owner->properties_.emplace_back().set(Property(this));
  }
}

void Property::Impl::setOpposite(Property const& opposite) {
  changing();
  opposite_.set(opposite);
}

void Property::Impl::setQualifiedBy(Property const& key) {
  changing();
  key_.set(key);
}

void Property::Impl::setIndex(int index) {
  changing();
  index_ = index;
}

std::u16string Property::Impl::getQualifiedName() const {
  StructuredType const owner = getOwningType();
  return owner ? owner->getQualifiedName() + u"." + getName() : getName();
}

Operation::Impl::Impl(Model const& model, uuids::uuid const& id, std::u16string name,
                      Class const& metaClass)
    : TypedElement::Impl(model, id, std::move(name), metaClass) {}

Operation::Impl::~Impl() = default;

void Operation::Impl::setOwningType(StructuredType const& owner) {
  changing();
  StructuredType const old = getOwningType();
  if (owner) {
    tq::kelv::standin::reserveOneMore(owner->operations_);
  }
  if (old) {
    eraseLink(old->operations_, this);
  }
  standin::setOwner(this, owner.impl());
  owningType_.set(owner);
  if (owner) {
    owner->operations_.emplace_back().set(Operation(this));
  }
}

std::vector<Argument> Operation::Impl::getArguments() const {
  std::vector<Argument> result;
  for (auto const& link : arguments_) {
    result.push_back(link.get());
  }
  return result;
}

void Operation::Impl::disown(standin::MetaElementImpl* child) {
  MetaElementImpl::disown(child);
  eraseLink(arguments_, child);
}

void Operation::Impl::setInvoker(std::unique_ptr<AbstractMethodInvoker> invoker) {
  changing();
  invoker_ = std::move(invoker);
}

void Operation::Impl::dropInvoker() noexcept {
  if (invoker_ == nullptr) {
    return;
  }
  // The invoker may hold the last count of this operation.
  Operation const keep(this);
  invoker_.reset();
}

void Operation::Impl::basicDisassociateAll() {
  TypedElement::Impl::basicDisassociateAll();
  dropInvoker();
}

void Argument::Impl::setOperation(Operation const& operation) {
  changing();
  Operation const old = getOperation();
  if (operation) {
    tq::kelv::standin::reserveOneMore(operation->arguments_);
  }
  if (old) {
    eraseLink(old->arguments_, this);
  }
  standin::setOwner(this, operation.impl());
  operation_.set(operation);
  if (operation) {
    operation->arguments_.emplace_back().set(Argument(this));
  }
}

// --- packages

void ImportedUriList::copyContents(AbstractOwnedCollection const& source) {
  values_ = dynamic_cast<ImportedUriList const&>(source).values_;
}

Package::Impl::Impl(Model const& model, uuids::uuid const& id, std::u16string name,
                    std::u16string uri, Class const& metaClass)
    : MetaElementImpl(model, id, std::move(name), metaClass),
      uri_(std::move(uri)),
      imports_(this, Property()) {}

void Package::Impl::setName(std::u16string const& name) {
  setNameText(name);
}

void Package::Impl::setUri(std::u16string const& uri) {
  changing();
  uri_ = uri;
}

ImportedUriList& Package::Impl::getImportedPackageURIsMutable() {
  changing();
  return imports_;
}

void Package::Impl::setParentPackage(Package const& parent) {
  changing();
  standin::setOwner(this, parent.impl());
  parent_.set(parent);
}

std::u16string Package::Impl::getQualifiedName() const {
  Package const parent = getParentPackage();
  std::u16string prefix = parent ? parent->getQualifiedName() : std::u16string();
  if (getName().empty()) {
    return prefix;
  }
  return prefix.empty() ? getName() : prefix + u"." + getName();
}

}  // namespace tq::kelv::meta
