#include "roadnetwork/runtime/value.hpp"

#include <mutex>
#include <string>
#include <tq/kelv/element_impl.hpp>
#include <tq/kelv/meta/elements.hpp>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/services/hashers.hpp>

#include "roadnetwork/runtime/messages.hpp"

namespace roadnetwork::runtime::detail {

namespace meta = kelv::meta;

namespace {

// The registry's constructor fills the shared handles; fetching the registry first orders
// that fill before this read on every thread. A handle found empty after that (one that was
// cleared) is filled under the registry's lock, so two first users never both assign;
// assigning releases what the handle held before.
meta::PrimitiveType const& filled(meta::PrimitiveType& shared, char16_t const* name) {
  auto& registry = meta::MetaRegistry::getInstance();
  if (!shared) {
    std::lock_guard const guard(registry.getMutex());
    if (!shared) {
      shared = meta::internal::getPrimitiveTypeFromMetaRegistry(name);
    }
  }
  return shared;
}

meta::Class::Impl const* classImplOf(meta::Type const& type) {
  return dynamic_cast<meta::Class::Impl const*>(implOf(type));
}

// Thrown out of the initializer of a cached type that the registry cannot give: a static
// whose initialization throws is initialized again on the next call, so no miss is cached.
struct MissingType {};

meta::PrimitiveType require(meta::PrimitiveType const& type) {
  if (!type) {
    throw MissingType{};
  }
  return type;
}

}  // namespace

meta::PrimitiveType const& realType() {
  return filled(meta::StandardTypes::realMeta, u"Real");
}

meta::PrimitiveType const& uinteger64Type() {
  return filled(meta::StandardTypes::uinteger64Meta, u"UInteger64");
}

meta::PrimitiveType const& stringType() {
  return filled(meta::StandardTypes::stringMeta, u"String");
}

meta::PrimitiveType const& booleanType() {
  return filled(meta::StandardTypes::booleanMeta, u"Boolean");
}

meta::Type cachedRealType() {
  try {
    static meta::PrimitiveType const cached = require(realType());
    return cached;
  } catch (MissingType const&) {
    return {};
  }
}

meta::Type cachedUInteger64Type() {
  try {
    static meta::PrimitiveType const cached = require(uinteger64Type());
    return cached;
  } catch (MissingType const&) {
    return {};
  }
}

bool isMetaClass(meta::Type const& type) {
  return classImplOf(type) != nullptr;
}

bool isKindOf(meta::Type const& type, meta::Class const& expected) {
  meta::Class::Impl const* const c = classImplOf(type);
  return c != nullptr && c->isKindOf(expected);
}

bool isClassLike(meta::Type const& type) {
  return type && type->getMetaClass()->isKindOf(meta::Class::metaClass());
}

bool isEnumeration(meta::Type const& type) {
  return type && kelv::internal::isEnumType(type);
}

meta::Type registeredType(std::u16string_view qualifiedName) {
  return meta::MetaRegistry::getInstance().getType(std::u16string(qualifiedName));
}

bool isRegisteredType(meta::Type const& type, std::u16string_view qualifiedName) {
  return type && sameElement(type, registeredType(qualifiedName));
}

meta::Type declaredType(meta::Property const& property) {
  return property ? property->getType() : meta::Type();
}

meta::Type ownClassOr(kelv::ModelElement const& element, meta::Type const& fallback) {
  return element ? meta::Type(element.impl()->getMetaClass()) : fallback;
}

std::uint64_t identityHash(kelv::ModelElement const& element) noexcept {
  if (element.impl() == nullptr) {
    return 0;
  }
  kelv::ModelElement const held(element);  // one reference while the uuid is read
  return kelv::services::hashers::TQKHasher<uuids::uuid, void>{}(held.impl()->getUuid());
}

void raiseIncompatible(meta::Type const& type) {
  kelv::reportException(tqk::messages::CannotCastIncompatibleTypes(type ? type->getQualifiedName()
                                                                        : std::u16string()));
}

}  // namespace roadnetwork::runtime::detail
