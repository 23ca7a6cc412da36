// Handles of meta elements: one counted pointer each, or empty. Two handles denote the same
// element exactly when they hold the same object. Meta elements are elements of the
// registry's model, so every handle is also a ModelElement.
#pragma once

#include "tq/kelv/element.hpp"

namespace tq::kelv::meta {

namespace detail {
// `T`, named through `I`, so that a cast to it inside a template waits for the instantiation.
template <class I, class T>
struct DependentOn {
  using type = T;
};
}  // namespace detail

// The handle boilerplate of one meta kind, used inside the handle class: `Impl` is the kind's
// implementation, `Base` the handle of its super kind (which gives the counted conversions
// Class -> StructuredType -> Type). Unlike a model element handle, a meta handle is true
// whenever it is not empty.
#define TQK_META_HANDLE(Name, Base)                                                       \
 public:                                                                                  \
  class Impl;                                                                             \
  Name() noexcept = default;                                                              \
  template <class I>                                                                      \
  explicit Name(I* impl) noexcept                                                         \
      : Base(static_cast<typename detail::DependentOn<I, Impl>::type*>(impl)) {}          \
  template <class I = Impl>                                                               \
  I* impl() const noexcept {                                                              \
    return static_cast<I*>(ModelElement::impl());                                         \
  }                                                                                       \
  template <class I = Impl>                                                               \
  I* operator->() const noexcept {                                                        \
    return impl<I>();                                                                     \
  }                                                                                       \
  explicit operator bool() const noexcept {                                               \
    return ModelElement::impl() != nullptr;                                               \
  }                                                                                       \
  /* The handle of an element of this kind; empty when the element is of another kind. */ \
  static Name of(ModelElement const& element);

class MetaElement : public ModelElement {
 public:
  MetaElement() noexcept = default;
  explicit MetaElement(ModelElement::Impl* impl) noexcept : ModelElement(impl) {}
};

class Type : public MetaElement {
  TQK_META_HANDLE(Type, MetaElement)
};
class PrimitiveType : public Type {
  TQK_META_HANDLE(PrimitiveType, Type)
};
class StructuredType : public Type {
  TQK_META_HANDLE(StructuredType, Type)
};
class Class : public StructuredType {
  TQK_META_HANDLE(Class, StructuredType)
  // The meta class of meta classes.
  static Class const& metaClass();
};
class Enum : public Type {
  TQK_META_HANDLE(Enum, Type)
};
class TypedElement : public MetaElement {
  TQK_META_HANDLE(TypedElement, MetaElement)
};
class Property : public TypedElement {
  TQK_META_HANDLE(Property, TypedElement)
};
class Operation : public TypedElement {
  TQK_META_HANDLE(Operation, TypedElement)
};
class Argument : public TypedElement {
  TQK_META_HANDLE(Argument, TypedElement)
};
class EnumLiteral : public MetaElement {
  TQK_META_HANDLE(EnumLiteral, MetaElement)
};
class Package : public MetaElement {
  TQK_META_HANDLE(Package, MetaElement)
  // A package in `model`, made outside a metamodel package's construction interface.
  static Package create(Model const& model, uuids::uuid const& id);
};

}  // namespace tq::kelv::meta
