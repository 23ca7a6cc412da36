// The frame every class wrapper shares. A wrapper gives a small description of its class
// (names, superclass, properties with their accessor functions, createInto methods, operations
// with their member and specs); the frame makes of it the class description the host asks,
// its registration, the declarations in the host's order, the constructor, the createInto
// methods, "StaticMetaClass", the call frame of the operations and the release of objects.
#pragma once

#include <boost/optional.hpp>
#include <boost/uuid/nil_generator.hpp>
#include <cstdint>
#include <memory>
#include <roadnetwork/host/class_info.hpp>
#include <roadnetwork/host/conversions.hpp>
#include <roadnetwork/host/elements.hpp>
#include <roadnetwork/host/names.hpp>
#include <roadnetwork/meta/meta_package_zorvani.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <span>
#include <string>
#include <tq/kelv/builder.hpp>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/model_impl.hpp>
#include <tq/kelv/vi/builders.hpp>
#include <tq/kelv/vi/marshaler.hpp>
#include <tuple>
#include <utility>
#include <vobj/classes.hpp>
#include <vobj/factory.hpp>
#include <vobj/objects.hpp>

namespace tq::kelv::vi {

// A method of a class description: its name and how its method object is made.
struct MethodRow {
  char const* name;
  vobj::KLSMethodInfo* (*make)(char const* name);
};

// What a wrapper says of its class X. Properties come single-valued first, then many-valued,
// each group in model order; operations in model order.
template <class X>
struct ClassDescription {
  char const* name;
  // The model superclass's meta class; null for a root class.
  meta::Class const& (*superclass)();
  std::span<PropertyRow<X> const> properties;
  std::span<MethodRow const> createInto;
  std::span<MethodRow const> operations;
  // Methods the host is told of by name only.
  std::span<char const* const> byName;
};

// The description of class X; each wrapper specialises it with a `value` member.
template <class X>
struct Describe;

namespace frame_detail {

[[noreturn]] inline void invalidValue() {
  reportException(tqk::messages::InvalidValue());
}

[[noreturn]] inline void withoutModel() {
  reportException(tqk::messages::CannotCreateWithoutModel());
}

// A struct array (the flag bit of value 16 ignored); `one` also asks for exactly one element.
inline bool isStruct(vxArray_tag const* array, bool one) {
  if (array == nullptr || (vxClassID(array) & ~16) != vxSTRUCT_CLASS) {
    return false;
  }
  return !one || vxGetElementCount(array) == 1;
}

inline uuids::uuid uuidOf(vxArray_tag const* array) {
  boost::optional<uuids::uuid> const id = detail::extractUuid(array);
  if (!id) {
    invalidValue();
  }
  return *id;
}

inline vobj::InternedName modelToken() {
  static vobj::InternedName const token = ::roadnetwork::host::internedNameOf(
      meta::Class::of(meta::MetaRegistry::getInstance().getType(u"Model")));
  return token;
}

// The valid framework model bound to the constructor's first input.
inline Model modelOf(vxArray_tag const* array) {
  if (vxGetElementCount(array) == 0) {
    withoutModel();
  }
  vobj::KLSInterfacePtr const object = qbGetArrayElement(array, 0);
  void* const bound = object ? object->lookupBoundElement(modelToken()) : nullptr;
  if (bound == nullptr) {
    withoutModel();
  }
  Model model(static_cast<Model::Impl*>(static_cast<ElementImpl*>(bound)));
  if (!model) {
    withoutModel();
  }
  return model;
}

// Owns a method object until the class takes it.
inline void add(vobj::KLSClass* cls, vobj::KLSMethodInfo* method) {
  std::unique_ptr<vobj::KLSMethodInfo> owned(method);
  cls->addMethod(owned.release());
}

}  // namespace frame_detail

// The host constructor of X: a model, then at most one struct of initial values and at most
// one uuid, in either order. Without uuid the element gets a fresh one from the framework.
template <class X>
class Construct : public vobj::factory::VobjMethod {
 public:
  explicit Construct(char const* name) : VobjMethod(name, 0, "") {
    auto sig = vobj::factory::impl::Invoker::createSignature(
        "model opt_init opt_uuid", spec::Element<X>::name(),
        ::roadnetwork::host::hostNameOf(
            meta::Class::of(meta::MetaRegistry::getInstance().getType(u"Model")))
            .c_str(),
        "any", "any");
    sig->setOptionalInputCount(2);
    setSignature(std::move(sig));
  }

  void invoke(vobj::KLSClient const*, int*, std::uint64_t* outs, int inCount,
              std::uint64_t* ins) override {
    using frame_detail::isStruct;
    Model const model = frame_detail::modelOf(inCount > 0 ? arrayOf(ins[0]) : nullptr);
    std::unique_ptr<ModelElement::Builder> builder;
    boost::optional<uuids::uuid> id;
    if (inCount >= 2) {
      vxArray_tag const* second = arrayOf(ins[1]);
      if (isStruct(second, true)) {
        builder = detail::createBuilderFromStruct(second, 0, model, X::metaClass());
      } else {
        id = frame_detail::uuidOf(second);
      }
    }
    if (inCount >= 3) {
      vxArray_tag const* third = arrayOf(ins[2]);
      if (isStruct(third, true) && !builder) {
        builder = detail::createBuilderFromStruct(third, 0, model, X::metaClass());
      } else if (id) {
        frame_detail::invalidValue();
      } else {
        id = frame_detail::uuidOf(third);
      }
    }
    if (!builder) {
      builder = X::metaClass()->instantiateBuilder(model);
    }
    ModelElement const element = builder->create(id.value_or(uuids::nil_uuid()));
    meta::Class const& own = element.impl() != nullptr && element.impl()->getMetaClass()
                                 ? element.impl()->getMetaClass()
                                 : X::metaClass();
    vobj::factory::basic::BindingRegistry::announceForConstructor(
        element.impl(), ::roadnetwork::host::internedNameOf(own), arrayOf(outs[0]), true);
    if (element.impl() != nullptr) {
      element.impl()->addRef();
    }
  }
};

// createInto<Property> of X: a child of class Y from the optional struct (first) and uuid
// (second), made inside the element by the model's own createInto member.
template <class X, class Y, Y (X::Impl::*Member)(typename Y::BuilderWrapper, uuids::uuid const&)>
class CreateInto : public vobj::factory::VobjMethod {
 public:
  explicit CreateInto(char const* name) : VobjMethod(name, 0, "") {
    auto sig = vobj::factory::impl::Invoker::createSignature(
        "", spec::Element<Y>::name(), spec::Element<X>::name(), "any", "char");
    sig->setOptionalInputCount(2);
    setSignature(std::move(sig));
  }

  void invoke(vobj::KLSClient const*, int* outCount, std::uint64_t* outs, int inCount,
              std::uint64_t* ins) override {
    X const self = liveElement<X>(arrayOf(ins[0]));
    Model const model = self.impl()->getModel();
    std::unique_ptr<ModelElement::Builder> builder;
    boost::optional<uuids::uuid> id;
    vxArray_tag const* second = inCount >= 2 ? arrayOf(ins[1]) : nullptr;
    if (inCount >= 3 && !frame_detail::isStruct(second, false)) {
      frame_detail::invalidValue();
    }
    if (inCount >= 2 && frame_detail::isStruct(second, false)) {
      builder = detail::createBuilderFromStructFirst(second, 0, model, Y::metaClass());
    } else {
      builder = Y::metaClass()->instantiateBuilder(model);
    }
    if (inCount >= 3) {
      id = detail::extractUuid(arrayOf(ins[2]));
    } else if (inCount == 2 && !frame_detail::isStruct(second, false)) {
      id = detail::extractUuid(second);
    } else {
      id = ElementImpl::generateNewUuid();
    }
    if (!builder || !id) {
      frame_detail::invalidValue();
    }
    Y const child = (self.impl()->*Member)(typename Y::BuilderWrapper(*builder), *id);
    if (outCount != nullptr) {
      *outCount = 1;
    }
    if (outs != nullptr) {
      outs[0] = spec::Element<Y>::out(child);
    }
  }
};

// An instance operation of X: the member of X::Impl called with the inputs converted by their
// specs In, the result by Out.
template <class X, auto Member, class Out, class... In>
class Operation : public vobj::factory::VobjMethod {
 public:
  explicit Operation(char const* name) : VobjMethod(name, 0, "") {
    auto sig = vobj::factory::impl::Invoker::createSignature(
        "", Out::name(), spec::Element<X>::name(), In::name()...);
    sig->setOptionalInputCount(0);
    setSignature(std::move(sig));
  }

  void invoke(vobj::KLSClient const*, int* outCount, std::uint64_t* outs, int,
              std::uint64_t* ins) override {
    X const self = liveElement<X>(arrayOf(ins[0]));
    call(self, outCount, outs, ins, std::index_sequence_for<In...>());
  }

 private:
  template <std::size_t... I>
  static void call(X const& self, int* outCount, std::uint64_t* outs, std::uint64_t* ins,
                   std::index_sequence<I...>) {
    // Braced initialisation converts the inputs in their order.
    std::tuple<typename In::type...> const arguments{In::in(ins[I + 1])...};
    if constexpr (std::is_same_v<Out, spec::Void>) {
      (self.impl()->*Member)(std::get<I>(arguments)...);
      if (outCount != nullptr) {
        *outCount = 0;
      }
    } else {
      auto const result = (self.impl()->*Member)(std::get<I>(arguments)...);
      if (outCount != nullptr) {
        *outCount = 1;
      }
      if (outs != nullptr) {
        outs[0] = Out::out(result);
      }
    }
  }
};

template <class M>
vobj::KLSMethodInfo* makeMethod(char const* name) {
  return new M(name);
}

// A row of a description: the method class M under its host name.
template <class M>
constexpr MethodRow method(char const* name) {
  return {name, &makeMethod<M>};
}

namespace spec {

// The framework model bound to a static operation's input, not tested for validity: an empty
// input, or an object bound to no model, gives the empty handle, which the model's own
// creation refuses.
struct ModelInput {
  using type = Model;
  static char const* name() {
    return ::roadnetwork::host::hostNameOf(
               meta::Class::of(meta::MetaRegistry::getInstance().getType(u"Model")))
        .c_str();
  }
  static Model in(std::uint64_t word) {
    vxArray_tag const* array = arrayOf(word);
    if (vxGetElementCount(array) == 0) {
      return Model();
    }
    vobj::KLSInterfacePtr const object = qbGetArrayElement(array, 0);
    void* const bound = object ? object->lookupBoundElement(frame_detail::modelToken()) : nullptr;
    return bound != nullptr ? Model(static_cast<Model::Impl*>(static_cast<ElementImpl*>(bound)))
                            : Model();
  }
};

// An input of enumeration E declared under the host class that E's registered value marshaler
// reports, asked while the class describes itself; read as every enumeration input.
template <class E>
struct MarshaledEnumeration : Enumeration<E> {
  static char const* name() {
    // The type handle holds its reference for the look-up only.
    meta::Type const type =
        meta::Type::of(driving::roadnetwork::MetaPackageZorvani::getInstance().slot(
            ::roadnetwork::runtime::EnumInfo<E>::slot));
    ValueMarshaler const* marshaler =
        MetaMarshalerRegistry::getInstance().getPropertyMarshaler(type);
    return marshaler != nullptr ? marshaler->getMarshaledClassName() : "";
  }
};

// The value of a single property of enumeration E: read as an enumeration input, except that
// an empty array and several values of E, such as several names converted, are refused.
template <class E>
struct EnumerationProperty : Enumeration<E> {
  static E in(std::uint64_t word) { return static_cast<E>(enumPropertyValue<E>(arrayOf(word))); }
};

}  // namespace spec

// A static operation: no object input; the function (a static member of the handle class)
// called directly with the inputs converted by their specs In, the result by Out.
template <auto Function, class Out, class... In>
class StaticOperation : public vobj::factory::VobjMethod {
 public:
  explicit StaticOperation(char const* name) : VobjMethod(name, vobj::factory::kStatic, "") {
    auto sig = vobj::factory::impl::Invoker::createSignature("", Out::name(), In::name()...);
    sig->setOptionalInputCount(0);
    setSignature(std::move(sig));
  }

  void invoke(vobj::KLSClient const*, int* outCount, std::uint64_t* outs, int,
              std::uint64_t* ins) override {
    call(outCount, outs, ins, std::index_sequence_for<In...>());
  }

 private:
  template <std::size_t... I>
  static void call(int* outCount, std::uint64_t* outs, std::uint64_t* ins,
                   std::index_sequence<I...>) {
    std::tuple<typename In::type...> const arguments{In::in(ins[I])...};
    auto const result = Function(std::get<I>(arguments)...);
    if (outCount != nullptr) {
      *outCount = 1;
    }
    if (outs != nullptr) {
      outs[0] = Out::out(result);
    }
  }
};

// "StaticMetaClass": the class's meta class as a host object, of the class of its own meta
// class; the output count becomes 1 when it was 0.
inline void invokeStaticMetaClass(void const* pair, vobj::KLSClient const*, int* outCount,
                                  std::uint64_t* outs, int, std::uint64_t*) {
  auto const& p = *static_cast<vobj::factory::impl::MethodImpl::Pair const*>(pair);
  meta::Class const& type = reinterpret_cast<meta::Class const& (*)()>(p.target)();
  // Without a slot nothing is announced: a binding no host value holds would never be
  // released.
  if (outs != nullptr) {
    outs[0] = wordOf(announceElement(type.impl(), meta::Class::metaClass()));
  }
  countOne(outCount);
}

// The class description of X's wrapper: the frame's answers, the declarations in the host's
// order, and the release of a host object.
template <class X>
class TQKWrapperInfo
    : public ::roadnetwork::host::ClassAnswers<vobj::factory::HandleClassInfo<X, false>> {
  using Base = ::roadnetwork::host::ClassAnswers<vobj::factory::HandleClassInfo<X, false>>;

 public:
  using Base::Base;

  // Ends the binding; the reference it held goes, the element stays in its model.
  void releaseInstance(vobj::KLSInterface*, ElementImpl* native) override {
    if (vobj::factory::basic::BindingRegistry::remove(native) && native != nullptr) {
      native->removeRef();
    }
  }

  void initializeClass(vobj::KLSClass* cls, vobj::KLSClient const*) override {
    namespace rh = ::roadnetwork::host;
    ClassDescription<X> const& d = Describe<X>::value;
    cls->addSuperclass(d.superclass != nullptr ? rh::internedNameOf(d.superclass())
                                               : rh::makeInternedName("tq.kelv.ModelElement"),
                       1, 0, 1);
    vobj::factory::detail::initStringDataTypes();
    frame_detail::add(cls, new Construct<X>(d.name));
    for (PropertyRow<X> const& row : d.properties) {
      std::unique_ptr<vobj::factory::impl::Getter> getter(row.getter());
      std::unique_ptr<vobj::factory::impl::Setter> setter(row.setter != nullptr ? row.setter()
                                                                                : nullptr);
      std::unique_ptr<vobj::KLSPropInfo> property(
          new vobj::factory::impl::PropertyImpl(row.name, "", 0, getter.get(), setter.get()));
      getter.release();
      setter.release();
      cls->addProperty(property.release());
    }
    for (MethodRow const& row : d.createInto) {
      frame_detail::add(cls, row.make(row.name));
    }
    std::unique_ptr<vobj::factory::impl::MethodImpl> metaClassMethod(
        new vobj::factory::impl::MethodImpl(
            "StaticMetaClass", vobj::factory::kStatic | vobj::factory::kOverridesAll, "",
            &invokeStaticMetaClass, reinterpret_cast<void*>(&X::metaClass)));
    metaClassMethod->setSignature(vobj::factory::impl::Invoker::createSignature(
        "", rh::hostNameOf(meta::Class::metaClass()).c_str()));
    frame_detail::add(cls, metaClassMethod.release());
    for (MethodRow const& row : d.operations) {
      frame_detail::add(cls, row.make(row.name));
    }
    for (char const* name : d.byName) {
      cls->addMethodByName(rh::makeInternedName(name), nullptr, nullptr);
    }
  }

  // Hands a new description of the wrapper W to the package, with the flag 2.
  template <class W>
  static void registerAs(vobj::KLSPackage* package) {
    std::string shortName(Describe<X>::value.name);
    std::string fullName = "driving.roadnetwork." + shortName;
    package->addClass(::roadnetwork::host::zeroFilled<W>(std::move(shortName), std::move(fullName)),
                      2);
  }
};

}  // namespace tq::kelv::vi
