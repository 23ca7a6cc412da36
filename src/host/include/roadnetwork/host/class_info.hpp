// The answers every class description of the package gives the host, as one table of
// operations over the factory's description base.
#pragma once

#include <vobj/factory.hpp>

namespace roadnetwork::host {

// The frame's answers; `Base` is the factory's description class with the two names.
template <class Base>
class ClassAnswers : public Base {
 public:
  using Base::Base;

  // The pointer leads into the description's own string, so it holds only while the description
  // lives and `shortName` is unchanged. `this->` is required because the member comes from a base
  // that depends on the template parameter.
  char const* getName() const override { return this->shortName.c_str(); }
  char const* getFullName() const override { return this->fullName.c_str(); }
  // Goes through the virtual getFullName, so a subclass that overrides that one changes this
  // answer too.
  char const* getClassName() const override { return getFullName(); }
  int getAccess() const override { return 0; }
  void* postInitializeQuery() const override { return nullptr; }
  void updateInstance(vobj::KLSInterface*) override {}
  bool postUpdateQuery() const override { return true; }
  bool isHidden() const override { return false; }
  bool isCompatibleInexactProperties() const override { return false; }
  bool isFullNameDisplayed() const override { return false; }
  // TQKEnumInfo reverses this answer together with isEnumeration and isConstructedOnLoad; a
  // description of a value class has to override them itself, as nothing here derives one from
  // another.
  bool isHandleClass() const override { return true; }
  bool isHandleCompatible() const override { return false; }
  bool isEnumeration() const override { return false; }
  int getConnectAccess() const override { return 0; }
  // isInstanceLeaf calls this virtually, so an override here also moves that answer: 0 and 2 give
  // a leaf, while 1 or 3 leave bit 1 set after the mask and do not.
  int getConnectivity() const override { return 0; }
  bool areChildrenSaved() const override { return true; }
  bool isAbstract() const override { return false; }
  bool useClassDefaultsOnLoad() const override { return false; }
  bool isSealed() const override { return false; }
  bool isPropertyTruncationAllowed() const override { return false; }
  bool isConstructedOnLoad() const override { return true; }
  bool arePropertiesCaseInsensitive() const override { return false; }
  // A leaf while the connectivity, its bit of value 2 cleared, is 0.
  bool isInstanceLeaf() const override { return (this->getConnectivity() & ~2) == 0; }
  bool isDestructible() const override { return true; }
  bool isLocked() const override { return true; }
  void* getModule() const override { return nullptr; }
  bool areClassFunctionsAllowed() const override { return false; }
  bool areExtensionMethodsAllowed() const override { return false; }
  bool usesRootRecords() const override { return false; }
  bool doEventsHaveSeparateNamespace() const override { return false; }
  bool doesInexactPropertyNameIssueWarning() const override { return false; }
  bool usesCustomChildrenList() const override { return false; }
  int getArrayNature() const override { return 0; }
  // Keeps no state: isAbstract goes on answering its constant false after this call unless a
  // subclass overrides it.
  void classIsAbstract() override {}
  bool allowInstanceUpdates() const override { return false; }
  bool isIDConsistent() const override { return false; }
};

}  // namespace roadnetwork::host
