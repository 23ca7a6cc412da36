#include "platform/probe/host_session.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <foundation/core/except/except.hpp>
#include <new>
#include <platform/probe/journal.hpp>
#include <stdexcept>
#include <vobj/factory.hpp>
#include <vobj/objects.hpp>

#include "platform/probe/host.hpp"
#include "state.hpp"

namespace platform::probe::host {

using matrix::from_veltra;
using vobj::HostError;
using vobj::InternedName;
using vobj::internal::makeInterned;

namespace {

char const* kindName(HostError::Kind kind) {
  switch (kind) {
    case HostError::Kind::NoSuchClass:
      return "NoSuchClass";
    case HostError::Kind::NoSuchPackage:
      return "NoSuchPackage";
    case HostError::Kind::CannotConvert:
      return "CannotConvert";
    case HostError::Kind::MissingInput:
      return "MissingInput";
    case HostError::Kind::NullSelf:
      return "NullSelf";
    case HostError::Kind::MustBeCellArray:
      return "MustBeCellArray";
    case HostError::Kind::MustBeString:
      return "MustBeString";
    case HostError::Kind::NoSuchMethod:
      return "NoSuchMethod";
    case HostError::Kind::Refused:
      return "Refused";
    case HostError::Kind::SeveralObjects:
      return "SeveralObjects";
    case HostError::Kind::IndexOutOfRange:
      return "IndexOutOfRange";
  }
  return "?";
}

// Runs `body`, turning whatever it throws into the outcome's error record.
template <class F>
Outcome guarded(F&& body) {
  Outcome outcome;
  try {
    body(outcome);
  } catch (foundation::core::except::IMsgIDException const& e) {
    outcome.error = recordOf(e);
  } catch (HostError const& e) {
    outcome.error = ErrorRecord{std::string("host:") + kindName(e.kind()), e.what(), {}};
  } catch (std::bad_alloc const&) {
    outcome.error = ErrorRecord{"std:bad_alloc", "out of memory", {}};
  } catch (std::exception const& e) {
    outcome.error = ErrorRecord{std::string("std:") + e.what(), e.what(), {}};
  } catch (...) {
    outcome.error = ErrorRecord{"host:Unknown", "a thrown value that is no exception", {}};
  }
  return outcome;
}

bool endsWith(std::string const& s, std::string const& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isNumericClass(int id) {
  return id == vxDOUBLE_CLASS || id == vxINT32_CLASS || id == vxUINT64_CLASS ||
         id == vxLOGICAL_CLASS;
}

double numberAt(vxArray_tag const* a, std::size_t i) {
  switch (vxClassID(a)) {
    case vxDOUBLE_CLASS:
      return static_cast<double const*>(a->data)[i];
    case vxINT32_CLASS:
      return static_cast<std::int32_t const*>(a->data)[i];
    case vxUINT64_CLASS:
      return static_cast<double>(static_cast<std::uint64_t const*>(a->data)[i]);
    default:
      return static_cast<bool const*>(a->data)[i] ? 1.0 : 0.0;
  }
}

std::uint64_t u64At(vxArray_tag const* a, std::size_t i) {
  if (vxClassID(a) == vxUINT64_CLASS) {
    return static_cast<std::uint64_t const*>(a->data)[i];
  }
  return vx::standin::saturated<std::uint64_t>(numberAt(a, i));
}

// The word of a declared scalar from a numeric array holding exactly one value: none or
// several are refused, never read as a value or as the first.
std::uint64_t scalarWord(std::string const& type, vxArray_tag const* a) {
  if (a == nullptr || !isNumericClass(vxClassID(a))) {
    throw HostError(HostError::Kind::CannotConvert, "not a number for " + type + " scalar");
  }
  if (vxGetElementCount(a) != 1) {
    throw HostError(HostError::Kind::CannotConvert, "not one number for " + type + " scalar");
  }
  if (type == "double") {
    double const d = numberAt(a, 0);
    std::uint64_t w;
    std::memcpy(&w, &d, 8);
    return w;
  }
  if (type == "uint64") {
    return u64At(a, 0);
  }
  if (type == "int32") {
    return static_cast<std::uint64_t>(
        static_cast<std::int64_t>(vx::standin::saturated<std::int32_t>(numberAt(a, 0))));
  }
  return numberAt(a, 0) != 0.0 ? 1 : 0;
}

vxArray_tag* numericCopy(vxArray_tag const* a, int classId) {
  std::size_t const n = vxGetElementCount(a);
  vxArray_tag* out = vxCreateNumericMatrix(
      a->dimensionsIncomplete ? 1 : a->dims[0],
      a->dimensionsIncomplete ? n : n / std::max<std::size_t>(a->dims[0], 1), classId, vxREAL);
  if (vxGetElementCount(out) != n) {
    vxDestroyArray(out);
    out = vxCreateNumericMatrix(1, n, classId, vxREAL);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (classId == vxDOUBLE_CLASS) {
      static_cast<double*>(out->data)[i] = numberAt(a, i);
    } else {
      static_cast<std::uint64_t*>(out->data)[i] = u64At(a, i);
    }
  }
  return out;
}

vobj::KLSClass* knownClass(std::string const& name) {
  try {
    return vobj::KLSClass::getClass(makeInterned(name));
  } catch (HostError const&) {
    return nullptr;
  }
}

// An array of handle objects (not a string, not values of a builtin-based class).
bool isHandleArray(vxArray_tag const* a) {
  return qbIsVOBJ(a) && qbGetUnderlyingArray(a) == nullptr;
}

// The array is handed to the program: one handle more for each object in it.
void handOut(vxArray_tag const* a) {
  if (isHandleArray(a)) {
    for (vobj::KLSInterfacePtr const& o : a->ext->objects) {
      if (o) {
        o->holdHandle();
      }
    }
  }
}

// A handle whose object was released stands for no value: the host refuses it before the
// call. An object bound to nothing (an empty reference read) is still the null value.
void refuseReleased(vxArray_tag const* a) {
  if (isHandleArray(a)) {
    for (vobj::KLSInterfacePtr const& o : a->ext->objects) {
      if (o && o->released()) {
        throw HostError(HostError::Kind::NullSelf, "the object was released");
      }
    }
  }
}

// Converts one argument to its declared spec: the slot's word, with any array made for it
// kept in `temporaries`.
std::uint64_t convert(std::string const& spec, vxArray_tag const* a,
                      std::vector<from_veltra>& temporaries) {
  auto word = [](vxArray_tag const* p) { return reinterpret_cast<std::uint64_t>(p); };
  for (char const* type : {"double", "uint64", "int32", "logical"}) {
    if (spec == std::string(type) + " scalar") {
      return scalarWord(type, a);
    }
  }
  if (spec == "double vector" || spec == "uint64 vector") {
    if (a == nullptr || !isNumericClass(vxClassID(a))) {
      throw HostError(HostError::Kind::CannotConvert, "not numbers for " + spec);
    }
    int const id = spec == "double vector" ? vxDOUBLE_CLASS : vxUINT64_CLASS;
    if (vxClassID(a) == id) {
      return word(a);
    }
    temporaries.emplace_back(numericCopy(a, id));
    return word(temporaries.back().get());
  }
  if (spec == "VobjFactoryString scalar") {
    // A character array is one text; a string object must hold exactly one.
    if (vxClassID(a) == vxCHAR_CLASS || (vxIsA(a, "string") && vxGetElementCount(a) == 1)) {
      return word(a);
    }
    throw HostError(HostError::Kind::CannotConvert, "not one string");
  }
  if (spec == "VobjFactoryString vector") {
    if (vxClassID(a) == vxCELL_CLASS || vxIsA(a, "string") || vxClassID(a) == vxCHAR_CLASS) {
      return word(a);
    }
    throw HostError(HostError::Kind::CannotConvert, "not strings");
  }
  if (spec == "any" || spec == "char") {
    return word(a);
  }
  std::string base = spec;
  for (char const* suffix : {" property", " scalar"}) {
    if (endsWith(base, suffix)) {
      base.resize(base.size() - std::strlen(suffix));
    }
  }
  // An object of the class or a subclass passes as it is; an empty object array too.
  if (a != nullptr && vxClassID(a) == vxOBJECT_CLASS && !vxIsA(a, "string")) {
    if (vxGetElementCount(a) == 0) {
      return word(a);
    }
    if (vobj::KLSClass const* own = knownClass(vobj::standin::classOf(a))) {
      if (own->isA(makeInterned(base))) {
        return word(a);
      }
    }
    // A mixed array passes when each element is of the class.
    bool all = true;
    for (std::size_t i = 0; i < vxGetElementCount(a) && all; ++i) {
      vobj::KLSInterfacePtr const o = qbGetArrayElement(a, i);
      vobj::KLSClass const* c = o ? knownClass(o->className().str()) : nullptr;
      all = c != nullptr && c->isA(makeInterned(base));
    }
    if (all) {
      return word(a);
    }
  }
  if (vobj::KLSTypeConversion* conversion =
          vobj::KLSTypeRepository::getConversion(makeInterned("any"), makeInterned(spec))) {
    temporaries.emplace_back(conversion->convert(a));
    return word(temporaries.back().get());
  }
  throw HostError(HostError::Kind::CannotConvert,
                  "cannot convert " + vobj::standin::classOf(a) + " to " + spec);
}

// The output slot's word as an array the outcome owns.
from_veltra takeOutput(std::string const& spec, std::uint64_t w) {
  auto scalar = [&](int id) {
    vxArray_tag* a = vxCreateNumericScalar(id, vxREAL);
    std::memcpy(a->data, &w, id == vxINT32_CLASS ? 4 : (id == vxLOGICAL_CLASS ? 1 : 8));
    if (id == vxLOGICAL_CLASS) {
      *static_cast<bool*>(a->data) = (w & 0xff) != 0;
    }
    return from_veltra(a);
  };
  if (spec == "double scalar") {
    return scalar(vxDOUBLE_CLASS);
  }
  if (spec == "uint64 scalar") {
    return scalar(vxUINT64_CLASS);
  }
  if (spec == "int32 scalar") {
    return scalar(vxINT32_CLASS);
  }
  if (spec == "logical scalar") {
    return scalar(vxLOGICAL_CLASS);
  }
  return from_veltra(reinterpret_cast<vxArray_tag*>(w));
}

vobj::KLSMethodInfo* findMethod(vobj::KLSClass const* c, std::string const& name) {
  for (auto const& m : c->methods()) {
    if (name == m->getName()) {
      return m.get();
    }
  }
  for (auto const& by : c->methodsByName()) {
    if (by.name.str() == name) {
      throw HostError(HostError::Kind::NoSuchMethod, name + " is declared by name only");
    }
  }
  for (auto const& s : c->superclasses()) {
    if (vobj::KLSClass const* super = vobj::standin::findClass(s.name)) {
      if (vobj::KLSMethodInfo* m = findMethod(super, name)) {
        return m;
      }
    }
  }
  return nullptr;
}

// `self`: the first input is the object the method is called on, which the method itself
// checks; every other input is a value.
void run(Outcome& outcome, vobj::KLSMethodInfo* method, std::vector<vxArray_tag const*> const& args,
         bool withOutputs, bool self, std::vector<std::uint64_t> const& prefilled = {}) {
  journal().record(Ev::HostCall, method, method->getName());
  vobj::KLSMethodSignature const* sig = method->getMethodSignature();
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  if (sig != nullptr) {
    for (InternedName in : sig->inputs()) {
      inputs.push_back(in.str());
    }
    for (InternedName out : sig->outputs()) {
      outputs.push_back(out.str());
    }
  }
  std::size_t const optional =
      sig != nullptr ? static_cast<std::size_t>(sig->optionalInputCount()) : 0;
  if (args.size() + optional < inputs.size()) {
    throw HostError(HostError::Kind::MissingInput,
                    std::string("too few inputs for ") + method->getName());
  }
  if (args.size() > inputs.size()) {
    throw HostError(HostError::Kind::Refused,
                    std::string("too many inputs for ") + method->getName());
  }
  for (std::size_t i = self ? 1 : 0; i < args.size(); ++i) {
    refuseReleased(args[i]);
  }
  std::vector<from_veltra> temporaries;
  std::vector<std::uint64_t> ins;
  for (std::size_t i = 0; i < args.size(); ++i) {
    ins.push_back(convert(inputs[i], args[i], temporaries));
  }
  std::size_t const slots = std::max<std::size_t>(outputs.size(), 1);
  std::vector<std::uint64_t> outs(slots, 0);
  for (std::size_t i = 0; i < prefilled.size() && i < slots; ++i) {
    outs[i] = prefilled[i];
  }
  outcome.outCount = 0;
  method->invoke(nullptr, &outcome.outCount, withOutputs ? outs.data() : nullptr,
                 static_cast<int>(ins.size()), ins.data());
  if (!withOutputs) {
    return;
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i] != "void" && i < prefilled.size() + static_cast<std::size_t>(outcome.outCount)) {
      outcome.outs.push_back(takeOutput(outputs[i], outs[i]));
      handOut(outcome.outs.back().get());
    }
  }
}

// The class of the object a call or property acts on; an array of several handle objects is
// no one object.
vobj::KLSClass* classOfObject(vxArray_tag const* object) {
  if (isHandleArray(object) && vxGetElementCount(object) > 1) {
    throw HostError(HostError::Kind::SeveralObjects, "an array of " +
                                                         std::to_string(vxGetElementCount(object)) +
                                                         " objects where one object is needed");
  }
  std::string const name = vobj::standin::classOf(object);
  vobj::KLSClass* c = knownClass(name);
  if (c == nullptr) {
    throw HostError(HostError::Kind::NoSuchClass, "no class " + name);
  }
  return c;
}

}  // namespace

HostSession::HostSession(std::string const& libraryPath) {
  if (!libraryPath.empty()) {
    void* const present = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (present != nullptr) {
      dlclose(present);
    }
    library_ = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
      throw std::runtime_error(std::string("dlopen: ") + dlerror());
    }
    brought_ = present == nullptr;
  }
}

HostSession::~HostSession() {
  if (brought_) {
    resetPackages();
    dlclose(library_);
    return;
  }
  if (library_ == nullptr) {
    return;
  }
  // The host keeps the package, and one handle on its library with it.
  auto& s = vobj::standin::state();
  bool held = false;
  {
    std::lock_guard lock(s.mutex);
    held = std::find(s.heldLibraries.begin(), s.heldLibraries.end(), library_) !=
           s.heldLibraries.end();
    if (!held) {
      s.heldLibraries.push_back(library_);
    }
  }
  if (held) {
    dlclose(library_);
  }
}

void* HostSession::symbol(char const* name) const {
  return dlsym(library_ != nullptr ? library_ : RTLD_DEFAULT, name);
}

Outcome HostSession::initialize() {
  return guarded([&](Outcome&) {
    auto* entry = reinterpret_cast<void (*)()>(symbol("VLInitialize_zorvani"));
    if (entry == nullptr) {
      throw HostError(HostError::Kind::NoSuchMethod, "no VLInitialize_zorvani");
    }
    entry();
  });
}

Outcome HostSession::initializePackage(std::string const& qualifiedName) {
  return guarded([&](Outcome&) {
    vobj::KLSPackage* package = vobj::KLSPackage::getPackage(makeInterned(qualifiedName));
    if (package == nullptr) {
      throw HostError(HostError::Kind::NoSuchPackage, "no package " + qualifiedName);
    }
    // A package initialises itself once; one the host kept from an earlier session holds its
    // classes.
    if (package->classes().empty()) {
      package->info()->initializePackage(package);
    }
    for (auto const& entry : package->classes()) {
      vobj::KLSClass::getClass(makeInterned(entry.info->getFullName()));
    }
  });
}

ClassDecl HostSession::classDecl(std::string const& hostName) const {
  ClassDecl decl;
  vobj::KLSClass const* c = knownClass(hostName);
  if (c == nullptr) {
    return decl;
  }
  decl.superclasses = c->superclasses();
  for (auto const& s : c->superclasses()) {
    decl.superclassNames.push_back(s.name.str());
  }
  for (auto const& p : c->properties()) {
    auto const* impl = dynamic_cast<vobj::factory::impl::PropertyImplBase const*>(p.get());
    decl.properties.push_back(PropertyDecl{p->getName(), impl != nullptr ? impl->attributes() : 0,
                                           p->getTypeSpec(), !p->isReadOnly()});
  }
  for (auto const& m : c->methods()) {
    MethodDecl d{m->getName(), 0, "", {}, {}, 0, m->isStatic(), !m->isVisible()};
    if (auto const* vm = dynamic_cast<vobj::factory::VobjMethod const*>(m.get())) {
      d.attributes = vm->attributes();
    }
    if (auto const* sig = m->getMethodSignature()) {
      d.argumentNames = sig->argumentNames();
      d.optionalInputs = sig->optionalInputCount();
      for (InternedName in : sig->inputs()) {
        d.inputs.push_back(in.str());
      }
      for (InternedName out : sig->outputs()) {
        d.outputs.push_back(out.str());
      }
    }
    decl.methods.push_back(std::move(d));
  }
  for (auto const& by : c->methodsByName()) {
    decl.methodsByName.push_back(by.name.str());
  }
  for (auto const& l : c->literals()) {
    decl.literals.push_back(l->getName());
  }
  return decl;
}

Outcome HostSession::construct(std::string const& className,
                               std::vector<vxArray_tag const*> const& args) {
  return guarded([&](Outcome& outcome) {
    vobj::KLSClass* c = vobj::KLSClass::getClass(makeInterned(className));
    vobj::KLSMethodInfo* ctor = c->constructor();
    if (ctor == nullptr) {
      throw HostError(HostError::Kind::NoSuchMethod, "no constructor of " + className);
    }
    InternedName const token = makeInterned(className);
    from_veltra object;
    if (vobj::standin::isBuiltinBased(token)) {
      from_veltra zero(vxCreateNumericMatrix(1, 1, vxINT32_CLASS, vxREAL));
      object.reset(qbCreateBuiltinBasedArrayFromUnderlyingArray(token, zero.get()));
    } else {
      object.reset(qbCreateVOBJMatrix(1, 1, token));
      qbSetArrayElement(object.get(), 0, new vobj::KLSInterface(token));
    }
    vxArray_tag* const raw = object.get();
    run(outcome, ctor, args, true, false, {reinterpret_cast<std::uint64_t>(raw)});
    // The first slot was the object under construction, which the outcome now owns.
    if (!outcome.outs.empty() && outcome.outs.front().get() == raw) {
      object.release();
    }
  });
}

Outcome HostSession::call(std::string const& method, std::vector<vxArray_tag const*> const& args,
                          bool withOutputs) {
  return guarded([&](Outcome& outcome) {
    if (args.empty()) {
      throw HostError(HostError::Kind::MissingInput, "no object for " + method);
    }
    vobj::KLSMethodInfo* m = findMethod(classOfObject(args.front()), method);
    if (m == nullptr || m->isStatic()) {
      throw HostError(HostError::Kind::NoSuchMethod, "no method " + method);
    }
    run(outcome, m, args, withOutputs, true);
  });
}

Outcome HostSession::callStatic(std::string const& className, std::string const& method,
                                std::vector<vxArray_tag const*> const& args, bool withOutputs) {
  return guarded([&](Outcome& outcome) {
    vobj::KLSMethodInfo* m = findMethod(vobj::KLSClass::getClass(makeInterned(className)), method);
    if (m == nullptr || !m->isStatic()) {
      throw HostError(HostError::Kind::NoSuchMethod, "no static method " + method);
    }
    run(outcome, m, args, withOutputs, false);
  });
}

Outcome HostSession::getProperty(vxArray_tag const* object, std::string const& name) {
  return guarded([&](Outcome& outcome) {
    vobj::KLSPropInfo* p = classOfObject(object)->findProperty(name);
    if (p == nullptr) {
      throw HostError(HostError::Kind::NoSuchMethod, "no property " + name);
    }
    vobj::KLSInterfacePtr const o = qbGetArrayElement(object, 0);
    journal().record(Ev::HostCall, p, name);
    outcome.outs.push_back(takeOutput(p->getTypeSpec(), p->get(o.get())));
    handOut(outcome.outs.back().get());
    outcome.outCount = 1;
  });
}

Outcome HostSession::setProperty(vxArray_tag const* object, std::string const& name,
                                 vxArray_tag const* value) {
  return guarded([&](Outcome&) {
    vobj::KLSPropInfo* p = classOfObject(object)->findProperty(name);
    if (p == nullptr) {
      throw HostError(HostError::Kind::NoSuchMethod, "no property " + name);
    }
    if (p->isReadOnly()) {
      throw HostError(HostError::Kind::Refused, "read-only property " + name);
    }
    refuseReleased(value);
    std::vector<from_veltra> temporaries;
    std::uint64_t const w = convert(p->getTypeSpec(), value, temporaries);
    vobj::KLSInterfacePtr const o = qbGetArrayElement(object, 0);
    journal().record(Ev::HostCall, p, name);
    p->set(o.get(), w);
  });
}

Outcome HostSession::element(vxArray_tag const* array, std::size_t k) {
  return guarded([&](Outcome& outcome) {
    if (!isHandleArray(array)) {
      throw HostError(HostError::Kind::CannotConvert, "not an array of handle objects");
    }
    std::size_t const n = vxGetElementCount(array);
    if (k < 1 || k > n) {
      throw HostError(HostError::Kind::IndexOutOfRange,
                      "index " + std::to_string(k) + " outside 1.." + std::to_string(n));
    }
    vobj::KLSInterfacePtr const o = qbGetArrayElement(array, k - 1);
    if (o->released()) {
      throw HostError(HostError::Kind::NullSelf, "the object was released");
    }
    from_veltra one(qbCreateVOBJMatrix(1, 1, o->className()));
    qbSetArrayElement(one.get(), 0, o.get());
    handOut(one.get());
    outcome.outs.push_back(std::move(one));
    outcome.outCount = 1;
  });
}

Outcome HostSession::release(vxArray_tag const* object) {
  return guarded([&](Outcome&) {
    if (!qbIsVOBJ(object)) {
      throw HostError(HostError::Kind::Refused, "no object to release");
    }
    // Values of a builtin-based class hold nothing; a handle lets go of its objects once.
    vx::standin::Extension& e = *object->ext;
    if (!isHandleArray(object) || e.released) {
      return;
    }
    // Every object's class first, so that one the host does not know changes nothing.
    std::vector<vobj::KLSClass*> classes;
    for (vobj::KLSInterfacePtr const& o : e.objects) {
      classes.push_back(o ? vobj::KLSClass::getClass(o->className()) : nullptr);
    }
    e.released = true;
    for (std::size_t i = 0; i < e.objects.size(); ++i) {
      vobj::KLSInterface* const o = e.objects[i].get();
      if (o != nullptr && o->letGoHandle()) {
        classes[i]->info()->releaseInstance(
            o, static_cast<tq::kelv::ElementImpl*>(const_cast<void*>(o->native())));
      }
    }
  });
}

// --- Value builders

from_veltra num(std::initializer_list<double> values) {
  from_veltra a(vxCreateNumericMatrix(1, values.size(), vxDOUBLE_CLASS, vxREAL));
  std::copy(values.begin(), values.end(), static_cast<double*>(vxGetData(a.get())));
  return a;
}

from_veltra u64(std::initializer_list<std::uint64_t> values) {
  from_veltra a(vxCreateNumericMatrix(1, values.size(), vxUINT64_CLASS, vxREAL));
  std::copy(values.begin(), values.end(), static_cast<std::uint64_t*>(vxGetData(a.get())));
  return a;
}

from_veltra i32(std::initializer_list<std::int32_t> values) {
  from_veltra a(vxCreateNumericMatrix(1, values.size(), vxINT32_CLASS, vxREAL));
  std::copy(values.begin(), values.end(), static_cast<std::int32_t*>(vxGetData(a.get())));
  return a;
}

from_veltra logical(bool value) {
  from_veltra a(vxCreateNumericScalar(vxLOGICAL_CLASS, vxREAL));
  *static_cast<bool*>(vxGetData(a.get())) = value;
  return a;
}

from_veltra str(std::u16string const& text) {
  return from_veltra(vxCreateString_UTF16(text.c_str()));
}

from_veltra cell(std::vector<from_veltra> cells) {
  from_veltra a(vxCreateCellMatrix(1, cells.size()));
  for (std::size_t i = 0; i < cells.size(); ++i) {
    vxSetCell(a.get(), i, cells[i].release());
  }
  return a;
}

from_veltra structOf(std::vector<std::pair<std::string, from_veltra>> fields) {
  std::vector<std::string> names;
  for (auto const& f : fields) {
    names.push_back(f.first);
  }
  from_veltra a(vxCreateStructMatrix(1, 1, names));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    vxSetFieldByNumber(a.get(), 0, i, fields[i].second.release());
  }
  return a;
}

from_veltra uuidText(std::string const& text) {
  return from_veltra(vxCreateString(text.c_str()));
}

from_veltra emptyOf(std::string const& name) {
  return from_veltra(qbCreateVOBJEmpty(makeInterned(name)));
}

// --- Readers

std::vector<double> doubles(vxArray_tag const* a) {
  std::vector<double> out;
  if (a != nullptr && isNumericClass(vxClassID(a))) {
    for (std::size_t i = 0; i < vxGetElementCount(a); ++i) {
      out.push_back(numberAt(a, i));
    }
  }
  return out;
}

std::vector<std::uint64_t> u64s(vxArray_tag const* a) {
  std::vector<std::uint64_t> out;
  if (a != nullptr && isNumericClass(vxClassID(a))) {
    for (std::size_t i = 0; i < vxGetElementCount(a); ++i) {
      out.push_back(u64At(a, i));
    }
  }
  return out;
}

std::vector<std::int32_t> int32s(vxArray_tag const* a) {
  std::vector<std::int32_t> out;
  vxArray_tag const* values = qbGetUnderlyingArray(a) != nullptr ? qbGetUnderlyingArray(a) : a;
  if (vxClassID(values) == vxINT32_CLASS) {
    auto const* p = static_cast<std::int32_t const*>(values->data);
    out.assign(p, p + vxGetElementCount(values));
  }
  return out;
}

std::u16string text(vxArray_tag const* a) {
  char16_t* t = vxArrayToString_UTF16(a);
  if (t == nullptr) {
    return {};
  }
  std::u16string out(t);
  vxFreeEx(t);
  return out;
}

std::string className(vxArray_tag const* a) {
  return vobj::standin::classOf(a);
}

void const* elementOf(vxArray_tag const* a) {
  vobj::KLSInterfacePtr const o = qbGetArrayElement(a, 0);
  return o ? o->native() : nullptr;
}

}  // namespace platform::probe::host
