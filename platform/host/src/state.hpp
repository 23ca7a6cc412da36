// The host's process-wide state, shared by its units.
#pragma once

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <vobj/classes.hpp>
#include <vobj/objects.hpp>
#include <vx/array_api.hpp>

#include "binding_table.hpp"
#include "platform/probe/host.hpp"

namespace vx::standin {

// A double as the host converts it to an integer class: truncated toward zero, saturated to
// the class's bounds, NaN 0.
template <class T>
T saturated(double d) {
  if (std::isnan(d)) {
    return 0;
  }
  if (d <= static_cast<double>(std::numeric_limits<T>::min())) {
    return std::numeric_limits<T>::min();
  }
  if (d >= static_cast<double>(std::numeric_limits<T>::max())) {
    return std::numeric_limits<T>::max();
  }
  return static_cast<T>(d);
}

// The fields an object array's element is reached through come first, in one cache line.
struct Extension {
  vobj::InternedName cls;  // object arrays
  bool string = false;     // a host string object
  bool released = false;   // a handle the host released: it lets go of its objects once
  std::vector<vobj::KLSInterfacePtr> objects;
  vxArray_tag* underlying = nullptr;  // builtin-based objects: 1-by-N int32, owned
  std::vector<vxArray_tag*> cells;    // owned, null allowed
  std::vector<std::string> fields;    // struct field names
  std::vector<vxArray_tag*> values;   // struct: element e, field f at e * fields + f
  std::vector<std::u16string> texts;  // a host string object's texts
  std::vector<std::size_t> opaque;    // what incomplete dimensions complete to
  ~Extension();
};

// A new array of the class and dimensions; its data zero-filled unless `zeroed` is false
// (the caller then writes all of it).
vxArray_tag* newArray(int classId, std::vector<std::size_t> dims, bool zeroed = true);

// The array's records, made on first use.
inline Extension& ext(vxArray_tag* a) {
  if (!a->ext) {
    a->ext = std::make_unique<Extension>();
  }
  return *a->ext;
}

}  // namespace vx::standin

namespace vobj::standin {

struct Conversion {
  InternedName from, to;
  std::unique_ptr<KLSTypeConversion> conversion;
};

struct Builtin {
  ReleaseFn release = nullptr;
  bool builtinBased = false;
};

struct State {
  std::recursive_mutex mutex;
  std::vector<std::unique_ptr<KLSPackage>> packages;
  std::unordered_map<InternedName, KLSClassInfo*> described;
  std::unordered_map<InternedName, std::unique_ptr<KLSClass>> classes;
  std::unordered_map<InternedName, Builtin> builtins;
  std::vector<std::unique_ptr<KLSClassInfo>> builtinInfos;
  std::vector<Conversion> conversions;
  BindingTable bindings;
  std::vector<int> addClassFlags;
  std::vector<bool> constructorFlags;
  std::atomic<bool> usm{false};
  std::atomic<bool> addPackageFails{false};
  std::atomic<bool> textCopiesKeepLength{false};
  std::atomic<std::size_t> liveArrays{0};
  std::atomic<std::size_t> liveObjects{0};
  // A handle on each library whose packages the host keeps past the session that opened it.
  std::vector<void*> heldLibraries;
};

State& state();
void registerBuiltins(State& s);
// The built class of that name, or null.
KLSClass* findClass(InternedName name);
std::string hostName(InternedName name);

}  // namespace vobj::standin
