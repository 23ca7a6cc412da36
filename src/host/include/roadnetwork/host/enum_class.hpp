// The host classes of the enumerations, one template over the enumeration: the class
// description, its constructor, its literals and three hidden methods, and the registration
// that adds it to the package with the conversions from text naming a literal.
#pragma once

#include <cstdint>
#include <matrix/from_veltra.hpp>
#include <memory>
#include <roadnetwork/host/class_info.hpp>
#include <roadnetwork/host/names.hpp>
#include <roadnetwork/meta/enumerations.hpp>
#include <roadnetwork/meta/meta_package_zorvani.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <string>
#include <tq/kelv/vi/converter.hpp>
#include <vobj/factory.hpp>
#include <vobj/objects.hpp>

namespace tq::kelv::vi {

namespace enum_detail {

template <class E>
meta::Enum metaEnum() {
  return meta::Enum::of(driving::roadnetwork::MetaPackageZorvani::getInstance().slot(
      ::roadnetwork::runtime::EnumInfo<E>::slot));
}

inline std::string narrow(std::u16string const& text) {
  return std::string(text.begin(), text.end());
}

}  // namespace enum_detail

// A literal of E: its name, and its host value, made on first request and kept.
template <class E>
class TQKEnumValueInfo : public vobj::KLSEnumInfo {
 public:
  TQKEnumValueInfo(std::string name, vobj::KLSClient const* client, std::int32_t value)
      : name_(std::move(name)), client_(client), value_(value) {}

  char const* getName() const override { return name_.c_str(); }
  vxArray_tag const* getEnumValue() override {
    if (!hostValue_) {
      matrix::from_veltra scalar(vxCreateNumericScalar(vxINT32_CLASS, vxREAL));
      *static_cast<std::int32_t*>(vxGetData(scalar.get())) = value_;
      vxArray_tag* argument = scalar.get();
      hostValue_.reset(
          qbConstructObjectWithClient(::roadnetwork::host::enumToken<E>(), 1, &argument, client_));
    }
    return hostValue_.get();
  }

 private:
  std::string name_;
  vobj::KLSClient const* client_;
  matrix::from_veltra hostValue_;
  std::int32_t value_;
};

// E's constructor: the "int32" constructor run on the caller's one input.
template <class E>
class Ctor : public vobj::KLSMethodInfo {
 public:
  Ctor(vobj::KLSClass* cls, char const* underlying) : class_(cls), underlying_(underlying) {}

  char const* getName() const override { return class_->getName(); }
  vobj::KLSMethodSignature const* getMethodSignature() const override { return signature_.get(); }
  void setSignature(vobj::KLSMethodSignaturePtr signature) { signature_ = std::move(signature); }
  bool isFirstArgDispatch() const override { return false; }

  void invoke(vobj::KLSClient const*, int*, std::uint64_t* outs, int, std::uint64_t* ins) override {
    vobj::InternedName const int32 = vobj::internal::makeInterned(underlying_);
    vobj::KLSClass* base = vobj::KLSClass::getClass(int32);
    std::unique_ptr<vobj::KLSIterator> const methods(base->findMethods(int32));
    vobj::KLSMethodInfo* constructor = vobj::klsiToMethod(methods->nextElement());
    vobj::KLSInterfacePtr const object =
        qbGetArrayElement(reinterpret_cast<vxArray_tag const*>(outs[0]), 0);
    vobj::SuperclassConstructorCall const call{int32, constructor, 1, outs, 1, ins};
    class_->callSuperclassConstructors(object.get(), 1, &call, 0);
  }

 private:
  vobj::KLSMethodSignaturePtr signature_;
  vobj::KLSClass* class_;
  char const* underlying_;
};

// Whether the array holds objects of E's class.
template <class E>
bool isEnumObjects(vxArray_tag const* array) {
  return qbIsVOBJ(array) && vxIsClass(array, ::roadnetwork::host::enumHostName<E>().c_str());
}

// The value of E that an invoker or an enumeration argument reads from its input: the first
// value of a non-empty object array of E's class, else 0.
template <class E>
std::int32_t enumArgument(vxArray_tag* array) {
  if (array == nullptr) {
    return 0;
  }
  if (array->dimensionsIncomplete) {
    array->_complete_opaque_dimensions();
  }
  if (vxGetElementCount(array) == 0 || !isEnumObjects<E>(array)) {
    return 0;
  }
  vxArray_tag const* u = qbGetUnderlyingArray(array);
  return vxGetElementCount(u) > 0 ? *static_cast<std::int32_t const*>(vxGetData(u)) : 0;
}

// The value a property of E is set to: as an enumeration argument, but an empty array, which
// holds no value to store, and objects of E's class holding more than one value, such as
// several names converted, raise "tqk:messages"/CannotCastIncompatibleTypes with E's host
// class name, so that the property keeps its value.
template <class E>
std::int32_t enumPropertyValue(vxArray_tag* array) {
  if (vxIsEmpty(array) ||
      (qbGetNumberOfElementsInUnderlyingArray(array) > 1 && isEnumObjects<E>(array))) {
    reportException(
        tqk::messages::CannotCastIncompatibleTypes(::roadnetwork::host::enumHostName<E>()));
  }
  return enumArgument<E>(array);
}

template <class E>
std::int32_t enumGetValue(std::int32_t value) {
  return value;
}

template <class E>
std::u16string enumGetLiteral(std::int32_t value) {
  meta::EnumLiteral const literal = enum_detail::metaEnum<E>()->getLiteralByValue(value);
  return literal ? literal->getName() : std::u16string();
}

template <class E>
std::u16string enumGetPublicIdentifier(std::int32_t value) {
  meta::EnumLiteral const literal = enum_detail::metaEnum<E>()->getLiteralByValue(value);
  if (!literal) {
    return {};
  }
  return literal->hasPublicIdentifier() ? literal->getPublicIdentifier() : literal->getName();
}

// The output count becomes 1 when it was 0; a larger count stays.
inline void countOne(int* outCount) {
  if (outCount != nullptr && *outCount == 0) {
    *outCount = 1;
  }
}

template <class E>
void invokeInt32Method(void const* pair, vobj::KLSClient const*, int* outCount, std::uint64_t* outs,
                       int, std::uint64_t* ins) {
  auto const& p = *static_cast<vobj::factory::impl::MethodImpl::Pair const*>(pair);
  std::int32_t const value = enumArgument<E>(reinterpret_cast<vxArray_tag*>(ins[0]));
  vobj::factory::impl::validateSelfPointer(&value, reinterpret_cast<void const*>(p.invoker));
  auto const function = reinterpret_cast<std::int32_t (*)(std::int32_t)>(p.target);
  std::int32_t const result = function(value);
  if (outs != nullptr) {
    outs[0] = static_cast<std::uint64_t>(static_cast<std::int64_t>(result));
  }
  countOne(outCount);
}

template <class E>
void invokeStringMethod(void const* pair, vobj::KLSClient const*, int* outCount,
                        std::uint64_t* outs, int, std::uint64_t* ins) {
  auto const& p = *static_cast<vobj::factory::impl::MethodImpl::Pair const*>(pair);
  std::int32_t const value = enumArgument<E>(reinterpret_cast<vxArray_tag*>(ins[0]));
  vobj::factory::impl::validateSelfPointer(&value, reinterpret_cast<void const*>(p.invoker));
  auto const function = reinterpret_cast<std::u16string (*)(std::int32_t)>(p.target);
  std::u16string const result = function(value);
  if (outs != nullptr) {
    outs[0] = reinterpret_cast<std::uint64_t>(vxCreateString_UTF16(result.c_str()));
  }
  countOne(outCount);
}

// The description of E's class before the wrapper: the superclass "int32" and the
// constructor.
template <class E>
class TQKEnumInfo
    : public ::roadnetwork::host::ClassAnswers<vobj::factory::NonHandleClassInfo<E, E>> {
  using Base = ::roadnetwork::host::ClassAnswers<vobj::factory::NonHandleClassInfo<E, E>>;

 public:
  using Base::Base;

  void releaseInstance(vobj::KLSInterface*, tq::kelv::ElementImpl*) override {}
  bool isHandleClass() const override { return false; }
  bool isEnumeration() const override { return true; }
  bool isConstructedOnLoad() const override { return false; }
  void initializeClass(vobj::KLSClass* cls, vobj::KLSClient const*) override { declareBase(cls); }

 protected:
  void declareBase(vobj::KLSClass* cls) {
    std::string& underlying = this->underlyingTypeName;
    if (underlying.empty()) {
      std::string const spec = "int32 scalar";
      std::string const suffix = " scalar";
      underlying = spec.size() > suffix.size() &&
                           spec.compare(spec.size() - suffix.size(), suffix.size(), suffix) == 0
                       ? spec.substr(0, spec.size() - suffix.size())
                       : spec;
    }
    cls->addSuperclass(::roadnetwork::host::makeInternedName(underlying.c_str()), 0, 0, 1);
    auto* ctor = ::roadnetwork::host::zeroFilled<Ctor<E>>(cls, underlying.c_str());
    auto signature = vobj::KLSMethodSignature::createMethodSignature();
    signature->addInput(vobj::internal::makeInterned("any"));
    signature->addOutput(cls->getSelfType());
    ctor->setSignature(std::move(signature));
    cls->addMethod(ctor);
  }
};

}  // namespace tq::kelv::vi

namespace roadnetwork::host {

// The host class of an enumeration E.
template <class E>
class EnumWrapper : public tq::kelv::vi::TQKEnumInfo<E> {
 public:
  using tq::kelv::vi::TQKEnumInfo<E>::TQKEnumInfo;

  void initializeClass(vobj::KLSClass* cls, vobj::KLSClient const* client) override {
    namespace vi = tq::kelv::vi;
    this->declareBase(cls);
    for (tq::kelv::meta::EnumLiteral const& literal :
         vi::enum_detail::metaEnum<E>()->getLiteralsByValue()) {
      cls->addEnumLiteral(new vi::TQKEnumValueInfo<E>(vi::enum_detail::narrow(literal->getName()),
                                                      client, literal->getValue()));
    }
    vobj::factory::detail::initStringDataTypes();
    struct Hidden {
      char const* name;
      char const* output;
      vobj::factory::impl::MethodImpl::Invoker invoker;
      void* function;
    };
    Hidden const hidden[] = {
        {"getValue", "int32 scalar", &vi::invokeInt32Method<E>,
         reinterpret_cast<void*>(&vi::enumGetValue<E>)},
        {"getLiteral", "VobjFactoryString scalar", &vi::invokeStringMethod<E>,
         reinterpret_cast<void*>(&vi::enumGetLiteral<E>)},
        {"getPublicIdentifier", "VobjFactoryString scalar", &vi::invokeStringMethod<E>,
         reinterpret_cast<void*>(&vi::enumGetPublicIdentifier<E>)},
    };
    for (Hidden const& h : hidden) {
      auto* method = new vobj::factory::impl::MethodImpl(
          h.name, vobj::factory::kHidden | vobj::factory::kObjectFirst, "", h.invoker, h.function);
      method->setSignature(vobj::factory::impl::Invoker::createSignature(
          "", h.output, static_cast<char const*>(nullptr), enumHostName<E>().c_str()));
      cls->addMethod(method);
    }
  }

  // Adds the class to the package, then the conversions from text naming a literal to the
  // class, to "<class> property" and to "<class> scalar", each replacing an earlier one.
  static void registerClass(vobj::KLSPackage* package) {
    using Info = runtime::EnumInfo<E>;
    auto* description = zeroFilled<EnumWrapper>(std::string(Info::shortName), enumHostName<E>());
    package->addClass(description, 2);
    vobj::KLSClass* cls = vobj::KLSClass::getClass(enumToken<E>());
    delete cls->getIterator();
    vobj::InternedName const any = vobj::internal::makeInterned("any");
    for (char const* suffix : {"", " property", " scalar"}) {
      auto converter = std::make_unique<tq::kelv::vi::FromAnyAsStringTypeConverter>(
          cls, tq::kelv::vi::enum_detail::metaEnum<E>());
      vobj::InternedName const target = vobj::internal::makeInterned(enumHostName<E>() + suffix);
      if (vobj::KLSTypeRepository::getConversion(any, target) != nullptr) {
        delete vobj::KLSTypeRepository::removeConversion(any, target);
      }
      vobj::KLSTypeRepository::addConversion(any, target, converter.release());
    }
  }
};

}  // namespace roadnetwork::host
