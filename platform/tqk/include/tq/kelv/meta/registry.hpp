// The process-wide metamodel registry: its lock, its model, and the types by name.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tq/kelv/meta/elements.hpp"
#include "tq/kelv/model.hpp"

namespace tq::kelv {
class AbstractOwnedCollection;
}

namespace tq::kelv::meta {

class MetaRegistry {
 public:
  using CollectionFactory = AbstractOwnedCollection* (*)(ModelElement const&, Property const&);
  using BuilderFactory = std::unique_ptr<ModelElement::Builder> (*)(Model const&);

  static MetaRegistry& getInstance();

  // Re-entrant for one thread. A failure to lock is a std::system_error. Every look-up and
  // registration takes it too, so readers on other threads wait for a build to finish.
  std::recursive_mutex& getMutex() { return mutex_; }
  std::unique_lock<std::recursive_mutex> lock();

  Model const& getModel() const { return model_; }
  Model::Freezer& getFreezer();

  // The type registered under a qualified name, or the primitive type of that name, or the
  // model's meta class for "Model"; empty when there is none.
  Type getType(std::u16string const& qualifiedName) const;
  PrimitiveType getPrimitiveType(std::u16string const& name) const;

  void registerType(Type const& type, CollectionFactory collections, BuilderFactory builders);
  void registerTypeNames(Type const& type, std::string const& nativeName,
                         std::string const& qualifiedName, std::string const& thirdName);

  // The qualified name a type was registered under; none when it was not.
  optional<std::u16string> getRegisteredName(Type const& type) const;

  // Root packages by URI; registering again under a URI replaces the earlier package.
  void registerRootPackage(Package const& package);
  void unregisterRootPackage(std::u16string const& uri);
  Package getRootPackage(std::u16string const& uri) const;

  // The bootstrap classes that describe the framework's own kinds.
  struct Bootstrap {
    Class modelElement, model, metaClass, metaPrimitiveType, metaEnum, metaEnumLiteral,
        metaProperty, metaOperation, metaArgument, metaPackage;
  };
  Bootstrap const& bootstrap() const { return bootstrap_; }

  // For tests: a primitive type that the registry pretends not to have.
  void setPrimitiveTypeHidden(std::u16string const& name, bool hidden);

 private:
  MetaRegistry();
  ~MetaRegistry() = default;

  struct Registration {
    Type type;
    CollectionFactory collections = nullptr;
    BuilderFactory builders = nullptr;
    std::string nativeName, qualifiedName, thirdName;
  };

  mutable std::recursive_mutex mutex_;
  Model model_;
  Bootstrap bootstrap_;
  std::unordered_map<std::u16string, PrimitiveType> primitives_;
  std::vector<std::u16string> hidden_;
  mutable std::unordered_map<std::u16string, Registration> byName_;
  mutable std::unordered_map<ModelElement::Impl const*, std::u16string> nameOf_;
  std::vector<Registration> registrations_;
  std::unordered_map<std::u16string, Package> roots_;
};

// Shared handles of the standard primitive types, empty until first filled.
struct StandardTypes {
  static PrimitiveType realMeta;
  static PrimitiveType uinteger64Meta;
  static PrimitiveType stringMeta;
  static PrimitiveType booleanMeta;
  static PrimitiveType integerMeta;
};

namespace internal {
PrimitiveType getPrimitiveTypeFromMetaRegistry(char16_t const* name);
}

}  // namespace tq::kelv::meta

namespace tq::kelv::internal {
// Whether the type is an enumeration.
bool isEnumType(meta::Type const& type);
}  // namespace tq::kelv::internal
