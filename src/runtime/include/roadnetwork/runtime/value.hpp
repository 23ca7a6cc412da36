// Typed access to framework values for every payload type the library boxes: the type checks,
// unboxing and boxing, the payload functions (delete, clone, compare, hash) and the splitting
// of sequence and set values into single values.
//
// Payload conventions: "Real" holds a double, "UInteger64" an unsigned long, "String" a
// std::u16string, "Boolean" a bool; a single enumeration value holds an unsigned long with
// its 32-bit value sign-extended (readers take the low 32 bits) and uses the unsigned long
// functions; an element value holds one handle; a sequence value (flags 2, unmanaged) a
// std::vector and an enumeration set value (flags 3, unmanaged) a std::set.
#pragma once

#include <algorithm>
#include <boost/optional.hpp>
#include <concepts>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <tq/kelv/core.hpp>
#include <tq/kelv/element.hpp>
#include <tq/kelv/meta/handles.hpp>
#include <tq/kelv/value.hpp>
#include <type_traits>
#include <utility>
#include <vector>

#include "roadnetwork/runtime/enum_info.hpp"

namespace roadnetwork::runtime {

namespace kelv = tq::kelv;

// An element handle: one counted pointer to an element implementation, and the class's meta
// class. Meta handles are elements too, but they are never the payload of a value.
template <class X>
concept ElementHandle =
    std::derived_from<X, kelv::ModelElement> && !std::derived_from<X, kelv::meta::MetaElement> &&
    requires {
  { X::metaClass() } -> std::convertible_to<kelv::meta::Class const&>;
};

namespace detail {

template <class T>
inline constexpr bool unsupported = false;

template <class T>
concept Primitive = std::same_as<T, double> || std::same_as<T, unsigned long> ||
    std::same_as<T, std::u16string> || std::same_as<T, bool>;

template <class T>
concept SequenceElement = std::same_as<T, double> || std::same_as<T, unsigned long> ||
    std::same_as<T, std::u16string> || ModelEnum<T> || ElementHandle<T>;

template <class T>
struct ContainerOf {
  static constexpr bool sequence = false;
  static constexpr bool set = false;
};
template <class T>
struct ContainerOf<std::vector<T>> {
  static constexpr bool sequence = SequenceElement<T>;
  static constexpr bool set = false;
  using Element = T;
};
template <class E>
struct ContainerOf<std::set<E>> {
  static constexpr bool sequence = false;
  static constexpr bool set = ModelEnum<E>;
  using Element = E;
};

template <class T>
concept Sequence = ContainerOf<T>::sequence;
template <class T>
concept EnumSet = ContainerOf<T>::set;
template <class T>
concept Container = Sequence<T> || EnumSet<T>;
template <class T>
concept HandleSequence = Sequence<T> && ElementHandle<typename ContainerOf<T>::Element>;

template <class T>
struct OptionalOf : std::false_type {};
template <ModelEnum E>
struct OptionalOf<boost::optional<E>> : std::true_type {
  using Element = E;
};
template <class T>
concept OptionalEnum = OptionalOf<T>::value;

// The types that have payload functions of their own (single enumeration values borrow those
// of unsigned long).
template <class T>
concept Payload = Primitive<T> || ElementHandle<T> || Container<T>;

// Element payloads are read through their common base: a handle class adds no state to it.
template <class X>
constexpr bool handleLayout() {
  return std::is_standard_layout_v<X> && sizeof(X) == sizeof(kelv::ModelElement);
}

inline kelv::ModelElement::Impl* implOf(kelv::ModelElement const& handle) {
  return handle.impl();
}

// Both denote the same meta element; an empty handle matches nothing.
inline bool sameElement(kelv::ModelElement const& a, kelv::ModelElement const& b) {
  return a.impl() != nullptr && a.impl() == b.impl();
}

// The shared standard-type handles, filled from the registry while they are empty.
kelv::meta::PrimitiveType const& realType();
kelv::meta::PrimitiveType const& uinteger64Type();
kelv::meta::PrimitiveType const& stringType();
kelv::meta::PrimitiveType const& booleanType();

template <Primitive T>
kelv::meta::PrimitiveType const& standardType() {
  if constexpr (std::same_as<T, double>) {
    return realType();
  } else if constexpr (std::same_as<T, unsigned long>) {
    return uinteger64Type();
  } else if constexpr (std::same_as<T, std::u16string>) {
    return stringType();
  } else {
    return booleanType();
  }
}

bool isMetaClass(kelv::meta::Type const& type);
// The type is a meta class and a kind of `expected`.
bool isKindOf(kelv::meta::Type const& type, kelv::meta::Class const& expected);
// The type's own meta class is a kind of the meta class of classes.
bool isClassLike(kelv::meta::Type const& type);
bool isEnumeration(kelv::meta::Type const& type);
// The registry's type of that qualified name, asked anew on every call.
kelv::meta::Type registeredType(std::u16string_view qualifiedName);
bool isRegisteredType(kelv::meta::Type const& type, std::u16string_view qualifiedName);
// The declared type of a property; empty for an empty property.
kelv::meta::Type declaredType(kelv::meta::Property const& property);
// The element's own meta class while it is usable, else `fallback`.
kelv::meta::Type ownClassOr(kelv::ModelElement const& element, kelv::meta::Type const& fallback);
// 0 for an empty handle, else the framework's uuid hash of the element.
std::uint64_t identityHash(kelv::ModelElement const& element) noexcept;

// "tqk:messages"/CannotCastIncompatibleTypes naming the value's own type.
[[noreturn]] void raiseIncompatible(kelv::meta::Type const& type);

template <ModelEnum E>
constexpr std::uint64_t enumPayload(E value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

template <ModelEnum E>
constexpr E enumFromPayload(std::uint64_t payload) {
  return static_cast<E>(static_cast<std::int32_t>(static_cast<std::uint32_t>(payload)));
}

// One step of Boost's 64-bit hash_combine, written out so that the hashes of sequences and
// sets do not change with the Boost version.
constexpr std::uint64_t hashCombine(std::uint64_t seed, std::uint64_t hash) {
  constexpr std::uint64_t m = 0xc6a4a7935bd1e995ull;
  std::uint64_t k = hash * m;
  k ^= k >> 47;
  k *= m;
  seed ^= k;
  seed *= m;
  return seed + 0xe6546b64ull;
}

template <class T>
std::uint64_t elementHash(T const& value) {
  if constexpr (std::same_as<T, double>) {
    return value == 0.0 ? 0 : std::hash<double>{}(value);  // +0.0 and -0.0 alike
  } else if constexpr (std::same_as<T, unsigned long>) {
    return value;
  } else if constexpr (std::same_as<T, bool>) {
    return value ? 1 : 0;
  } else if constexpr (std::same_as<T, std::u16string>) {
    return std::hash<std::u16string>{}(value);
  } else if constexpr (ModelEnum<T>) {
    return enumPayload(value);
  } else {
    return identityHash(value);
  }
}

// Equality of elements: by value, but handles by identity. A NaN equals nothing.
template <class T>
bool elementEquals(T const& a, T const& b) {
  if constexpr (ElementHandle<T>) {
    return implOf(a) == implOf(b);
  } else {
    return a == b;
  }
}

template <class T>
bool holds(kelv::ValueMeta const& meta) {
  kelv::meta::Type const& type = meta.type;
  if constexpr (Primitive<T>) {
    if (meta.flags != kelv::VALUE_SINGLE) {
      return false;
    }
    if (sameElement(type, standardType<T>())) {
      return true;
    }
    if constexpr (std::same_as<T, unsigned long>) {
      return isEnumeration(type);
    } else {
      return false;
    }
  } else if constexpr (ModelEnum<T>) {
    return meta.flags == kelv::VALUE_SINGLE && isRegisteredType(type, EnumInfo<T>::qualifiedName);
  } else if constexpr (OptionalEnum<T>) {
    // Flags 0 is an empty optional.
    return meta.flags <= kelv::VALUE_SINGLE &&
           isRegisteredType(type, EnumInfo<typename OptionalOf<T>::Element>::qualifiedName);
  } else if constexpr (ElementHandle<T>) {
    return meta.flags <= kelv::VALUE_SINGLE && isKindOf(type, T::metaClass());
  } else if constexpr (Sequence<T>) {
    using U = typename ContainerOf<T>::Element;
    if (meta.flags != kelv::VALUE_SEQUENCE || meta.managed) {
      return false;
    }
    if constexpr (std::same_as<U, double> || std::same_as<U, std::u16string>) {
      return sameElement(type, standardType<U>());
    } else if constexpr (std::same_as<U, unsigned long>) {
      return sameElement(type, standardType<U>()) || (isClassLike(type) && isEnumeration(type));
    } else if constexpr (ModelEnum<U>) {
      return isRegisteredType(type, EnumInfo<U>::qualifiedName);
    } else {
      if (!isMetaClass(type)) {
        return false;
      }
      return isClassLike(type) ? isKindOf(type, U::metaClass()) : sameElement(type, U::metaClass());
    }
  } else if constexpr (EnumSet<T>) {
    using E = typename ContainerOf<T>::Element;
    return meta.flags == kelv::VALUE_SET && !meta.managed && !isClassLike(type) &&
           isRegisteredType(type, EnumInfo<E>::qualifiedName);
  } else {
    static_assert(unsupported<T>, "no type check for this type");
    return false;
  }
}

// Makes the empty `value` a single value of `type` owning a copy of `payload`, with the payload
// functions of P. The meta is complete before the payload is allocated, so a failed allocation
// leaves a value without payload, which releases its meta. `type` is taken by reference so that
// boxSingle hands its own on without a second handle to destroy.
template <Payload P>
void fillSingle(kelv::Value& value, kelv::meta::Type&& type, P const& payload) {
  value.meta.type = std::move(type);
  value.meta.flags = kelv::VALUE_SINGLE;
  value.data = new P(payload);
  value.deleter = &kelv::Value::genericDeleter<P>;
  value.cloner = &kelv::Value::genericCloner<P>;
  value.comparator = &kelv::Value::genericComparator<P>;
  value.hasher = &kelv::Value::genericHasher<P>;
}

// A single value of `type` owning a copy of `payload`, as fillSingle makes it.
template <Payload P>
kelv::Value boxSingle(kelv::meta::Type type, P const& payload) {
  kelv::Value value;
  fillSingle(value, std::move(type), payload);
  return value;
}

// One element of a collection as a checked single value of `type`: enumeration values by
// their payload convention, other elements as themselves.
template <class T>
kelv::Value box(kelv::meta::Type type, T const& element) {
  kelv::Value value = [&] {
    if constexpr (ModelEnum<T>) {
      return boxSingle<unsigned long>(std::move(type), enumPayload(element));
    } else {
      return boxSingle<T>(std::move(type), element);
    }
  }();
  value.checkCompatible<T>();
  return value;
}

kelv::meta::Type cachedRealType();
kelv::meta::Type cachedUInteger64Type();

}  // namespace detail

// The meta type of T's values, held once per process: "Real" for double, "UInteger64" for
// unsigned long. Empty while the registry cannot give it; a miss is not remembered, so a
// later call that finds the type caches it.
template <class T>
requires std::same_as<T, double> || std::same_as<T, unsigned long> kelv::meta::Type
cachedPrimitiveType() {
  if constexpr (std::same_as<T, double>) {
    return detail::cachedRealType();
  } else {
    return detail::cachedUInteger64Type();
  }
}

}  // namespace roadnetwork::runtime

namespace tq::kelv {

template <class T>
void Value::checkCompatible() const {
  if (!roadnetwork::runtime::detail::holds<T>(meta)) {
    roadnetwork::runtime::detail::raiseIncompatible(meta.type);
  }
}

// A value without payload reads as the zero of T: 0, 0.0, false, an empty string, a null
// handle, an empty container.
template <class T>
T Value::getValue() const {
  namespace rt = roadnetwork::runtime;
  checkCompatible<T>();
  if constexpr (rt::ModelEnum<T>) {
    return data != nullptr
               ? rt::detail::enumFromPayload<T>(*static_cast<unsigned long const*>(data))
               : T{};
  } else if constexpr (rt::detail::OptionalEnum<T>) {
    using E = typename rt::detail::OptionalOf<T>::Element;
    if (meta.flags == VALUE_NONE) {
      return T();
    }
    return T(data != nullptr
                 ? rt::detail::enumFromPayload<E>(*static_cast<unsigned long const*>(data))
                 : E{});
  } else if constexpr (rt::ElementHandle<T>) {
    static_assert(rt::detail::handleLayout<T>());
    T result;
    if (data != nullptr) {
      static_cast<ModelElement&>(result) = *static_cast<ModelElement const*>(data);
    }
    return result;
  } else {
    static_assert(rt::detail::Primitive<T> || rt::detail::Container<T>,
                  "no unboxing for this type");
    return data != nullptr ? *static_cast<T const*>(data) : T{};
  }
}

template <class T>
Value Value::createPrimitiveValue(meta::Property const& property, T const& value) {
  static_assert(roadnetwork::runtime::detail::Primitive<T>, "boxes primitive property values");
  Value boxed = roadnetwork::runtime::detail::boxSingle<T>(
      roadnetwork::runtime::detail::declaredType(property), value);
  boxed.checkCompatible<T>();
  return boxed;
}

template <class X>
Value Value::createElementValue(meta::Property const& property, X const& element) {
  namespace rt = roadnetwork::runtime;
  static_assert(rt::ElementHandle<X>, "boxes element handles");
  Value boxed = rt::detail::boxSingle<X>(
      rt::detail::ownClassOr(element, rt::detail::declaredType(property)), element);
  boxed.checkCompatible<X>();
  return boxed;
}

template <class T>
void Value::genericDeleter(void* payload) {
  static_assert(roadnetwork::runtime::detail::Payload<T>, "no payload functions for this type");
  delete static_cast<T*>(payload);
}

template <class T>
void* Value::genericCloner(void const* payload) {
  static_assert(roadnetwork::runtime::detail::Payload<T>, "no payload functions for this type");
  // A copied vector's capacity is its size; copied handles take one reference each.
  return payload != nullptr ? new T(*static_cast<T const*>(payload)) : nullptr;
}

template <class T>
bool Value::genericComparator(void const* a, void const* b) {
  namespace rt = roadnetwork::runtime;
  static_assert(rt::detail::Payload<T>, "no payload functions for this type");
  if (a == nullptr || b == nullptr) {
    return a == b;
  }
  // No shortcut for a == b: a NaN payload is unequal to itself.
  T const& x = *static_cast<T const*>(a);
  T const& y = *static_cast<T const*>(b);
  if constexpr (rt::ElementHandle<T>) {
    return rt::detail::elementEquals(x, y);
  } else if constexpr (rt::detail::HandleSequence<T>) {
    using U = typename rt::detail::ContainerOf<T>::Element;
    return x.size() == y.size() &&
           std::equal(x.begin(), x.end(), y.begin(), &rt::detail::elementEquals<U>);
  } else {
    // Identifier sequences compare as one block of memory.
    return x == y;
  }
}

template <class T>
std::uint64_t Value::genericHasher(void const* payload) {
  namespace rt = roadnetwork::runtime;
  static_assert(rt::detail::Payload<T>, "no payload functions for this type");
  // A value without payload hashes as an empty container does, matching the comparator's
  // rule that two such values are equal.
  if (payload == nullptr) {
    return 0;
  }
  T const& x = *static_cast<T const*>(payload);
  if constexpr (rt::detail::Container<T>) {
    std::uint64_t seed = 0;
    for (auto const& element : x) {
      seed = rt::detail::hashCombine(seed, rt::detail::elementHash(element));
    }
    return seed;
  } else {
    return rt::detail::elementHash(x);
  }
}

template <class C>
std::vector<Value> Value::typeMapperBasedExtractor(Value const& value) {
  namespace rt = roadnetwork::runtime;
  static_assert(rt::detail::Container<C>, "splits sequence and set values");
  using U = typename rt::detail::ContainerOf<C>::Element;
  std::vector<Value> singles;
  if (value.data == nullptr) {
    return singles;
  }
  C const& elements = *static_cast<C const*>(value.data);
  singles.reserve(elements.size());
  for (U const& element : elements) {
    if constexpr (rt::ElementHandle<U>) {
      // As createElementValue would box it, with the class of U in place of a declared type.
      singles.push_back(
          rt::detail::box<U>(rt::detail::ownClassOr(element, U::metaClass()), element));
    } else {
      singles.push_back(rt::detail::box<U>(value.meta.type, element));
    }
  }
  return singles;
}

}  // namespace tq::kelv
