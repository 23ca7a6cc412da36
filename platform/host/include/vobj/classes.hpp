// The host's class-object system: packages, class descriptions and the classes built from
// them, methods, properties, enumeration literals and the type repository. Descriptions are
// handed to the host, which owns them from then on and deletes them through their virtual
// destructors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include <vobj/interned.hpp>
#include <vx/array_api.hpp>

namespace tq::kelv {
class ElementImpl;
}

namespace vobj {

class KLSClass;
class KLSPackage;
class KLSInterface;
class KLSMethodInfo;
class KLSPropInfo;
class KLSEnumInfo;

// The host's own errors (a missing class, an argument the host cannot convert, a null self,
// several objects where one is needed, an index outside an array).
class HostError : public std::runtime_error {
 public:
  enum class Kind {
    NoSuchClass,
    NoSuchPackage,
    CannotConvert,
    MissingInput,
    NullSelf,
    MustBeCellArray,
    MustBeString,
    NoSuchMethod,
    Refused,
    SeveralObjects,
    IndexOutOfRange
  };
  HostError(Kind kind, std::string const& what, std::size_t index = 0)
      : std::runtime_error(what), kind_(kind), index_(index) {}
  Kind kind() const noexcept { return kind_; }
  std::size_t index() const noexcept { return index_; }

 private:
  Kind kind_;
  std::size_t index_;
};

// Who calls: opaque to extensions.
class KLSClient {};

// Access records of methods and properties: the access with empty access lists.
struct ExtendedAccess {
  int access = 0;
  std::vector<std::string> classes;
};

template <class T>
class Enumeration {
 public:
  std::vector<T> items;
};

// --- Packages

class KLSPackageInfo {
 public:
  virtual ~KLSPackageInfo();
  virtual char const* getName() const = 0;
  virtual char const* getDescription() const { return nullptr; }
  virtual char const* getDetailedDescription() const { return nullptr; }
  virtual void attemptToLoadSubPackage(InternedName) {}
  virtual void throwErrorForDefinitionOfExistingName(InternedName) {}
  virtual void attemptToLoadClass(InternedName) {}
  virtual void attemptToLoadFunction(InternedName) {}
  virtual void attemptToLoadType(InternedName) {}
  virtual void* getMethodSelector() const { return nullptr; }
  // Adds the package's class descriptions to `package`.
  virtual void initializePackage(KLSPackage* package) = 0;
  virtual bool isDestructible() const { return true; }
  virtual bool isLocked() const { return true; }
  virtual char const* getH1Line() const { return nullptr; }
  virtual char const* getHelpText() const { return nullptr; }
};

class KLSPackage {
 public:
  // The package of that qualified name; null when the host knows none.
  static KLSPackage* getPackage(InternedName qualifiedName);
  // A top-level package; the host owns the description. A switch of the host's probe makes
  // it answer null.
  static KLSPackage* addPackage(KLSPackageInfo* info);
  KLSPackage* addSubPackage(KLSPackageInfo* info);
  // The package owns the description; the flag is recorded.
  void addClass(class KLSClassInfo* info, int flag);

  std::string const& qualifiedName() const { return qualifiedName_; }
  KLSPackageInfo* info() const { return info_.get(); }
  KLSPackage* parent() const { return parent_; }
  // Sub-packages and class descriptions in the order they were added.
  std::vector<KLSPackage*> subPackages() const;
  struct ClassEntry {
    KLSClassInfo* info;
    int flag;
  };
  std::vector<ClassEntry> const& classes() const { return classes_; }

  KLSPackage(std::string qualifiedName, KLSPackageInfo* info, KLSPackage* parent);
  ~KLSPackage();

 private:
  std::string qualifiedName_;
  std::unique_ptr<KLSPackageInfo> info_;
  KLSPackage* parent_;
  std::vector<std::unique_ptr<KLSPackage>> subPackages_;
  std::vector<ClassEntry> classes_;
  std::vector<std::unique_ptr<KLSClassInfo>> owned_;
};

// --- Class descriptions, in the host's order of operations.

class KLSClassInfo {
 public:
  virtual ~KLSClassInfo();
  virtual char const* getName() const = 0;
  virtual char const* getFullName() const = 0;
  virtual char const* getClassName() const = 0;
  virtual int getAccess() const = 0;
  virtual void initializeClass(KLSClass* underConstruction, KLSClient const* client) = 0;
  virtual void* postInitializeQuery() const = 0;
  // The host releases one of its objects; `native` is what is bound to it.
  virtual void releaseInstance(KLSInterface* object, tq::kelv::ElementImpl* native) = 0;
  virtual void updateInstance(KLSInterface* object) = 0;
  virtual bool postUpdateQuery() const = 0;
  virtual bool isHidden() const = 0;
  virtual bool isCompatibleInexactProperties() const = 0;
  virtual bool isFullNameDisplayed() const = 0;
  virtual bool isPropertyNameReservedByThisClass(char const*) const { return false; }
  virtual bool canOtherClassContainThisClass(KLSClass*) const { return true; }
  virtual bool canThisClassContainOtherClass(KLSClass*) const { return true; }
  virtual bool isHandleClass() const = 0;
  virtual bool isHandleCompatible() const = 0;
  virtual bool isEnumeration() const = 0;
  virtual int getConnectAccess() const = 0;
  virtual int getConnectivity() const = 0;
  virtual bool areChildrenSaved() const = 0;
  virtual bool isAbstract() const = 0;
  virtual bool useClassDefaultsOnLoad() const = 0;
  virtual bool isSealed() const = 0;
  virtual bool isPropertyTruncationAllowed() const = 0;
  virtual bool isConstructedOnLoad() const = 0;
  virtual bool arePropertiesCaseInsensitive() const = 0;
  virtual bool isInstanceLeaf() const = 0;
  virtual bool isDestructible() const = 0;
  virtual bool isLocked() const = 0;
  virtual void attemptToLoadProperty(InternedName) {}
  virtual void attemptToLoadMethod(InternedName) {}
  virtual void attemptToLoadEvent(InternedName) {}
  virtual void instanceLoaded(KLSInterface*) {}
  virtual void customSave(KLSInterface*) {}
  virtual void customLoad(KLSInterface*) {}
  virtual void* getModule() const = 0;
  virtual bool areClassFunctionsAllowed() const = 0;
  virtual bool areExtensionMethodsAllowed() const = 0;
  virtual bool usesRootRecords() const = 0;
  virtual bool doEventsHaveSeparateNamespace() const = 0;
  virtual bool doesInexactPropertyNameIssueWarning() const = 0;
  virtual bool usesCustomChildrenList() const = 0;
  virtual int getArrayNature() const = 0;
  virtual void getChildrenOfInstance(KLSInterface*) {}
  virtual void classIsAbstract() = 0;
  virtual bool allowInstanceUpdates() const = 0;
  virtual bool isIDConsistent() const = 0;
};

// --- Methods

class KLSMethodSignature {
 public:
  virtual ~KLSMethodSignature() = default;
  static std::unique_ptr<KLSMethodSignature> createMethodSignature();
  void setOptionalInputCount(int count) { optionalInputs_ = count; }
  void addInput(InternedName type) { inputs_.push_back(type); }
  void addOutput(InternedName type) { outputs_.push_back(type); }
  void setArgumentNames(std::string names) { argumentNames_ = std::move(names); }

  int optionalInputCount() const { return optionalInputs_; }
  std::vector<InternedName> const& inputs() const { return inputs_; }
  std::vector<InternedName> const& outputs() const { return outputs_; }
  std::string const& argumentNames() const { return argumentNames_; }

 private:
  int optionalInputs_ = 0;
  std::vector<InternedName> inputs_;
  std::vector<InternedName> outputs_;
  std::string argumentNames_;
};
using KLSMethodSignaturePtr = std::unique_ptr<KLSMethodSignature>;

// Method descriptions are allocated zero-filled by the host's allocator and released with
// zrFree; a failed allocation throws the foundation library's out-of-memory error.
class KLSMethodInfo {
 public:
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;

  virtual ~KLSMethodInfo();
  virtual char const* getName() const = 0;
  virtual char const* getDescription() const { return nullptr; }
  virtual bool isLookupScope() const { return true; }
  virtual char const* getDetailedDescription() const { return nullptr; }
  virtual int getMemberAccess() const { return 0; }
  virtual ExtendedAccess getExtendedAccess() const { return ExtendedAccess{getMemberAccess(), {}}; }
  virtual KLSMethodSignature const* getMethodSignature() const = 0;
  // Slots: one 64-bit word per input and output; `outs` may be null.
  virtual void invoke(KLSClient const* client, int* outCount, std::uint64_t* outs, int inCount,
                      std::uint64_t* ins) = 0;
  virtual bool isFirstArgDispatch() const { return true; }
  virtual bool isStatic() const { return false; }
  virtual bool isAbstract() const { return false; }
  virtual bool isSealed() const { return false; }
  virtual bool isVisible() const { return true; }
  virtual bool isDestructible() const { return true; }
  virtual bool isLocked() const { return true; }
  virtual bool isExplicit() const { return false; }
  virtual bool doesMethodOverrideAllSignatures() const { return false; }
};

// --- Properties

class KLSPropInfo {
 public:
  virtual ~KLSPropInfo();
  virtual char const* getName() const = 0;
  virtual char const* getDescription() const = 0;
  virtual char const* getDetailedDescription() const = 0;
  virtual int query6() const = 0;
  virtual void* query7() const = 0;
  virtual int getGetAccess() const = 0;
  virtual ExtendedAccess getExtendedGetAccess() const { return ExtendedAccess{getGetAccess(), {}}; }
  virtual int getSetAccess() const = 0;
  virtual ExtendedAccess getExtendedSetAccess() const { return ExtendedAccess{getSetAccess(), {}}; }
  // The flag queries, by their attribute bits; see PropertyImplBase.
  virtual bool flag(int position) const = 0;
  virtual bool hasInternalDefault() const { return false; }
  virtual bool isWarnOnCopyError() const { return false; }
  virtual bool isNeverAmbiguous() const { return false; }
  virtual double getPartialMatchPriority() const { return 1.0; }
  virtual bool isWeakReference() const { return false; }
  virtual bool isDestructible() const { return true; }
  // The host reads and writes the property through these.
  virtual std::uint64_t get(KLSInterface* object) = 0;
  virtual void set(KLSInterface* object, std::uint64_t word) = 0;
  virtual bool isReadOnly() const = 0;
  virtual char const* getTypeSpec() const = 0;
  virtual void releaseValue(vxArray_tag* value) = 0;
};

// --- Enumeration literals

class KLSEnumInfo {
 public:
  virtual ~KLSEnumInfo();
  virtual char const* getName() const = 0;
  virtual char const* getDescription() const { return nullptr; }
  virtual char const* getDetailedDescription() const { return nullptr; }
  // The literal's host value, owned by the description.
  virtual vxArray_tag const* getEnumValue() = 0;
  virtual bool isDestructible() const { return true; }
  virtual bool isHidden() const { return false; }
};

// --- Classes

class KLSIterator {
 public:
  explicit KLSIterator(std::vector<void*> items) : items_(std::move(items)) {}
  virtual ~KLSIterator() = default;
  // Null after the last.
  void* nextElement() { return next_ < items_.size() ? items_[next_++] : nullptr; }

 private:
  std::vector<void*> items_;
  std::size_t next_ = 0;
};
KLSMethodInfo* klsiToMethod(void* element);

// One superclass constructor call: {class token, constructor, output count, outputs, input
// count, inputs}.
struct SuperclassConstructorCall {
  InternedName superclass;
  KLSMethodInfo* constructor;
  int outCount;
  std::uint64_t* outs;
  int inCount;
  std::uint64_t* ins;
};

// A class of the host, built by its description's initializeClass; every add takes ownership.
class KLSClass {
 public:
  struct Superclass {
    InternedName name;
    int a, b, c;
  };
  struct MethodByName {
    InternedName name;
    void* first;
    void* second;
  };

  // The class of that name, its package's description asked to build it when the host has
  // not yet; a missing class raises a host error.
  static KLSClass* getClass(InternedName name, void* = nullptr);

  void addSuperclass(InternedName name, int a, int b, int c);
  void addProperty(KLSPropInfo* property);
  void addMethod(KLSMethodInfo* method);
  void addMethodByName(InternedName name, void* first, void* second);
  void addEnumLiteral(KLSEnumInfo* literal);
  // The class's own type token: its interned name.
  InternedName getSelfType() const { return name_; }
  // The short name its description gives, else the interned name.
  char const* getName() const;
  // The class's methods of that name, in declaration order.
  KLSIterator* findMethods(InternedName name);
  // Over the class's methods.
  KLSIterator* getIterator();
  // Runs each constructor with its outputs and inputs.
  void callSuperclassConstructors(KLSInterface* object, int count,
                                  SuperclassConstructorCall const* calls, int);

  // What the class holds, in declaration order.
  KLSClassInfo* info() const { return info_; }
  std::vector<Superclass> const& superclasses() const { return superclasses_; }
  std::vector<std::unique_ptr<KLSPropInfo>> const& properties() const { return properties_; }
  std::vector<std::unique_ptr<KLSMethodInfo>> const& methods() const { return methods_; }
  std::vector<MethodByName> const& methodsByName() const { return byName_; }
  std::vector<std::unique_ptr<KLSEnumInfo>> const& literals() const { return literals_; }
  KLSPropInfo* findProperty(std::string const& name) const;
  // Whether objects of this class are objects of `other`: the class itself or a declared
  // superclass, transitively.
  bool isA(InternedName other) const;
  // The class's constructor: the method named after the class's short name.
  KLSMethodInfo* constructor() const;

  KLSClass(InternedName name, KLSClassInfo* info);
  ~KLSClass();

 private:
  InternedName name_;
  KLSClassInfo* info_;
  std::vector<Superclass> superclasses_;
  std::vector<std::unique_ptr<KLSPropInfo>> properties_;
  std::vector<std::unique_ptr<KLSMethodInfo>> methods_;
  std::vector<MethodByName> byName_;
  std::vector<std::unique_ptr<KLSEnumInfo>> literals_;
};

// --- Type conversions

class KLSTypeConversion {
 public:
  virtual ~KLSTypeConversion();
  // A new host array the caller owns.
  virtual vxArray_tag* convert(vxArray_tag const* value) = 0;
};

class KLSTypeRepository {
 public:
  static KLSTypeConversion* getConversion(InternedName from, InternedName to);
  // Hands the conversion back to the caller.
  static KLSTypeConversion* removeConversion(InternedName from, InternedName to);
  // The repository owns it.
  static void addConversion(InternedName from, InternedName to, KLSTypeConversion* conversion);
  // How many conversions are registered for the pair (a probe of duplicates).
  static std::size_t conversionCount(InternedName from, InternedName to);
};

}  // namespace vobj
