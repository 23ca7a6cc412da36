// The forms in which values pass between the host and the class wrappers, one converter per
// declared host type spec: `type` is the native value, `name()` the spec's text, `in` turns an
// input slot into the value and `out` a result into the first output slot. A numeric
// " scalar" travels as the value itself in its 64-bit word, everything else as a host array.
// The property adapters read and write the element of a host object through the converter of
// their property's spec.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <matrix/from_veltra.hpp>
#include <roadnetwork/host/elements.hpp>
#include <roadnetwork/host/enum_class.hpp>
#include <roadnetwork/host/names.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <roadnetwork/runtime/primitive_collections.hpp>
#include <string>
#include <tq/kelv/reference_collection.hpp>
#include <vector>
#include <vobj/factory.hpp>
#include <vobj/objects.hpp>

namespace tq::kelv::vi {

namespace conversion_detail {

template <class T, int ClassId>
std::vector<T> numbersIn(std::uint64_t word) {
  // The host converted the argument to the declared spec before the call: its data are Ts.
  vxArray_tag const* array = arrayOf(word);
  std::size_t const n = vxGetElementCount(array);
  std::vector<T> values(n);
  if (n != 0) {
    std::memcpy(values.data(), vxGetData(array), n * sizeof(T));
  }
  return values;
}

template <class T, int ClassId>
std::uint64_t numbersOut(std::vector<T> const& values) {
  std::size_t const n = values.size();
  vxArray_tag* array = vxCreateNumericArray(1, &n, ClassId, vxREAL);
  if (n != 0) {
    std::memcpy(vxGetData(array), values.data(), n * sizeof(T));
  }
  return wordOf(array);
}

// The host makes its strings from NUL-terminated texts, so a text holding U+0000 would be
// stored whole but read back cut at the NUL: text inputs refuse it before the model sees it.
inline bool holdsNul(std::u16string const& text) {
  return text.find(u'\0') != std::u16string::npos;
}

// Whether a character array holds U+0000 among its code units, read by its length: the
// host's copy of its text may end at the NUL or keep it, so the copy cannot tell.
inline bool charsHoldNul(vxArray_tag const* chars) {
  auto const* units = static_cast<char16_t const*>(vxGetData(chars));
  std::size_t const n = vxGetElementCount(chars);
  return n != 0 && std::find(units, units + n, u'\0') != units + n;
}

[[noreturn]] inline void refuseText() {
  reportException(tqk::messages::InvalidValue());
}

}  // namespace conversion_detail

namespace spec {

struct Void {
  static char const* name() { return "void"; }
};

struct DoubleScalar {
  using type = double;
  static char const* name() { return "double scalar"; }
  static double in(std::uint64_t word) {
    double value;
    std::memcpy(&value, &word, sizeof value);
    return value;
  }
  static std::uint64_t out(double value) {
    std::uint64_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
  }
};

struct UInt64Scalar {
  using type = unsigned long;
  static char const* name() { return "uint64 scalar"; }
  static unsigned long in(std::uint64_t word) { return word; }
  static std::uint64_t out(unsigned long value) { return value; }
};

struct LogicalScalar {
  using type = bool;
  static char const* name() { return "logical scalar"; }
  static bool in(std::uint64_t word) { return word != 0; }
  static std::uint64_t out(bool value) { return value ? 1 : 0; }
};

struct Int32Scalar {
  using type = std::int32_t;
  static char const* name() { return "int32 scalar"; }
  static std::int32_t in(std::uint64_t word) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(word));
  }
  static std::uint64_t out(std::int32_t value) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
  }
};

struct DoubleVector {
  using type = std::vector<double>;
  static char const* name() { return "double vector"; }
  static type in(std::uint64_t word) {
    return conversion_detail::numbersIn<double, vxDOUBLE_CLASS>(word);
  }
  static std::uint64_t out(type const& values) {
    return conversion_detail::numbersOut<double, vxDOUBLE_CLASS>(values);
  }
};

struct UInt64Vector {
  using type = std::vector<unsigned long>;
  static char const* name() { return "uint64 vector"; }
  static type in(std::uint64_t word) {
    return conversion_detail::numbersIn<unsigned long, vxUINT64_CLASS>(word);
  }
  static std::uint64_t out(type const& values) {
    return conversion_detail::numbersOut<unsigned long, vxUINT64_CLASS>(values);
  }
};

struct String {
  using type = std::u16string;
  static char const* name() { return "VobjFactoryString scalar"; }
  // A text holding U+0000 raises "tqk:messages"/InvalidValue.
  static type in(std::uint64_t word) {
    vxArray_tag const* array = arrayOf(word);
    type text = vobj::factory::Marshaler<vobj::factory::UnicodeStringPolicy>::FromV<type>(array);
    if (vxClassID(array) == vxCHAR_CLASS ? conversion_detail::charsHoldNul(array)
                                         : conversion_detail::holdsNul(text)) {
      conversion_detail::refuseText();
    }
    return text;
  }
  static std::uint64_t out(type const& text) { return wordOf(vxCreateString_UTF16(text.c_str())); }
};

struct StringVector {
  using type = std::vector<std::u16string>;
  static char const* name() { return "VobjFactoryString vector"; }
  // One text holding U+0000 raises "tqk:messages"/InvalidValue for the whole vector.
  static type in(std::uint64_t word) {
    vxArray_tag const* array = arrayOf(word);
    type texts =
        vobj::factory::Marshaler<vobj::factory::StringCollectionPolicy>::FromV<type>(array);
    bool held = false;
    if (vxClassID(array) == vxCELL_CLASS) {
      // Every cell is a character array (the conversion refuses any other).
      for (std::size_t i = 0; !held && i < vxGetElementCount(array); ++i) {
        held = conversion_detail::charsHoldNul(vxGetCell(array, i));
      }
    } else {
      held = std::any_of(texts.begin(), texts.end(), &conversion_detail::holdsNul);
    }
    if (held) {
      conversion_detail::refuseText();
    }
    return texts;
  }
  // An n-by-1 cell array of character arrays, the form in which the host passes texts in.
  static std::uint64_t out(type const& texts) {
    matrix::from_veltra cells(vxCreateCellMatrix(texts.size(), 1));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      vxSetCell(cells.get(), i, vxCreateString_UTF16(texts[i].c_str()));
    }
    return wordOf(cells.release());
  }
};

// One element of class Y, or the null handle for an empty array (not tested for validity).
template <class Y>
struct Element {
  using type = Y;
  static char const* name() { return ::roadnetwork::host::hostNameOf(Y::metaClass()).c_str(); }
  static Y in(std::uint64_t word) { return elementFromHostArray<Y>(arrayOf(word)); }
  static std::uint64_t out(Y const& element) {
    return wordOf(announceElement(element.impl(), Y::metaClass()));
  }
};

// A result of elements declared of class Y: one host object array whose elements keep their
// own classes; none gives an empty array of Y's class.
template <class Y>
struct Elements {
  using type = std::vector<Y>;
  static char const* name() { return Element<Y>::name(); }
  static std::uint64_t out(type const& elements) {
    if (elements.empty()) {
      return wordOf(qbCreateVOBJEmpty(hostToken<Y>()));
    }
    matrix::from_veltra result(qbCreateVOBJMatrix(
        1, elements.size(), ::roadnetwork::host::makeInternedName("veltra.mixin.Heterogeneous")));
    ClassToken last;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      matrix::from_veltra const one(
          announceElement(elements[i].impl(), tq::kelv::ModelElement::metaClass(), last));
      vobj::KLSInterfacePtr const object = qbGetArrayElement(one.get(), 0);
      qbSetArrayElement(result.get(), i, object.get());
    }
    qbSetClassOfHeterogeneousArray(result.get());
    return wordOf(result.release());
  }
};

// A value of enumeration E: the first value under a non-empty object array of E's class, any
// other input 0; a result is one object of E's class.
template <class E>
struct Enumeration {
  using type = E;
  static char const* name() { return ::roadnetwork::host::enumHostName<E>().c_str(); }
  static E in(std::uint64_t word) { return static_cast<E>(enumArgument<E>(arrayOf(word))); }
  static std::uint64_t out(E value) {
    vobj::KLSClass* cls = vobj::KLSClass::getClass(::roadnetwork::host::enumToken<E>());
    matrix::from_veltra const values(vxCreateNumericMatrix(1, 1, vxINT32_CLASS, vxREAL));
    *static_cast<std::int32_t*>(vxGetData(values.get())) = static_cast<std::int32_t>(value);
    return wordOf(qbCreateBuiltinBasedArrayFromUnderlyingArray(cls->getSelfType(), values.get()));
  }
};

// An element's many-valued primitive property: its collection object, of the host class of
// the collection's kind; a new binding takes one reference on the owning element.
struct PrimitiveCollection {
  using type = AbstractPrimitiveCollection const*;
  static char const* name() { return "tq.kelv.PrimitiveSet"; }
  static std::uint64_t out(type collection);
};

// An element's many-valued reference or containment: its collection object, of the host class
// of the collection's generic view.
struct ReferenceCollection {
  using type = tq::kelv::ReferenceCollection const*;
  static char const* name() { return "tq.kelv.Set"; }
  static std::uint64_t out(type collection);
};

}  // namespace spec

namespace conversion_detail {

inline std::uint64_t announceCollection(AbstractOwnedCollection const* collection,
                                        char const* className) {
  auto const [value, fresh] = vobj::factory::basic::BindingRegistry::announce(
      collection, ::roadnetwork::host::makeInternedName(className));
  if (fresh && collection != nullptr && collection->getOwner() != nullptr) {
    collection->getOwner()->addRef();
  }
  return wordOf(value);
}

}  // namespace conversion_detail

inline std::uint64_t spec::PrimitiveCollection::out(type collection) {
  char const* name = "tq.kelv.PrimitiveSet";
  if (collection != nullptr && collection->getKind() == PRIMITIVE_SEQUENCE) {
    name = "tq.kelv.PrimitiveSequence";
  } else if (collection != nullptr && collection->getKind() == PRIMITIVE_ASSOCIATIVE) {
    name = "tq.kelv.PrimitiveAssociativeCollection";
  }
  return conversion_detail::announceCollection(collection, name);
}

inline std::uint64_t spec::ReferenceCollection::out(type collection) {
  GenericCollectionInterface const* view =
      collection != nullptr ? collection->getGenericInterface() : nullptr;
  char const* name = "tq.kelv.Set";
  if (view != nullptr && view->isSequenceInterface()) {
    name = "tq.kelv.Sequence";
  } else if (view != nullptr && view->isMapInterface()) {
    name = "tq.kelv.Map";
  } else if (view != nullptr && view->isMultimapInterface()) {
    name = "tq.kelv.Multimap";
  }
  return conversion_detail::announceCollection(collection, name);
}

// --- Property adapters

// The element a property adapter works on: null is the host's error; an element that is no
// longer valid raises InvalidHandle before anything is converted.
template <class X>
X adaptedSelf(vobj::KLSInterface* object, void const* adapter) {
  X self = elementFromInterface<X>(object);
  vobj::factory::impl::validateSelfPointer(self.impl(), adapter);
  if (!self) {
    raiseInvalidHandle();
  }
  return self;
}

// Reads a property of X through its accessor function and the converter S of its spec.
template <class S, class X>
class AdaptedClassGetter : public vobj::factory::impl::Getter {
 public:
  using Accessor = typename S::type (*)(X*);
  explicit AdaptedClassGetter(Accessor accessor) : accessor_(accessor) {}

  std::uint64_t get(vobj::KLSInterface* object) override {
    X self = adaptedSelf<X>(object, this);
    return S::out(accessor_(&self));
  }
  // Calls the accessor and ignores its result: no host value is made of it, so an element it
  // reaches is not bound to a host object.
  vobj::Enumeration<vobj::KLSInterface*> getInterfaces(vobj::KLSInterface* object) override {
    X self = adaptedSelf<X>(object, this);
    static_cast<void>(accessor_(&self));
    return {};
  }
  char const* getTypeSpec() const override { return S::name(); }

 private:
  Accessor accessor_;
};

// Writes a property of X: the word converted by S, passed to the setter function.
template <class S, class X>
class AdaptedClassSetter : public vobj::factory::impl::Setter {
 public:
  using Function = void (*)(X*, typename S::type);
  explicit AdaptedClassSetter(Function setter) : setter_(setter) {}

  void set(vobj::KLSInterface* object, std::uint64_t word) override {
    X self = adaptedSelf<X>(object, this);
    setter_(&self, S::in(word));
  }
  char const* getTypeSpec() const override { return S::name(); }

 private:
  Function setter_;
};

// One property of a class description: its name and how its adapters are made; no setter
// makes it read-only on the host.
template <class X>
struct PropertyRow {
  char const* name;
  vobj::factory::impl::Getter* (*getter)();
  vobj::factory::impl::Setter* (*setter)();
};

template <class S, class X, typename S::type (*Get)(X*)>
vobj::factory::impl::Getter* makeGetter() {
  return new AdaptedClassGetter<S, X>(Get);
}

template <class S, class X, void (*Set)(X*, typename S::type)>
vobj::factory::impl::Setter* makeSetter() {
  return new AdaptedClassSetter<S, X>(Set);
}

// A property read through Get, and written through Set when given.
template <class S, class X, typename S::type (*Get)(X*)>
constexpr PropertyRow<X> readOnly(char const* name) {
  return {name, &makeGetter<S, X, Get>, nullptr};
}

template <class S, class X, typename S::type (*Get)(X*), void (*Set)(X*, typename S::type)>
constexpr PropertyRow<X> readWrite(char const* name) {
  return {name, &makeGetter<S, X, Get>, &makeSetter<S, X, Set>};
}

}  // namespace tq::kelv::vi
