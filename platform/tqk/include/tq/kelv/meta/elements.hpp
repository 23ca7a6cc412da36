// Implementations of the meta elements. Setters record what they are given and getters read
// it back. Links between meta elements (owners, supertypes, types, opposites, keys) do not
// count: the elements live as long as their handles elsewhere (a package's table, the
// registry), so the links cannot form cycles of counts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tq/kelv/element_impl.hpp"
#include "tq/kelv/meta/handles.hpp"
#include "tq/kelv/owned_collection.hpp"

namespace tq::kelv::meta {

class AbstractMethodInvoker;

namespace standin {

// Common part of every meta element: a name, and the kind's meta class. Creating or changing
// one requires its model to be thawed.
class MetaElementImpl : public ModelElement::Impl {
 public:
  MetaElementImpl(Model const& model, uuids::uuid const& id, std::u16string name,
                  Class const& metaClass);
  ~MetaElementImpl() override;

  std::u16string const& getName() const { return name_; }
  Class const& getMetaClass() const override { return metaClass_; }
  void doDestroy(bool, bool) override;

 protected:
  // Raises std::logic_error when the model is frozen.
  void changing() const;
  void setNameText(std::u16string name);
  // The elements this one owns and destroys with itself.
  void own(MetaElementImpl* child) { owned_.push_back(child); }
  // Forgets a child that moves to another owner or is deleted.
  virtual void disown(MetaElementImpl* child);
  // Lets the children forget this owner; a destructor calls it before its members go.
  void detachChildren() noexcept;

 private:
  std::u16string name_;
  Class const& metaClass_;
  MetaElementImpl* owner_ = nullptr;
  std::vector<MetaElementImpl*> owned_;

  friend void setOwner(MetaElementImpl* child, MetaElementImpl* owner);
};

// Makes `owner` own `child`, leaving its previous owner.
void setOwner(MetaElementImpl* child, MetaElementImpl* owner);

// A non-counting link to a meta element that reads back as a counted handle.
template <class H>
class Link {
 public:
  void set(H const& handle) { impl_ = handle.template impl<ModelElement::Impl>(); }
  H get() const { return H(static_cast<typename H::Impl*>(impl_)); }
  bool empty() const { return impl_ == nullptr; }
  // The element linked to, without a count: safe while that element is being destroyed.
  ModelElement::Impl* raw() const noexcept { return impl_; }

 private:
  ModelElement::Impl* impl_ = nullptr;
};

}  // namespace standin

class Type::Impl : public standin::MetaElementImpl {
 public:
  using MetaElementImpl::MetaElementImpl;
  // A class's is the text given at its creation; an enumeration's is the qualified name of
  // its owning packages followed by its name; a primitive type's is its name.
  virtual std::u16string getQualifiedName() const;
  void setOwningPackage(Package const& package);
  Package getOwningPackage() const { return owningPackage_.get(); }

 private:
  standin::Link<Package> owningPackage_;
};

class PrimitiveType::Impl : public Type::Impl {
 public:
  using Type::Impl::Impl;
};

class StructuredType::Impl : public Type::Impl {
 public:
  using Type::Impl::Impl;
  void disown(standin::MetaElementImpl* child) override;
  // Properties and operations in the order they were placed in the type.
  std::vector<Property> getProperties() const;
  std::vector<Operation> getOperations() const;
  // Destroys the invokers of the type's operations; an operation that only its invoker kept
  // alive ends with it.
  void dropInvokers() noexcept;

 private:
  friend class Property::Impl;
  friend class Operation::Impl;
  std::vector<standin::Link<Property>> properties_;
  std::vector<standin::Link<Operation>> operations_;
};

class Class::Impl : public StructuredType::Impl {
 public:
  Impl(Model const& model, uuids::uuid const& id, std::u16string name, std::string qualifiedName,
       bool flag, Class const& metaClass);
  std::u16string getQualifiedName() const override;
  std::string const& getQualifiedNameText() const { return qualifiedName_; }
  void setSuperclass(Class const& superclass);
  Class getSuperclass() const { return superclass_.get(); }
  // Reflexive and transitive over superclasses; every class is a kind of the root class.
  bool isKindOf(Type const& type) const;
  // A new builder of this class bound to `model`, from the registered builder factory; a
  // class without one raises "tqk:messages"/InvalidValue.
  std::unique_ptr<ModelElement::Builder> instantiateBuilder(Model const& model) const;

 private:
  std::string qualifiedName_;
  // Given by the creation interface; nothing reads it yet.
  [[maybe_unused]] bool flag_;
  standin::Link<Class> superclass_;
};

class EnumLiteral::Impl : public standin::MetaElementImpl {
 public:
  Impl(Model const& model, uuids::uuid const& id, std::u16string name, std::int32_t value,
       Class const& metaClass);
  std::int32_t getValue() const { return value_; }
  bool hasPublicIdentifier() const { return !publicId_.empty(); }
  std::u16string const& getPublicIdentifier() const { return publicId_; }
  // An empty text leaves the literal without public identifier.
  void setPublicIdentifier(std::u16string const& publicId);
  void setParentEnum(Enum const& parent);
  Enum getParentEnum() const { return parent_.get(); }

 private:
  std::int32_t value_;
  std::u16string publicId_;
  standin::Link<Enum> parent_;
};

class Enum::Impl : public Type::Impl {
 public:
  using Type::Impl::Impl;
  ~Impl() override;
  void setUnderlyingType(PrimitiveType const& type);
  PrimitiveType getUnderlyingType() const { return underlying_.get(); }
  // Literals by name, in ascending code-unit order.
  std::map<std::u16string, EnumLiteral> const& getLiterals() const { return literals_; }
  // Literals in ascending value order.
  std::vector<EnumLiteral> getLiteralsByValue() const;
  EnumLiteral getLiteralByValue(std::int32_t value) const;
  // The literal with that public identifier, else the literal without public identifier that
  // has that name; empty when there is neither. Texts are compared code unit by code unit.
  EnumLiteral getLiteralByPublicId(std::u16string const& publicId) const;
  void disown(standin::MetaElementImpl* child) override;

 private:
  friend class EnumLiteral::Impl;
  std::map<std::u16string, EnumLiteral> literals_;
  standin::Link<PrimitiveType> underlying_;
};

// Lower and upper bounds are unsigned; an upper bound of all ones means unbounded.
class TypedElement::Impl : public standin::MetaElementImpl {
 public:
  static constexpr unsigned UNBOUNDED = 0xFFFFFFFFu;
  using MetaElementImpl::MetaElementImpl;
  void setType(Type const& type);
  Type getType() const { return type_.get(); }
  void setLower(unsigned lower);
  unsigned getLower() const { return lower_; }
  void setUpper(unsigned upper);
  unsigned getUpper() const { return upper_; }
  void setIsOrdered(bool ordered);
  bool isOrdered() const { return ordered_; }

 private:
  standin::Link<Type> type_;
  unsigned lower_ = 1;
  unsigned upper_ = 1;
  bool ordered_ = false;
};

class Property::Impl : public TypedElement::Impl {
 public:
  Impl(Model const& model, uuids::uuid const& id, std::u16string name, ValueFlags kind,
       bool containment, Class const& metaClass);

  ValueFlags getKind() const { return kind_; }
  bool isComposite() const { return containment_; }
  void setIsReadOnly(bool value);
  bool isReadOnly() const { return readOnly_; }
  void setIsUnique(bool value);
  bool isUnique() const { return unique_; }
  void setIsTransient(bool value);
  bool isTransient() const { return transient_; }
  void setIsPublicAccessor(bool value);
  bool isPublicAccessor() const { return publicAccessor_; }
  void setIsPublicMutator(bool value);
  bool isPublicMutator() const { return publicMutator_; }
  // A default set to none is told apart from a default never set.
  void setDefaultValue(optional<std::u16string> const& value);
  bool hasDefaultSetting() const { return hasDefault_; }
  optional<std::u16string> const& getDefaultValue() const { return default_; }
  void setOwningType(StructuredType const& owner);
  StructuredType getOwningType() const { return owningType_.get(); }
  void setOpposite(Property const& opposite);
  Property getOpposite() const { return opposite_.get(); }
  void setQualifiedBy(Property const& key);
  Property getQualifiedBy() const { return key_.get(); }
  void setIsQualificationUnique(bool value);
  bool isQualificationUnique() const { return qualificationUnique_; }
  // The number the property answers to in its class (set by the metamodel build).
  int getIndex() const { return index_; }
  void setIndex(int index);
  // Whether references into other models may be held; a test can forbid them.
  bool allowsCrossModelAssociations() const { return crossModel_; }
  void setAllowsCrossModelAssociations(bool value) { crossModel_ = value; }
  // The owning type's qualified name, ".", the property's name.
  std::u16string getQualifiedName() const;

 private:
  ValueFlags kind_;
  bool containment_;
  bool readOnly_ = false;
  bool unique_ = false;
  bool transient_ = false;
  bool publicAccessor_ = true;
  bool publicMutator_ = true;
  bool hasDefault_ = false;
  optional<std::u16string> default_;
  standin::Link<StructuredType> owningType_;
  standin::Link<Property> opposite_;
  standin::Link<Property> key_;
  bool qualificationUnique_ = false;
  int index_ = -1;
  bool crossModel_ = true;
};

class Operation::Impl : public TypedElement::Impl {
 public:
  Impl(Model const& model, uuids::uuid const& id, std::u16string name, Class const& metaClass);
  ~Impl() override;

  void setIsAbstract(bool value);
  bool isAbstract() const { return abstract_; }
  void setIsStatic(bool value);
  bool isStatic() const { return static_; }
  void setIsPublic(bool value);
  bool isPublic() const { return public_; }
  void setIsEvent(bool value);
  bool isEvent() const { return event_; }
  void setOwningType(StructuredType const& owner);
  StructuredType getOwningType() const { return owningType_.get(); }
  std::vector<Argument> getArguments() const;
  void disown(standin::MetaElementImpl* child) override;
  // The operation owns at most one invoker; a second replaces the first.
  void setInvoker(std::unique_ptr<AbstractMethodInvoker> invoker);
  AbstractMethodInvoker* getInvoker() const { return invoker_.get(); }
  // Destroys the invoker, which counts the operation: destroying or rolling back the
  // operation so lets both end.
  void dropInvoker() noexcept;
  void basicDisassociateAll() override;

 private:
  friend class Argument::Impl;
  bool abstract_ = false;
  bool static_ = false;
  bool public_ = true;
  bool event_ = false;
  standin::Link<StructuredType> owningType_;
  std::vector<standin::Link<Argument>> arguments_;
  std::unique_ptr<AbstractMethodInvoker> invoker_;
};

class Argument::Impl : public TypedElement::Impl {
 public:
  using TypedElement::Impl::Impl;
  void setIsInput(bool value);
  bool isInput() const { return input_; }
  void setOperation(Operation const& operation);
  Operation getOperation() const { return operation_.get(); }

 private:
  bool input_ = true;
  standin::Link<Operation> operation_;
};

// The imported package URIs of a package: an owned list of texts.
class ImportedUriList : public AbstractOwnedCollection {
 public:
  using AbstractOwnedCollection::AbstractOwnedCollection;
  bool empty() const override { return values_.empty(); }
  void copyContents(AbstractOwnedCollection const& source) override;
  std::vector<std::u16string>& values() { return values_; }
  std::vector<std::u16string> const& values() const { return values_; }
  bool isUnique() const { return true; }

 private:
  std::vector<std::u16string> values_;
};

class Package::Impl : public standin::MetaElementImpl {
 public:
  Impl(Model const& model, uuids::uuid const& id, std::u16string name, std::u16string uri,
       Class const& metaClass);

  virtual void setName(std::u16string const& name);
  void setUri(std::u16string const& uri);
  std::u16string const& getUri() const { return uri_; }
  ImportedUriList& getImportedPackageURIsMutable();
  std::vector<std::u16string> const& getImportedPackageURIs() const { return imports_.values(); }
  void setParentPackage(Package const& parent);
  Package getParentPackage() const { return parent_.get(); }
  // The qualified name of the package: its parents' names and its own, joined by dots, the
  // nameless root left out.
  std::u16string getQualifiedName() const;

 private:
  std::u16string uri_;
  ImportedUriList imports_;
  standin::Link<Package> parent_;
};

}  // namespace tq::kelv::meta
