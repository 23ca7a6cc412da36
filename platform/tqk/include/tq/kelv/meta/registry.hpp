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

namespace platform::probe {
struct HiddenTypes;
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
  // The factories registered with a type; null when there are none.
  CollectionFactory getCollectionFactory(Type const& type) const;
  BuilderFactory getBuilderFactory(Type const& type) const;
  // Makes the type known under its qualified name; a later registration under the same name
  // replaces it. The registry holds the type until it is no longer valid: the rollback of a
  // transaction of the registry's model forgets the types it invalidates, with their names,
  // factories and property serializers. A failure leaves the registrations as they were.
  void registerTypeNames(Type const& type, std::string const& nativeName,
                         std::string const& qualifiedName, std::string const& thirdName);

  // The qualified name a type was registered under; none when it was not.
  optional<std::u16string> getRegisteredName(Type const& type) const;

  struct TypeNames {
    std::string nativeName, qualifiedName, thirdName;
  };
  // The three names a type is registered with; none when no name of it is registered.
  optional<TypeNames> getTypeNames(Type const& type) const;

  // Root packages by URI; registering again under a URI replaces the earlier package. When
  // registering fails, and when a root package is unregistered, the types of the package's
  // tree are forgotten as a rollback forgets them: a package that no root leads to has no type
  // to look up.
  void registerRootPackage(Package const& package);
  void unregisterRootPackage(std::u16string const& uri);
  Package getRootPackage(std::u16string const& uri) const;

  // The bootstrap classes that describe the framework's own kinds.
  struct Bootstrap {
    Class modelElement, model, metaClass, metaPrimitiveType, metaEnum, metaEnumLiteral,
        metaProperty, metaOperation, metaArgument, metaPackage;
  };
  Bootstrap const& bootstrap() const { return bootstrap_; }

 private:
  MetaRegistry();
  ~MetaRegistry() = default;

  // Drops every registration, name and property serializer of a type for which `gone` holds;
  // called with the lock held.
  template <class Gone>
  void forget(Gone const& gone) const noexcept;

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
  // Names the registry pretends not to know; only the test library fills it.
  friend struct platform::probe::HiddenTypes;
  std::vector<std::u16string> hidden_;
  mutable std::unordered_map<std::u16string, Registration> byName_;
  mutable std::unordered_map<ModelElement::Impl const*, std::u16string> nameOf_;
  mutable std::vector<Registration> registrations_;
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
