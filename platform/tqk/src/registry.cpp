/*
 * Keeps the process-wide tables of meta types, builds the classes and primitive types that
 * describe them, and gives packages the means to create and register their own. Elements made
 * through AbstractMetaPackage go into the registry's one model and take their meta classes from
 * the set that the registry's constructor filled. Types are looked up by name, and their factories
 * and serializers by type; forget drops a type from all of these tables together. Once the
 * registry is built, one recursive mutex guards the tables, the serializers' included, so a method
 * holding it may call another that takes it.
 */
#include "tq/kelv/meta/registry.hpp"

#include <algorithm>
#include <boost/uuid/string_generator.hpp>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>

#include "bx/i18n.hpp"
#include "tq/kelv/meta/package.hpp"
#include "tq/kelv/meta/serializer.hpp"
#include "tq/kelv/model_impl.hpp"

namespace tq::kelv::meta {

using platform::probe::Ev;
using platform::probe::journal;

// The registry's constructor fills all of these but integerMeta, so they are of use only once the
// registry has been built.
PrimitiveType StandardTypes::realMeta;
PrimitiveType StandardTypes::uinteger64Meta;
PrimitiveType StandardTypes::stringMeta;
PrimitiveType StandardTypes::booleanMeta;
PrimitiveType StandardTypes::integerMeta;

namespace {

template <class H>
bool isLive(H const& handle) {
  return handle && handle.template impl<ModelElement::Impl>()->isValid();
}

Class makeClass(Model const& model, std::u16string name, std::string qualifiedName,
                Class const& metaClass) {
  return Class(new Class::Impl(model, uuids::uuid{}, std::move(name), std::move(qualifiedName),
                               false, metaClass));
}

// Also true for an empty handle, so forget(notLive) clears entries without a type along with those
// whose type has become invalid.
bool notLive(Type const& type) {
  return !isLive(type);
}

// Whether the type belongs to the package or to a package nested in it.
bool inTree(Type const& type, Package const& package) {
  // Starts at the type's own package and climbs. For a type in C, where C lies in B and B in A,
  // asking about A compares C, B and then A and gives true; an empty type has no package to start
  // from and gives false.
  for (Package p = type ? type->getOwningPackage() : Package(); p; p = p->getParentPackage()) {
    if (p == package) {
      return true;
    }
  }
  return false;
}

}  // namespace

// `gone` decides per type, and the callers here hold the mutex. The order matters: nameOf_ is
// pruned by what is left in byName_, and the registrations go only after their invokers have been
// dropped, since the loop needs those handles to reach the classes.
template <class Gone>
void MetaRegistry::forget(Gone const& gone) const noexcept {
  std::erase_if(byName_, [&](auto const& entry) { return gone(entry.second.type); });
  // A name no longer registered for the type it was recorded for leaves that type; the key is
  // only compared, since its element may be gone.
  std::erase_if(nameOf_, [&](auto const& entry) {
    // Say T was registered as A and U then took A over: byName_ now holds U under A, so T's record
    // of A is removed although neither type is gone.
    auto const named = byName_.find(entry.second);
    return named == byName_.end() ||
           named->second.type.template impl<ModelElement::Impl>() != entry.first;
  });
  // The invokers of a forgotten class's operations go with it: each counts its operation, so
  // that the two would otherwise keep each other alive.
  for (Registration const& r : registrations_) {
    if (gone(r.type)) {
      if (auto* const structured = dynamic_cast<StructuredType::Impl*>(r.type.impl())) {
        structured->dropInvokers();
      }
    }
  }
  std::erase_if(registrations_, [&](Registration const& r) { return gone(r.type); });
  std::erase_if(PropertySerializerRegistry::getInstance().serializers_,
                [&](auto const& entry) { return gone(entry.second.type); });
}

// The registry lives for the whole process: elements of its model are referenced from
// everywhere, including objects that are never destroyed.
MetaRegistry& MetaRegistry::getInstance() {
  static MetaRegistry* const instance = new MetaRegistry();
  return *instance;
}

MetaRegistry::MetaRegistry() : model_(new Model::Impl(u"metamodel registry", true)) {
  // A rolled-back build leaves nothing registered, so nothing of it is kept alive either. A
  // lock that cannot be taken leaves the invalid types to the look-ups, which skip them.
  model_->setRollbackHook([this] {
    try {
      std::lock_guard const guard(mutex_);
      forget(notLive);
    } catch (...) {
    }
  });
  // Held to the end of the constructor, so that the classes, their superclass links and the
  // primitive types are all made while it is in force.
  auto const thawed = getFreezer().thaw();
  Bootstrap& b = bootstrap_;
  // The argument is read before the assignment, so Class is made with the handle as it stood, not
  // with itself as meta class. It has to come first because the other classes are made with the
  // result.
  b.metaClass = makeClass(model_, u"Class", "tq.kelv.meta.Class", b.metaClass);
  b.modelElement = makeClass(model_, u"ModelElement", "tq.kelv.ModelElement", b.metaClass);
  b.model = makeClass(model_, u"Model", "tq.kelv.Model", b.metaClass);
  b.metaPrimitiveType =
      makeClass(model_, u"PrimitiveType", "tq.kelv.meta.PrimitiveType", b.metaClass);
  b.metaEnum = makeClass(model_, u"Enum", "tq.kelv.meta.Enum", b.metaClass);
  b.metaEnumLiteral = makeClass(model_, u"EnumLiteral", "tq.kelv.meta.EnumLiteral", b.metaClass);
  b.metaProperty = makeClass(model_, u"Property", "tq.kelv.meta.Property", b.metaClass);
  b.metaOperation = makeClass(model_, u"Operation", "tq.kelv.meta.Operation", b.metaClass);
  b.metaArgument = makeClass(model_, u"Argument", "tq.kelv.meta.Argument", b.metaClass);
  b.metaPackage = makeClass(model_, u"Package", "tq.kelv.meta.Package", b.metaClass);
  for (Class const* c :
       {&b.model, &b.metaClass, &b.metaPrimitiveType, &b.metaEnum, &b.metaEnumLiteral,
        &b.metaProperty, &b.metaOperation, &b.metaArgument, &b.metaPackage}) {
    (*c)->setSuperclass(b.modelElement);
  }
  for (char16_t const* name : {u"Real", u"UInteger64", u"String", u"Boolean", u"Integer"}) {
    primitives_.emplace(name, PrimitiveType(new PrimitiveType::Impl(model_, uuids::uuid{}, name,
                                                                    b.metaPrimitiveType)));
  }
  // Filled here, once and under the lock, so that no two threads race to fill them on first
  // use. The "Integer" handle is left to its first user.
  std::lock_guard const locked(mutex_);
  StandardTypes::realMeta = primitives_.at(u"Real");
  StandardTypes::uinteger64Meta = primitives_.at(u"UInteger64");
  StandardTypes::stringMeta = primitives_.at(u"String");
  StandardTypes::booleanMeta = primitives_.at(u"Boolean");
}

// The lock passes to the caller and is released when the returned object goes. Because the mutex
// is recursive, the holder can still call the registry's own methods, which lock it again.
std::unique_lock<std::recursive_mutex> MetaRegistry::lock() {
  journal().record(Ev::RegistryLock, this);
  platform::probe::hit(platform::probe::Point::RegistryLock);
  return std::unique_lock<std::recursive_mutex>(mutex_);
}

Model::Freezer& MetaRegistry::getFreezer() {
  return model_->getFreezer();
}

Type MetaRegistry::getType(std::u16string const& qualifiedName) const {
  std::lock_guard const guard(mutex_);
  journal().record(Ev::RegistryGetType, this, bx::i18n::to_utf8(qualifiedName));
  // Asked first, so a hidden name also masks a primitive type and the bare Model below.
  if (std::find(hidden_.begin(), hidden_.end(), qualifiedName) != hidden_.end()) {
    return {};
  }
  // A live registered type wins over a primitive type of the same name. If the registered one is
  // no longer live, the search goes on after the clean-up, so the primitive type can still be the
  // answer.
  if (auto const found = byName_.find(qualifiedName); found != byName_.end()) {
    if (isLive(found->second.type)) {
      return found->second.type;
    }
    // A type destroyed since it was registered is left out, and forgotten.
    forget(notLive);
  }
  if (auto const found = primitives_.find(qualifiedName); found != primitives_.end()) {
    return found->second;
  }
  // Of the bootstrap classes only this one answers to its bare name here; `Class`, say, gives an
  // empty type unless something was registered under it.
  if (qualifiedName == u"Model") {
    return bootstrap_.model;
  }
  return {};
}

PrimitiveType MetaRegistry::getPrimitiveType(std::u16string const& name) const {
  std::lock_guard const guard(mutex_);
  journal().record(Ev::RegistryGetPrimitive, this, bx::i18n::to_utf8(name));
  if (std::find(hidden_.begin(), hidden_.end(), name) != hidden_.end()) {
    return {};
  }
  auto const found = primitives_.find(name);
  return found != primitives_.end() ? found->second : PrimitiveType();
}

void MetaRegistry::registerType(Type const& type, CollectionFactory collections,
                                BuilderFactory builders) {
  std::lock_guard const guard(mutex_);
  journal().record(
      Ev::RegistryType, this,
      type ? bx::i18n::to_utf8(type.impl<standin::MetaElementImpl>()->getName()) : std::string(),
      builders != nullptr ? 1 : 0);
  platform::probe::hit(platform::probe::Point::RegistryType);
  // One entry per type: a second call replaces both factories, with null where null is given, and
  // adds no entry. The names stay blank here, as they are kept in byName_.
  auto found = std::find_if(registrations_.begin(), registrations_.end(),
                            [&](Registration const& r) { return r.type == type; });
  if (found == registrations_.end()) {
    registrations_.push_back(Registration{type, nullptr, nullptr, {}, {}, {}});
    found = std::prev(registrations_.end());
  }
  found->collections = collections;
  found->builders = builders;
}

// Reads registrations_, not the copy in byName_, which can be older if registerType ran after the
// names were registered. Null stands both for an unknown type and for one registered without this
// factory.
MetaRegistry::CollectionFactory MetaRegistry::getCollectionFactory(Type const& type) const {
  std::lock_guard const guard(mutex_);
  for (Registration const& r : registrations_) {
    if (r.type == type) {
      return r.collections;
    }
  }
  return nullptr;
}

MetaRegistry::BuilderFactory MetaRegistry::getBuilderFactory(Type const& type) const {
  std::lock_guard const guard(mutex_);
  for (Registration const& r : registrations_) {
    if (r.type == type) {
      return r.builders;
    }
  }
  return nullptr;
}

void MetaRegistry::registerTypeNames(Type const& type, std::string const& nativeName,
                                     std::string const& qualifiedName,
                                     std::string const& thirdName) {
  std::lock_guard const guard(mutex_);
  journal().record(Ev::RegistryTypeNames, this, qualifiedName);
  platform::probe::hit(platform::probe::Point::RegistryTypeNames);
  forget(notLive);
  Registration registration{type, nullptr, nullptr, nativeName, qualifiedName, thirdName};
  for (auto const& r : registrations_) {
    if (r.type == type) {
      registration.collections = r.collections;
      registration.builders = r.builders;
    }
  }
  std::u16string name = bx::i18n::to_utf16(qualifiedName);
  // A node in each map first, so that a failure to allocate leaves both as they were.
  auto const [named, newName] = byName_.try_emplace(name);
  decltype(nameOf_)::iterator of;
  try {
    of = nameOf_.try_emplace(type.impl<ModelElement::Impl>()).first;
  } catch (...) {
    // Only a node made by this call is taken back; if the name was already registered, its old
    // registration is still in place, untouched.
    if (newName) {
      byName_.erase(named);
    }
    throw;
  }
  // The last call wins on both sides. A type registered as A and then as B is reported as B, yet
  // getType still finds it under A; a name registered for a second type now gives that one.
  named->second = std::move(registration);
  of->second = std::move(name);
}

optional<std::u16string> MetaRegistry::getRegisteredName(Type const& type) const {
  std::lock_guard const guard(mutex_);
  auto const found = nameOf_.find(type.impl<ModelElement::Impl>());
  if (found == nameOf_.end()) {
    return {};
  }
  // A name replaced by another type's registration no longer belongs to this one.
  auto const registered = byName_.find(found->second);
  if (registered == byName_.end() || !(registered->second.type == type)) {
    // The stale record is dropped on the way, which getTypeNames does not do. If U took over T's
    // name A, asking for T gives nothing and removes its record, while U still gives A.
    nameOf_.erase(found);
    return {};
  }
  return found->second;
}

optional<MetaRegistry::TypeNames> MetaRegistry::getTypeNames(Type const& type) const {
  std::lock_guard const guard(mutex_);
  auto const found = nameOf_.find(type.impl<ModelElement::Impl>());
  if (found == nameOf_.end()) {
    return {};
  }
  auto const registered = byName_.find(found->second);
  // An invalid type gives nothing here even while its record stands, whereas getRegisteredName
  // does not look at validity.
  if (registered == byName_.end() || !(registered->second.type == type) || !isLive(type)) {
    return {};
  }
  Registration const& r = registered->second;
  return TypeNames{r.nativeName, r.qualifiedName, r.thirdName};
}

void MetaRegistry::registerRootPackage(Package const& package) {
  std::lock_guard const guard(mutex_);
  try {
    platform::probe::hit(platform::probe::Point::RegistryRootPackage);
    roots_.insert_or_assign(package->getUri(), package);
  } catch (...) {
    // The package's types can have been registered before it. When filing the package fails, they
    // are dropped with those of its nested packages, so that none stays registered for a root that
    // was not filed.
    forget([&package](Type const& type) { return inTree(type, package); });
    throw;
  }
}

void MetaRegistry::unregisterRootPackage(std::u16string const& uri) {
  std::lock_guard const guard(mutex_);
  auto const found = roots_.find(uri);
  if (found == roots_.end()) {
    return;
  }
  // The copy keeps the handle for the predicate below, as the erase destroys the one in the map.
  Package const package = found->second;
  roots_.erase(found);
  forget([&package](Type const& type) { return inTree(type, package); });
}

Package MetaRegistry::getRootPackage(std::u16string const& uri) const {
  std::lock_guard const guard(mutex_);
  auto const found = roots_.find(uri);
  // An invalid package is reported as absent, but its entry stays until it is replaced or
  // unregistered.
  return found != roots_.end() && isLive(found->second) ? found->second : Package();
}

PrimitiveType internal::getPrimitiveTypeFromMetaRegistry(char16_t const* name) {
  return MetaRegistry::getInstance().getPrimitiveType(name);
}

}  // namespace tq::kelv::meta

bool tq::kelv::internal::isEnumType(meta::Type const& type) {
  return dynamic_cast<meta::Enum::Impl const*>(type.impl<ModelElement::Impl>()) != nullptr;
}

namespace tq::kelv::meta {

// --- AbstractMetaPackage

namespace {

// Boost throws on malformed text, so a bad identifier makes the create call fail before its
// element is constructed.
uuids::uuid parseUuid(std::string const& text) {
  return boost::uuids::string_generator()(text);
}

Model const& registryModel() {
  // Each create method below comes through here once, which makes this the one probe point for all
  // of them.
  platform::probe::hit(platform::probe::Point::MetaCreate);
  return MetaRegistry::getInstance().getModel();
}

MetaRegistry::Bootstrap const& kinds() {
  return MetaRegistry::getInstance().bootstrap();
}

}  // namespace

Package AbstractMetaPackage::createPackage(std::u16string const& name,
                                           std::u16string const& uri) const {
  return Package(new Package::Impl(registryModel(), uuids::uuid{}, name, uri, kinds().metaPackage));
}

Class AbstractMetaPackage::createClass(std::u16string const& name, std::string const& qualifiedName,
                                       bool flag, std::string const& uuidText) const {
  return Class(new Class::Impl(registryModel(), parseUuid(uuidText), name, qualifiedName, flag,
                               kinds().metaClass));
}

Property AbstractMetaPackage::createProperty(std::u16string const& name, ValueFlags kind,
                                             bool containment, std::string const& uuidText) const {
  return Property(new Property::Impl(registryModel(), parseUuid(uuidText), name, kind, containment,
                                     kinds().metaProperty));
}

Operation AbstractMetaPackage::createOperation(std::u16string const& name,
                                               uuids::uuid const& id) const {
  return Operation(new Operation::Impl(registryModel(), id, name, kinds().metaOperation));
}

Argument AbstractMetaPackage::createArgument(std::u16string const& name,
                                             uuids::uuid const& id) const {
  return Argument(new Argument::Impl(registryModel(), id, name, kinds().metaArgument));
}

Enum AbstractMetaPackage::createEnum(std::u16string const& name,
                                     std::string const& uuidText) const {
  return Enum(new Enum::Impl(registryModel(), parseUuid(uuidText), name, kinds().metaEnum));
}

EnumLiteral AbstractMetaPackage::createEnumLiteral(std::u16string const& name, int value,
                                                   std::string const& uuidText) const {
  return EnumLiteral(new EnumLiteral::Impl(registryModel(), parseUuid(uuidText), name, value,
                                           kinds().metaEnumLiteral));
}

void AbstractMetaPackage::setPropertyIndex(Property const& property, int index) const {
  property->setIndex(index);
}

void AbstractMetaPackage::setInvoker(Operation const& operation,
                                     std::unique_ptr<AbstractMethodInvoker> invoker) const {
  journal().record(Ev::SetInvoker, operation.impl(),
                   operation ? bx::i18n::to_utf8(operation->getName()) : std::string());
  platform::probe::hit(platform::probe::Point::SetInvoker);
  // The operation takes ownership of the invoker; forget later releases it by way of dropInvokers
  // when the class goes.
  operation->setInvoker(std::move(invoker));
}

void AbstractMetaPackage::registerRootPackage(Package const& package) const {
  MetaRegistry::getInstance().registerRootPackage(package);
}

void AbstractMetaPackage::unregisterRootPackage(std::u16string const& uri) const {
  MetaRegistry::getInstance().unregisterRootPackage(uri);
}

// --- PropertySerializer: the framework's defaults

optional<std::u16string> PropertySerializer::serializeOptionalValue(Value const&) const {
  return {};
}

Value PropertySerializer::toOptionalValue(Value const& value) const {
  return value;
}

void PropertySerializer::releaseValue(Value&&, Type const&) const {}

// --- PropertySerializerRegistry

PropertySerializerRegistry& PropertySerializerRegistry::getInstance() {
  static PropertySerializerRegistry* const instance = new PropertySerializerRegistry();
  return *instance;
}

void PropertySerializerRegistry::registerPropertySerializer(
    Type const& type, std::unique_ptr<PropertySerializer> serializer, std::string const& key) {
  // The type registry's mutex is used because forget edits this table while holding it; a mutex of
  // its own would not keep the two apart.
  std::lock_guard const guard(MetaRegistry::getInstance().getMutex());
  journal().record(Ev::RegistrySerializer, type.impl(), key);
  platform::probe::hit(platform::probe::Point::RegistrySerializer);
  // The same type and key again replace the entry and destroy the earlier serializer. The handle
  // stored beside the serializer is what forget and the look-up test for validity; the raw address
  // serves just as a key.
  serializers_.insert_or_assign({type.impl<ModelElement::Impl>(), key},
                                Entry{type, std::move(serializer)});
}

// The registry keeps ownership. The pointer lasts until the same type and key are registered again
// or the type is forgotten; an invalid type gives null even while its entry is still there.
PropertySerializer* PropertySerializerRegistry::getPropertySerializer(
    Type const& type, std::string const& key) const {
  std::lock_guard const guard(MetaRegistry::getInstance().getMutex());
  auto const found = serializers_.find({type.impl<ModelElement::Impl>(), key});
  return found != serializers_.end() && isLive(found->second.type) ? found->second.serializer.get()
                                                                   : nullptr;
}

}  // namespace tq::kelv::meta
