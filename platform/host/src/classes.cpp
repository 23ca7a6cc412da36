#include <dlfcn.h>

#include <algorithm>
#include <foundation/zr_alloc.hpp>
#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <roadnetwork/runtime/error.hpp>
#include <vobj/classes.hpp>
#include <vobj/factory.hpp>

#include "state.hpp"

namespace vobj {

using standin::state;

namespace standin {

State& state() {
  // Never destroyed: host objects may be released from static destructors of other units.
  static State* s = [] {
    auto* fresh = new State;
    registerBuiltins(*fresh);
    return fresh;
  }();
  return *s;
}

KLSClass* findClass(InternedName name) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.classes.find(name);
  return it != s.classes.end() ? it->second.get() : nullptr;
}

std::string hostName(InternedName name) {
  return name.str();
}

bool isBuiltinBased(InternedName cls) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (auto it = s.builtins.find(cls); it != s.builtins.end()) {
    return it->second.builtinBased;
  }
  KLSClass const* c = findClass(cls);
  return c != nullptr && c->info() != nullptr && c->info()->isEnumeration();
}

}  // namespace standin

// --- Destructors of the bases

KLSPackageInfo::~KLSPackageInfo() = default;
KLSClassInfo::~KLSClassInfo() = default;
KLSPropInfo::~KLSPropInfo() = default;
KLSEnumInfo::~KLSEnumInfo() = default;
KLSTypeConversion::~KLSTypeConversion() = default;
KLSMethodInfo::~KLSMethodInfo() = default;

void* KLSMethodInfo::operator new(std::size_t size) {
  void* p = zrCalloc(1, size);
  if (p == nullptr) {
    throw foundation::core::except::bad_alloc();
  }
  return p;
}

void KLSMethodInfo::operator delete(void* p) noexcept {
  zrFree(p);
}

std::unique_ptr<KLSMethodSignature> KLSMethodSignature::createMethodSignature() {
  return std::make_unique<KLSMethodSignature>();
}

KLSMethodInfo* klsiToMethod(void* element) {
  return static_cast<KLSMethodInfo*>(element);
}

// --- Packages

KLSPackage::KLSPackage(std::string qualifiedName, KLSPackageInfo* info, KLSPackage* parent)
    : qualifiedName_(std::move(qualifiedName)), info_(info), parent_(parent) {}

KLSPackage::~KLSPackage() = default;

std::vector<KLSPackage*> KLSPackage::subPackages() const {
  std::vector<KLSPackage*> out;
  for (auto const& p : subPackages_) {
    out.push_back(p.get());
  }
  return out;
}

namespace {

KLSPackage* findDeep(KLSPackage* p, std::string const& name) {
  if (p->qualifiedName() == name) {
    return p;
  }
  for (KLSPackage* sub : p->subPackages()) {
    if (KLSPackage* found = findDeep(sub, name)) {
      return found;
    }
  }
  return nullptr;
}

}  // namespace

KLSPackage* KLSPackage::getPackage(InternedName qualifiedName) {
  platform::probe::hit(platform::probe::Point::GetPackage);
  auto& s = state();
  std::lock_guard lock(s.mutex);
  for (auto const& p : s.packages) {
    if (KLSPackage* found = findDeep(p.get(), qualifiedName.str())) {
      return found;
    }
  }
  return nullptr;
}

KLSPackage* KLSPackage::addPackage(KLSPackageInfo* info) {
  auto& s = state();
  if (s.addPackageFails.load()) {
    return nullptr;
  }
  std::lock_guard lock(s.mutex);
  platform::probe::journal().record(platform::probe::Ev::HostCall, info,
                                    std::string("addPackage ") + info->getName());
  s.packages.push_back(std::make_unique<KLSPackage>(info->getName(), info, nullptr));
  return s.packages.back().get();
}

KLSPackage* KLSPackage::addSubPackage(KLSPackageInfo* info) {
  std::lock_guard lock(state().mutex);
  platform::probe::journal().record(platform::probe::Ev::HostCall, info,
                                    "addSubPackage " + qualifiedName_ + "." + info->getName());
  subPackages_.push_back(
      std::make_unique<KLSPackage>(qualifiedName_ + "." + info->getName(), info, this));
  return subPackages_.back().get();
}

void KLSPackage::addClass(KLSClassInfo* info, int flag) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  owned_.emplace_back(info);
  classes_.push_back(ClassEntry{info, flag});
  s.addClassFlags.push_back(flag);
  s.described[internal::makeInterned(info->getFullName())] = info;
}

// --- Classes

KLSClass::KLSClass(InternedName name, KLSClassInfo* info) : name_(name), info_(info) {}
KLSClass::~KLSClass() = default;

char const* KLSClass::getName() const {
  return info_ != nullptr ? info_->getName() : name_.c_str();
}

KLSClass* KLSClass::getClass(InternedName name, void*) {
  platform::probe::hit(platform::probe::Point::GetClass);
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (KLSClass* c = standin::findClass(name)) {
    return c;
  }
  auto it = s.described.find(name);
  if (it == s.described.end()) {
    throw HostError(HostError::Kind::NoSuchClass, "no class " + name.str());
  }
  // The host builds the class from its description on first use.
  auto built = std::make_unique<KLSClass>(name, it->second);
  KLSClass* c = built.get();
  s.classes.emplace(name, std::move(built));
  KLSClient const client;
  try {
    c->info()->initializeClass(c, &client);
  } catch (...) {
    s.classes.erase(name);
    throw;
  }
  return c;
}

void KLSClass::addSuperclass(InternedName name, int a, int b, int c) {
  superclasses_.push_back(Superclass{name, a, b, c});
}

void KLSClass::addProperty(KLSPropInfo* property) {
  properties_.emplace_back(property);
}

void KLSClass::addMethod(KLSMethodInfo* method) {
  methods_.emplace_back(method);
}

void KLSClass::addMethodByName(InternedName name, void* first, void* second) {
  byName_.push_back(MethodByName{name, first, second});
}

void KLSClass::addEnumLiteral(KLSEnumInfo* literal) {
  literals_.emplace_back(literal);
}

KLSIterator* KLSClass::findMethods(InternedName name) {
  std::vector<void*> found;
  for (auto const& m : methods_) {
    if (name.str() == m->getName()) {
      found.push_back(m.get());
    }
  }
  return new KLSIterator(std::move(found));
}

KLSIterator* KLSClass::getIterator() {
  std::vector<void*> all;
  for (auto const& m : methods_) {
    all.push_back(m.get());
  }
  return new KLSIterator(std::move(all));
}

void KLSClass::callSuperclassConstructors(KLSInterface*, int count,
                                          SuperclassConstructorCall const* calls, int) {
  for (int i = 0; i < count; ++i) {
    SuperclassConstructorCall const& c = calls[i];
    int outCount = c.outCount;
    c.constructor->invoke(nullptr, &outCount, c.outs, c.inCount, c.ins);
  }
}

KLSPropInfo* KLSClass::findProperty(std::string const& name) const {
  for (auto const& p : properties_) {
    if (name == p->getName()) {
      return p.get();
    }
  }
  for (Superclass const& s : superclasses_) {
    if (KLSClass const* super = standin::findClass(s.name)) {
      if (KLSPropInfo* found = super->findProperty(name)) {
        return found;
      }
    }
  }
  return nullptr;
}

bool KLSClass::isA(InternedName other) const {
  if (other == name_) {
    return true;
  }
  for (Superclass const& s : superclasses_) {
    if (s.name == other) {
      return true;
    }
    if (KLSClass const* super = standin::findClass(s.name); super != nullptr && super->isA(other)) {
      return true;
    }
  }
  return false;
}

KLSMethodInfo* KLSClass::constructor() const {
  std::string const shortName =
      info_ != nullptr ? info_->getName() : name_.str().substr(name_.str().rfind('.') + 1);
  for (auto const& m : methods_) {
    if (shortName == m->getName()) {
      return m.get();
    }
  }
  return nullptr;
}

// --- Type repository

KLSTypeConversion* KLSTypeRepository::getConversion(InternedName from, InternedName to) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  for (auto const& c : s.conversions) {
    if (c.from == from && c.to == to) {
      return c.conversion.get();
    }
  }
  return nullptr;
}

KLSTypeConversion* KLSTypeRepository::removeConversion(InternedName from, InternedName to) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  for (auto it = s.conversions.begin(); it != s.conversions.end(); ++it) {
    if (it->from == from && it->to == to) {
      KLSTypeConversion* c = it->conversion.release();
      s.conversions.erase(it);
      return c;
    }
  }
  return nullptr;
}

void KLSTypeRepository::addConversion(InternedName from, InternedName to,
                                      KLSTypeConversion* conversion) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.conversions.push_back(
      standin::Conversion{from, to, std::unique_ptr<KLSTypeConversion>(conversion)});
}

std::size_t KLSTypeRepository::conversionCount(InternedName from, InternedName to) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return static_cast<std::size_t>(
      std::count_if(s.conversions.begin(), s.conversions.end(),
                    [&](auto const& c) { return c.from == from && c.to == to; }));
}

}  // namespace vobj

namespace platform::probe::host {

std::size_t liveHostArrays() {
  return vobj::standin::state().liveArrays.load();
}

std::size_t liveHostObjects() {
  return vobj::standin::state().liveObjects.load();
}

std::size_t bindings() {
  auto& s = vobj::standin::state();
  std::lock_guard lock(s.mutex);
  return s.bindings.size();
}

void setUsm(bool usm) {
  vobj::standin::state().usm.store(usm);
}

void setAddPackageFails(bool fails) {
  vobj::standin::state().addPackageFails.store(fails);
}

void setTextCopiesKeepLength(bool keep) {
  vobj::standin::state().textCopiesKeepLength.store(keep);
}

void resetPackages() {
  auto& s = vobj::standin::state();
  std::vector<void*> held;
  {
    std::lock_guard lock(s.mutex);
    for (auto it = s.classes.begin(); it != s.classes.end();) {
      if (s.builtins.contains(it->first)) {
        ++it;
      } else {
        it = s.classes.erase(it);
      }
    }
    s.described.clear();
    s.conversions.clear();
    s.packages.clear();
    s.addClassFlags.clear();
    s.constructorFlags.clear();
    held.swap(s.heldLibraries);
  }
  // The descriptions were the libraries' code: they went first.
  for (void* library : held) {
    dlclose(library);
  }
}

std::vector<int> const& addClassFlags() {
  return vobj::standin::state().addClassFlags;
}

std::vector<bool> const& constructorFlags() {
  return vobj::standin::state().constructorFlags;
}

}  // namespace platform::probe::host
