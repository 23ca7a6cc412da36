/*
 * Builds classes, properties and enums for tests at run time, doing each piece of work under the
 * registry's lock with its freezer thawed. A class or enum is created under the last part of its
 * qualified name and then registered under both the short and the full name. A property is not
 * registered by name: it is attached to its owning class and given an index there, so the class
 * must be made first.
 */
#include "platform/probe/test_meta_package.hpp"

#include "bx/i18n.hpp"

namespace platform::probe {
namespace {

using namespace tq::kelv;

constexpr char const* kNewUuid = "00000000-0000-0000-0000-000000000000";

// "test.lifecycle.Box" gives "Box"; a name without a dot comes back whole.
std::string lastPart(std::string const& qualifiedName) {
  auto const dot = qualifiedName.rfind('.');
  return dot == std::string::npos ? qualifiedName : qualifiedName.substr(dot + 1);
}

// The registry's lock and a thaw guard for one making.
struct Making {
  // Members start in this order and end in reverse, so the thaw lies wholly inside the time the
  // lock is held.
  meta::MetaRegistry& registry = meta::MetaRegistry::getInstance();
  std::unique_lock<std::recursive_mutex> lock = registry.lock();
  Model::Thawer thawed = registry.getFreezer().thaw();
};

}  // namespace

meta::Class TestMetaPackage::makeClass(std::string const& qualifiedName,
                                       meta::Class const& superclass) const {
  Making making;
  meta::Class c =
      createClass(bx::i18n::to_utf16(lastPart(qualifiedName)), qualifiedName, false, kNewUuid);
  // A null superclass means the class derives directly from ModelElement.
  c->setSuperclass(superclass ? superclass : ModelElement::metaClass());
  making.registry.registerTypeNames(c, lastPart(qualifiedName), qualifiedName, "");
  return c;
}

meta::Property TestMetaPackage::makeProperty(meta::Class const& owner, std::u16string const& name,
                                             meta::Type const& type, int index, ValueFlags kind,
                                             bool ordered, bool unique, bool containment) const {
  Making making;
  meta::Property p = createProperty(name, kind, containment, kNewUuid);
  p->setOwningType(meta::StructuredType(owner));
  p->setType(type);
  // The kind overrides the flags: a keyed property is not ordered and a single one is unique,
  // whatever the caller passed.
  p->setIsOrdered(kind != VALUE_KEYED && ordered);
  p->setIsUnique(unique || kind == VALUE_SINGLE);
  if (kind != VALUE_SINGLE) {
    p->setLower(0);
    p->setUpper(meta::TypedElement::Impl::UNBOUNDED);
  }
  setPropertyIndex(p, index);
  return p;
}

meta::Enum TestMetaPackage::makeEnum(
    std::string const& qualifiedName,
    std::vector<std::pair<std::u16string, int>> const& literals) const {
  Making making;
  meta::Enum e = createEnum(bx::i18n::to_utf16(lastPart(qualifiedName)), kNewUuid);
  e->setUnderlyingType(making.registry.getPrimitiveType(u"Integer"));
  for (auto const& [name, value] : literals) {
    createEnumLiteral(name, value, kNewUuid)->setParentEnum(e);
  }
  making.registry.registerTypeNames(e, lastPart(qualifiedName), qualifiedName, "");
  return e;
}

}  // namespace platform::probe
