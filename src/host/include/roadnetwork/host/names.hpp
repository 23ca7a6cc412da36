// Host names: interned tokens of texts, of meta classes and of enumerations.
#pragma once

#include <cstring>
#include <foundation/zr_alloc.hpp>
#include <new>
#include <roadnetwork/runtime/enum_info.hpp>
#include <roadnetwork/runtime/error.hpp>
#include <string>
#include <tq/kelv/meta/elements.hpp>
#include <utility>
#include <vobj/interned.hpp>

namespace roadnetwork::host {

// The token of a text; a missing or empty text gives the null token.
inline vobj::InternedName makeInternedName(char const* text) {
  if (text == nullptr || *text == '\0') {
    return {};
  }
  return vobj::internal::makeInterned(std::string(text));
}

// The host class name a meta class carries ("driving.roadnetwork.Road"); empty for none.
inline std::string const& hostNameOf(tq::kelv::meta::Class const& type) {
  static std::string const none;
  return type ? type->getQualifiedNameText() : none;
}

// Interned straight from the meta class's text: announcing elements asks it on every call.
inline vobj::InternedName internedNameOf(tq::kelv::meta::Class const& type) {
  std::string const& name = hostNameOf(type);
  return name.empty() ? vobj::InternedName() : vobj::internal::makeInterned(name);
}

// The host class name of an enumeration: its qualified name, narrowed once.
template <runtime::ModelEnum E>
std::string const& enumHostName() {
  static std::string const name(runtime::EnumInfo<E>::qualifiedName.begin(),
                                runtime::EnumInfo<E>::qualifiedName.end());
  return name;
}

template <runtime::ModelEnum E>
vobj::InternedName enumToken() {
  static vobj::InternedName const token = vobj::internal::makeInterned(enumHostName<E>());
  return token;
}

// A host descriptor object of type T, allocated zero-filled and released with zrFree by its
// deleting destructor; a failed allocation throws the foundation library's out-of-memory
// error, a failed construction releases the storage.
template <class T, class... A>
T* zeroFilled(A&&... arguments) {
  void* storage = zrCalloc(1, sizeof(T));
  if (storage == nullptr) {
    throw foundation::core::except::bad_alloc();
  }
  try {
    return ::new (storage) T(std::forward<A>(arguments)...);
  } catch (...) {
    zrFree(storage);
    throw;
  }
}

}  // namespace roadnetwork::host
