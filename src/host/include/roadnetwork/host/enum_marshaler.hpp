// Value marshalers of the enumerations: framework values of an enumeration E (single,
// empty optional, sequence and set values, vectors of single values, primitive collections)
// to host arrays of E's host class and back. Such an array is built over one 1-by-N int32
// array of the literal values; an empty array of the class stands for no value.
#pragma once

#include <cstdint>
#include <cstring>
#include <matrix/from_veltra.hpp>
#include <roadnetwork/host/names.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/primitive_collections.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <set>
#include <string>
#include <tq/kelv/vi/marshaler.hpp>
#include <vector>
#include <vobj/classes.hpp>
#include <vobj/objects.hpp>

namespace tq::kelv::vi {

namespace enum_detail {

namespace rt = ::roadnetwork::runtime;

[[noreturn]] inline void incompatible(char const* className) {
  reportException(tqk::messages::CannotCastIncompatibleTypes(std::string(className)));
}

// checkCompatible<E> of a value that carries `type` and flags 1, asked once for the run: the
// answer depends on the type and the flags only, and the registry look-up it makes is the
// cost of a conversion.
template <rt::ModelEnum E>
class CompatibleRun {
 public:
  void check(Value const& value) {
    if (!checked_ || value.meta.flags != flags_ || !sameType(value.meta.type)) {
      value.checkCompatible<E>();
      checked_ = true;
      flags_ = value.meta.flags;
      type_ = value.meta.type;
    }
  }

 private:
  bool sameType(meta::Type const& type) const {
    return static_cast<ModelElement const&>(type).impl() ==
           static_cast<ModelElement const&>(type_).impl();
  }
  bool checked_ = false;
  ValueFlags flags_ = VALUE_NONE;
  meta::Type type_;
};

template <rt::ModelEnum E>
Value single(meta::Type const& type, std::int32_t v, CompatibleRun<E>& run) {
  Value value;
  value.meta.type = type;
  value.meta.flags = VALUE_SINGLE;
  value.data = new unsigned long(static_cast<unsigned long>(static_cast<std::int64_t>(v)));
  value.deleter = &Value::genericDeleter<unsigned long>;
  value.cloner = &Value::genericCloner<unsigned long>;
  value.comparator = &Value::genericComparator<unsigned long>;
  value.hasher = &Value::genericHasher<unsigned long>;
  run.check(value);
  return value;
}

template <rt::ModelEnum E>
Value single(meta::Type const& type, std::int32_t v) {
  CompatibleRun<E> run;
  return single<E>(type, v, run);
}

inline std::int32_t low32(Value const& value) {
  return value.data != nullptr ? static_cast<std::int32_t>(static_cast<std::uint32_t>(
                                     *static_cast<unsigned long const*>(value.data)))
                               : 0;
}

// A sequence or set value of E over a heap copy of `container`, unmanaged.
template <class C>
Value containerValue(meta::Type type, C const& container, ValueFlags flags) {
  Value value;
  value.meta.type = std::move(type);
  value.meta.flags = flags;
  value.meta.setUnmanaged();
  value.data = new C(container);
  value.deleter = &Value::genericDeleter<C>;
  value.cloner = &Value::genericCloner<C>;
  value.comparator = &Value::genericComparator<C>;
  value.hasher = &Value::genericHasher<C>;
  value.extractor = &Value::typeMapperBasedExtractor<C>;
  value.checkCompatible<C>();
  return value;
}

// An array of E's objects over `values` (the temporary int32 array is destroyed at once).
inline vxArray_tag* objectsOver(vobj::InternedName cls, vxArray_tag* values) {
  matrix::from_veltra const held(values);
  return qbCreateBuiltinBasedArrayFromUnderlyingArray(cls, held.get());
}

// The values an object array of the class holds: its underlying int32 elements.
inline std::int32_t const* underlyingValues(vxArray_tag const* array, std::size_t& n) {
  vxArray_tag const* u = qbGetUnderlyingArray(array);
  n = u != nullptr && vxClassID(u) == vxINT32_CLASS ? vxGetElementCount(u) : 0;
  return n > 0 ? static_cast<std::int32_t const*>(vxGetData(u)) : nullptr;
}

inline bool isText(vxArray_tag const* array) {
  return vxClassID(array) == vxCHAR_CLASS || vxIsA(array, "string") ||
         vxClassID(array) == vxCELL_CLASS;
}

}  // namespace enum_detail

template <class E>
class AbstractTypedValueMarshaler : public ValueMarshaler {
 public:
  Value toUnmanagedSequenceValue(vxArray_tag* array) override {
    std::vector<Value> const values = this->toValueVector(array);
    std::vector<E> elements;
    elements.reserve(values.size());
    enum_detail::CompatibleRun<E> run;
    for (Value const& v : values) {
      run.check(v);
      elements.push_back(static_cast<E>(enum_detail::low32(v)));
    }
    return enum_detail::containerValue(this->getType(), elements, VALUE_SEQUENCE);
  }
};

template <class E, class = void>
class TypedValueMarshaler : public AbstractTypedValueMarshaler<E> {};

template <class E>
class PolicyBasedValueMarshaler : public TypedValueMarshaler<E, void> {
 public:
  // One reference to the type is held; an empty name means E's host class name.
  PolicyBasedValueMarshaler(meta::Type type, std::string name)
      : type_(std::move(type)), name_(std::move(name)) {}

  vxArray_tag* enumScalarToHost(Value const& value) override {
    if (value.meta.flags == VALUE_NONE) {
      value.checkCompatible<boost::optional<E>>();
      std::string& cached = cachedClassName();
      if (cached.empty()) {
        cached = ::roadnetwork::host::enumHostName<E>();
      }
      return qbCreateVOBJEmpty(vobj::internal::makeInterned(cached));
    }
    value.checkCompatible<E>();
    vobj::KLSClass* cls = vobj::KLSClass::getClass(::roadnetwork::host::enumToken<E>());
    vxArray_tag* one = vxCreateNumericMatrix(1, 1, vxINT32_CLASS, vxREAL);
    *static_cast<std::int32_t*>(vxGetData(one)) = enum_detail::low32(value);
    return enum_detail::objectsOver(cls->getSelfType(), one);
  }

  void destroyVxArray(void const*, vxArray_tag*& array) override { vxDestroyArray(array); }

  // An empty array is no value; otherwise the first value of an object array of E's class,
  // any other input 0.
  Value toValue(vxArray_tag* const& array) override {
    if (vxIsEmpty(array)) {
      Value none;
      none.meta.type = type_;
      none.meta.flags = VALUE_NONE;
      return none;
    }
    std::int32_t v = 0;
    if (qbIsVOBJ(array) && vxIsClass(array, ::roadnetwork::host::enumHostName<E>().c_str())) {
      std::size_t n = 0;
      if (std::int32_t const* values = enum_detail::underlyingValues(array, n)) {
        v = values[0];
      }
    }
    return enum_detail::single<E>(type_, v);
  }

  Value toUnmanagedSetValue(vxArray_tag* array) override {
    std::vector<Value> const values = this->toValueVector(array);
    std::set<E> elements;
    enum_detail::CompatibleRun<E> run;
    for (Value const& v : values) {
      run.check(v);
      elements.insert(static_cast<E>(enum_detail::low32(v)));
    }
    return enum_detail::containerValue(this->getType(), elements, VALUE_SET);
  }

  char const* getMarshaledClassName() const override {
    return name_.empty() ? ::roadnetwork::host::enumHostName<E>().c_str() : name_.c_str();
  }

  meta::Type getType() override { return type_; }

  // The name empty results use, filled on first use and kept for the library's lifetime.
  static std::string& cachedClassName() {
    static std::string name;
    return name;
  }

 protected:
  vobj::InternedName classToken() const {
    return vobj::internal::makeInterned(this->getMarshaledClassName());
  }

  meta::Type type_;
  std::string name_;
};

template <class E>
class PolicyBasedEnumValueMarshaler : public PolicyBasedValueMarshaler<E> {
  using Base = PolicyBasedValueMarshaler<E>;

 public:
  using Base::Base;

  vxArray_tag* fromCollection(AbstractPrimitiveCollection const& collection) override {
    std::size_t const n = collection.size();
    if (n == 0) {
      return qbCreateVOBJEmpty(this->classToken());
    }
    vxArray_tag* values = vxCreateNumericMatrix(1, n, vxINT32_CLASS, vxREAL);
    auto* out = static_cast<std::int32_t*>(vxGetData(values));
    auto write = [&](auto const& container) {
      for (E e : container) {
        *out++ = static_cast<std::int32_t>(e);
      }
    };
    if (collection.getKind() == PRIMITIVE_SEQUENCE) {
      if (auto const* s = dynamic_cast<PrimitiveSequence<E> const*>(&collection)) {
        if constexpr (sizeof(E) == sizeof(std::int32_t)) {
          // Contiguous 32-bit values: the host's int32 elements as they are.
          std::memcpy(out, s->values().data(), n * sizeof(std::int32_t));
        } else {
          write(s->values());
        }
      }
    } else if (collection.getKind() == PRIMITIVE_SET) {
      if (auto const* s = dynamic_cast<PrimitiveCollection<E, std::set<E>> const*>(&collection)) {
        write(s->values());
      }
    }
    return enum_detail::objectsOver(this->classToken(), values);
  }

  vxArray_tag* fromValueVector(std::vector<Value> const& values) override {
    if (values.empty()) {
      return qbCreateVOBJEmpty(this->classToken());
    }
    matrix::from_veltra array(vxCreateNumericMatrix(1, values.size(), vxINT32_CLASS, vxREAL));
    auto* out = static_cast<std::int32_t*>(vxGetData(array.get()));
    enum_detail::CompatibleRun<E> run;
    for (Value const& v : values) {
      run.check(v);
      *out++ = enum_detail::low32(v);
    }
    return enum_detail::objectsOver(this->classToken(), array.release());
  }

  // Text goes through the host's conversion to E's class when there is one; an input the host
  // counts more than one value under raises "CannotCastIncompatibleTypes".
  Value toValue(vxArray_tag* const& array) override {
    if (enum_detail::isText(array)) {
      if (vobj::KLSTypeConversion* conversion = vobj::KLSTypeRepository::getConversion(
              vobj::internal::makeInterned("any"), this->classToken())) {
        matrix::from_veltra const converted(conversion->convert(array));
        if (qbGetNumberOfElementsInUnderlyingArray(converted.get()) > 1) {
          enum_detail::incompatible(this->getMarshaledClassName());
        }
        vxArray_tag* const raw = converted.get();
        return Base::toValue(raw);
      }
    }
    if (qbGetNumberOfElementsInUnderlyingArray(array) > 1) {
      enum_detail::incompatible(this->getMarshaledClassName());
    }
    return Base::toValue(array);
  }

  // Objects of E's class: every value under them. Text: through the host's conversion as
  // toValue does; without one it raises "CannotCastIncompatibleTypes".
  std::vector<Value> toValueVector(vxArray_tag* array) override {
    if (!this->isCorrectType(array)) {
      enum_detail::incompatible(this->getMarshaledClassName());
    }
    matrix::from_veltra converted;
    vxArray_tag const* objects = array;
    if (enum_detail::isText(array)) {
      vobj::KLSTypeConversion* conversion = vobj::KLSTypeRepository::getConversion(
          vobj::internal::makeInterned("any"), this->classToken());
      if (conversion == nullptr) {
        enum_detail::incompatible(this->getMarshaledClassName());
      }
      converted.reset(conversion->convert(array));
      objects = converted.get();
    }
    std::size_t n = 0;
    std::int32_t const* values = enum_detail::underlyingValues(objects, n);
    std::vector<Value> out;
    out.reserve(n);
    enum_detail::CompatibleRun<E> run;
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back(enum_detail::single<E>(this->type_, values[i], run));
    }
    return out;
  }

  bool isCorrectType(vxArray_tag* array) override {
    if (array == nullptr) {
      return false;
    }
    return ValueMarshaler::isCorrectType(array) || vxClassID(array) == vxCHAR_CLASS ||
           vxIsA(array, "string") || vxClassID(array) == vxCELL_CLASS;
  }
};

}  // namespace tq::kelv::vi
