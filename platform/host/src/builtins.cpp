// The classes the host knows from its start, and the names of the builtin kinds.
#include <cstdint>
#include <cstring>
#include <vector>
#include <vobj/factory.hpp>

#include "state.hpp"

namespace vobj::standin {
namespace {

// A builtin class: fixed answers; releasing an object removes its binding and runs the
// class's own release.
class BuiltinClassInfo : public KLSClassInfo {
 public:
  BuiltinClassInfo(std::string fullName, ReleaseFn release)
      : full_(std::move(fullName)), short_(full_.substr(full_.rfind('.') + 1)), release_(release) {}
  char const* getName() const override { return short_.c_str(); }
  char const* getFullName() const override { return full_.c_str(); }
  char const* getClassName() const override { return full_.c_str(); }
  int getAccess() const override { return 0; }
  void initializeClass(KLSClass*, KLSClient const*) override {}
  void* postInitializeQuery() const override { return nullptr; }
  void releaseInstance(KLSInterface* object, tq::kelv::ElementImpl* native) override {
    if (factory::basic::BindingRegistry::remove(native) && release_ != nullptr) {
      release_(object, native);
    }
  }
  void updateInstance(KLSInterface*) override {}
  bool postUpdateQuery() const override { return true; }
  bool isHidden() const override { return false; }
  bool isCompatibleInexactProperties() const override { return false; }
  bool isFullNameDisplayed() const override { return false; }
  bool isHandleClass() const override { return true; }
  bool isHandleCompatible() const override { return false; }
  bool isEnumeration() const override { return false; }
  int getConnectAccess() const override { return 0; }
  int getConnectivity() const override { return 0; }
  bool areChildrenSaved() const override { return true; }
  bool isAbstract() const override { return false; }
  bool useClassDefaultsOnLoad() const override { return false; }
  bool isSealed() const override { return false; }
  bool isPropertyTruncationAllowed() const override { return false; }
  bool isConstructedOnLoad() const override { return false; }
  bool arePropertiesCaseInsensitive() const override { return false; }
  bool isInstanceLeaf() const override { return true; }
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
  void classIsAbstract() override {}
  bool allowInstanceUpdates() const override { return false; }
  bool isIDConsistent() const override { return false; }
  void setRelease(ReleaseFn release) { release_ = release; }

 private:
  std::string full_;
  std::string short_;
  ReleaseFn release_;
};

// Every number of a numeric or logical array, or every value under builtin-based objects, as
// an int32 (doubles truncated and saturated); no number is refused.
std::vector<std::int32_t> int32Values(vxArray_tag const* a) {
  vxArray_tag const* const under = qbGetUnderlyingArray(a);
  vxArray_tag const* const numbers = under != nullptr ? under : a;
  int const id = vxClassID(numbers);
  if (id != vxDOUBLE_CLASS && id != vxINT32_CLASS && id != vxUINT64_CLASS &&
      id != vxLOGICAL_CLASS) {
    throw HostError(HostError::Kind::CannotConvert, "int32: not a number");
  }
  std::size_t const n = vxGetElementCount(numbers);
  if (n == 0) {
    throw HostError(HostError::Kind::CannotConvert, "int32: no value");
  }
  std::vector<std::int32_t> values(n);
  for (std::size_t i = 0; i < n; ++i) {
    switch (id) {
      case vxDOUBLE_CLASS:
        values[i] =
            vx::standin::saturated<std::int32_t>(static_cast<double const*>(numbers->data)[i]);
        break;
      case vxINT32_CLASS:
        values[i] = static_cast<std::int32_t const*>(numbers->data)[i];
        break;
      case vxUINT64_CLASS:
        values[i] = static_cast<std::int32_t>(static_cast<std::uint64_t const*>(numbers->data)[i]);
        break;
      default:
        values[i] = static_cast<bool const*>(numbers->data)[i] ? 1 : 0;
    }
  }
  return values;
}

// The int32 constructor: one numeric input to as many values, kept in order. The object under
// construction (a builtin-based object) becomes a 1-by-N array of its class holding them;
// without one, the result is a new 1-by-N int32 array.
class Int32Constructor : public factory::VobjMethod {
 public:
  Int32Constructor() : VobjMethod("int32", 0, "") {
    setSignature(factory::impl::Invoker::createSignature("", "int32", "any"));
  }
  void invoke(KLSClient const*, int* outCount, std::uint64_t* outs, int inCount,
              std::uint64_t* ins) override {
    if (inCount < 1 || outs == nullptr) {
      throw HostError(HostError::Kind::MissingInput, "int32: one input");
    }
    std::vector<std::int32_t> const values =
        int32Values(reinterpret_cast<vxArray_tag const*>(ins[0]));
    vxArray_tag* const made = vxCreateNumericMatrix(1, values.size(), vxINT32_CLASS, vxREAL);
    std::memcpy(made->data, values.data(), values.size() * sizeof(std::int32_t));
    auto* target = reinterpret_cast<vxArray_tag*>(outs[0]);
    if (target != nullptr && qbGetUnderlyingArray(target) != nullptr) {
      // Its objects are made again from the new values on request.
      vx::standin::Extension& e = vx::standin::ext(target);
      vxDestroyArray(e.underlying);
      e.underlying = made;
      e.objects.clear();
      target->dims = {1, values.size()};
    } else {
      outs[0] = reinterpret_cast<std::uint64_t>(made);
    }
    if (outCount != nullptr && *outCount == 0) {
      *outCount = 1;
    }
  }
};

}  // namespace

namespace {

// Defines the class in `s`, or updates the release and kind of one already defined. The
// caller holds the state's lock, or builds the state.
KLSClass* define(State& s, std::string const& name, std::vector<std::string> const& supers,
                 ReleaseFn release, bool builtinBased) {
  InternedName const token = internal::makeInterned(name);
  s.builtins[token] = Builtin{release, builtinBased};
  if (auto it = s.classes.find(token); it != s.classes.end()) {
    if (auto* builtin = dynamic_cast<BuiltinClassInfo*>(it->second->info())) {
      builtin->setRelease(release);
    }
    return it->second.get();
  }
  s.builtinInfos.push_back(std::make_unique<BuiltinClassInfo>(name, release));
  auto c = std::make_unique<KLSClass>(token, s.builtinInfos.back().get());
  for (std::string const& super : supers) {
    c->addSuperclass(internal::makeInterned(super), 0, 0, 1);
  }
  KLSClass* raw = c.get();
  s.classes.emplace(token, std::move(c));
  return raw;
}

}  // namespace

KLSClass* defineBuiltinClass(std::string const& name, std::vector<std::string> const& supers,
                             ReleaseFn release, bool builtinBased) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return define(s, name, supers, release, builtinBased);
}

void registerBuiltins(State& s) {
  define(s, "int32", {}, nullptr, true)->addMethod(new Int32Constructor);
  define(s, "tq.kelv.ModelElement", {}, nullptr, false);
  define(s, "tq.kelv.Model", {}, nullptr, false);
  define(s, "tq.kelv.meta.Class", {"tq.kelv.ModelElement"}, nullptr, false);
  define(s, "tq.kelv.meta.Argument", {"tq.kelv.ModelElement"}, nullptr, false);
  define(s, "veltra.mixin.Heterogeneous", {}, nullptr, false);
  for (char const* collection :
       {"tq.kelv.Set", "tq.kelv.Sequence", "tq.kelv.Map", "tq.kelv.Multimap",
        "tq.kelv.PrimitiveSet", "tq.kelv.PrimitiveSequence",
        "tq.kelv.PrimitiveAssociativeCollection"}) {
    define(s, collection, {}, nullptr, false);
  }
}

std::string classOf(vxArray_tag const* a) {
  if (a == nullptr) {
    return {};
  }
  if (a->ext && a->ext->string) {
    return "string";
  }
  switch (vxClassID(a)) {
    case vxCELL_CLASS:
      return "cell";
    case vxSTRUCT_CLASS:
      return "struct";
    case vxLOGICAL_CLASS:
      return "logical";
    case vxCHAR_CLASS:
      return "char";
    case vxDOUBLE_CLASS:
      return "double";
    case vxINT32_CLASS:
      return "int32";
    case vxUINT64_CLASS:
      return "uint64";
    case vxOBJECT_CLASS:
      return a->ext ? a->ext->cls.str() : std::string();
    default:
      return {};
  }
}

}  // namespace vobj::standin
