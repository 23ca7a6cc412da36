// The classes the host knows from its start, and the names of the builtin kinds.
#include <cstring>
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

// The first element of a numeric or logical array as an int32 (doubles truncated and
// saturated).
std::int32_t firstAsInt32(vxArray_tag const* a) {
  if (vxGetElementCount(a) == 0) {
    throw HostError(HostError::Kind::CannotConvert, "int32: no value");
  }
  switch (vxClassID(a)) {
    case vxDOUBLE_CLASS:
      return vx::standin::saturated<std::int32_t>(*static_cast<double const*>(a->data));
    case vxINT32_CLASS:
      return *static_cast<std::int32_t const*>(a->data);
    case vxUINT64_CLASS:
      return static_cast<std::int32_t>(*static_cast<std::uint64_t const*>(a->data));
    case vxLOGICAL_CLASS:
      return *static_cast<bool const*>(a->data) ? 1 : 0;
    default:
      if (vxGetElementCount(qbGetUnderlyingArray(a)) > 0) {
        return *static_cast<std::int32_t const*>(qbGetUnderlyingArray(a)->data);
      }
      throw HostError(HostError::Kind::CannotConvert, "int32: not a number");
  }
}

// The int32 constructor: one numeric input to the value of the object under construction
// (a builtin-based object), or to a new 1-by-1 int32 value.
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
    std::int32_t const value = firstAsInt32(reinterpret_cast<vxArray_tag const*>(ins[0]));
    auto* target = reinterpret_cast<vxArray_tag*>(outs[0]);
    if (target != nullptr && qbGetUnderlyingArray(target) != nullptr) {
      vxArray_tag const* u = qbGetUnderlyingArray(target);
      if (vxGetElementCount(u) > 0) {
        static_cast<std::int32_t*>(u->data)[0] = value;
        if (KLSInterfacePtr const o = qbGetArrayElement(target, 0)) {
          o->setBuiltinValue(value);
        }
      }
    } else {
      vxArray_tag* a = vxCreateNumericScalar(vxINT32_CLASS, vxREAL);
      *static_cast<std::int32_t*>(a->data) = value;
      outs[0] = reinterpret_cast<std::uint64_t>(a);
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
