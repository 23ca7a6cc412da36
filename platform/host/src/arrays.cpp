#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <vobj/classes.hpp>
#include <vobj/objects.hpp>

#include "state.hpp"

namespace vx::standin {
namespace {

std::size_t elementSize(int classId) {
  switch (classId) {
    case vxDOUBLE_CLASS:
    case vxUINT64_CLASS:
      return 8;
    case vxINT32_CLASS:
      return 4;
    case vxCHAR_CLASS:
      return 2;
    case vxLOGICAL_CLASS:
      return 1;
    default:
      return 0;
  }
}

std::size_t product(std::vector<std::size_t> const& dims) {
  return std::accumulate(dims.begin(), dims.end(), std::size_t{1}, std::multiplies<>());
}

}  // namespace

Extension::~Extension() {
  for (vxArray_tag* c : cells) {
    vxDestroyArray(c);
  }
  for (vxArray_tag* v : values) {
    vxDestroyArray(v);
  }
  vxDestroyArray(underlying);
}

vxArray_tag* newArray(int classId, std::vector<std::size_t> dims, bool zeroed) {
  auto* a = new vxArray_tag(std::move(dims));
  a->classId = classId;
  std::size_t const bytes = elementSize(classId) * product(a->dims);
  if (bytes > 0) {
    std::size_t const words = (bytes + 7) / 8;
    a->storage.reset(zeroed ? new std::uint64_t[words]() : new std::uint64_t[words]);
    a->data = a->storage.get();
  }
  return a;
}

}  // namespace vx::standin

using vx::standin::ext;
using vx::standin::newArray;

namespace {

vx::standin::Extension const* extOf(vxArray_tag const* a) {
  return a != nullptr ? a->ext.get() : nullptr;
}

bool isObjectArray(vxArray_tag const* a) {
  return a != nullptr && a->classId == vxOBJECT_CLASS;
}

// The bodies of vxGetElementCount and qbIsVOBJ, for the host's own calls, which the exported
// functions would not let the compiler inline.
std::size_t elementCount(vxArray_tag const* a) {
  if (a == nullptr) {
    return 0;
  }
  std::vector<std::size_t> const& dims = a->dimensionsIncomplete ? a->ext->opaque : a->dims;
  return std::accumulate(dims.begin(), dims.end(), std::size_t{1}, std::multiplies<>());
}

bool isVobj(vxArray_tag const* a) {
  return isObjectArray(a) && !a->ext->string;
}

}  // namespace

vxArray_tag::vxArray_tag() {
  ++vobj::standin::state().liveArrays;
}

vxArray_tag::vxArray_tag(std::vector<std::size_t> dimensions) : dims(std::move(dimensions)) {
  ++vobj::standin::state().liveArrays;
}

vxArray_tag::~vxArray_tag() {
  ext.reset();
  --vobj::standin::state().liveArrays;
}

int vxArray_tag::_get_class_id_non_trivial() const {
  return classId;
}

void vxArray_tag::_complete_opaque_dimensions() {
  if (dimensionsIncomplete) {
    dims = ext->opaque;
    dimensionsIncomplete = false;
  }
}

std::size_t vxGetElementCount(vxArray_tag const* a) {
  return elementCount(a);
}

int vxClassID(vxArray_tag const* a) {
  if (a == nullptr) {
    return vxUNKNOWN_CLASS;
  }
  return a->classId <= 16 ? a->classId : a->_get_class_id_non_trivial();
}

int vxComplexity(vxArray_tag const*) {
  return vxREAL;
}

bool vxIsEmpty(vxArray_tag const* a) {
  return vxGetElementCount(a) == 0;
}

bool vxIsClass(vxArray_tag const* a, char const* className) {
  if (a == nullptr || className == nullptr) {
    return false;
  }
  return vobj::standin::classOf(a) == className;
}

bool vxIsA(vxArray_tag const* a, char const* kind) {
  auto const* e = extOf(a);
  return e != nullptr && e->string && std::strcmp(kind, "string") == 0;
}

void* vxGetData(vxArray_tag const* a) {
  return a != nullptr ? a->data : nullptr;
}

bool qbIsVOBJ(vxArray_tag const* a) {
  return isVobj(a);
}

bool qbGetVobjUsingUSM() {
  return vobj::standin::state().usm.load();
}

vobj::KLSInterfacePtr qbGetArrayElement(vxArray_tag const* a, std::size_t i) {
  if (!isVobj(a)) {
    return {};
  }
  auto& e = *a->ext;
  // A complete array of handle objects holds one entry per element, so its count needs no
  // read of the dimensions; builtin-based objects are made on request.
  bool const entries = e.underlying == nullptr && !a->dimensionsIncomplete;
  assert(!entries || e.objects.size() == elementCount(a));
  std::size_t const n = entries ? e.objects.size() : elementCount(a);
  if (i >= n) {
    return {};
  }
  if (e.underlying != nullptr) {
    // Builtin-based objects are made on first request, holding their values.
    if (e.objects.size() != n) {
      e.objects.resize(n);
    }
    if (!e.objects[i]) {
      auto* object = new vobj::KLSInterface(e.cls);
      object->setBuiltinValue(static_cast<std::int32_t const*>(e.underlying->data)[i]);
      e.objects[i] = vobj::KLSInterfacePtr(object);
    }
  }
  return i < e.objects.size() ? e.objects[i] : vobj::KLSInterfacePtr();
}

vxArray_tag const* qbGetUnderlyingArray(vxArray_tag const* a) {
  auto const* e = extOf(a);
  return e != nullptr ? e->underlying : nullptr;
}

std::size_t qbGetNumberOfElementsInUnderlyingArray(vxArray_tag const* a) {
  auto const* e = extOf(a);
  if (e != nullptr && e->underlying != nullptr) {
    return vxGetElementCount(e->underlying);
  }
  // Under a text the host counts its characters (or its cells).
  return vxGetElementCount(a);
}

vxArray_tag* qbCreateBuiltinBasedArrayFromUnderlyingArray(vobj::InternedName cls,
                                                          vxArray_tag const* values) {
  std::size_t const n = vxGetElementCount(values);
  vxArray_tag* a = newArray(vxOBJECT_CLASS, {1, n});
  ext(a).cls = cls;
  bool const copied = n > 0 && vxClassID(values) == vxINT32_CLASS;
  vxArray_tag* u = newArray(vxINT32_CLASS, {1, n}, !copied);
  ext(a).underlying = u;
  if (copied) {
    std::memcpy(u->data, values->data, n * 4);
  }
  return a;
}

vxArray_tag* qbConstructObjectWithClient(vobj::InternedName cls, int count, vxArray_tag** args,
                                         vobj::KLSClient const* client) {
  vobj::KLSClass* c = vobj::KLSClass::getClass(cls);
  vobj::KLSMethodInfo* ctor = c->constructor();
  if (ctor == nullptr) {
    throw vobj::HostError(vobj::HostError::Kind::NoSuchMethod, "no constructor of " + cls.str());
  }
  vxArray_tag* object =
      vobj::standin::isBuiltinBased(cls)
          ? [&] {
              vxArray_tag* zero = vxCreateNumericMatrix(1, 1, vxINT32_CLASS, vxREAL);
              vxArray_tag* o = qbCreateBuiltinBasedArrayFromUnderlyingArray(cls, zero);
              vxDestroyArray(zero);
              return o;
            }()
          : [&] {
              vxArray_tag* o = qbCreateVOBJMatrix(1, 1, cls);
              qbSetArrayElement(o, 0, new vobj::KLSInterface(cls));
              return o;
            }();
  std::vector<std::uint64_t> ins(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    ins[static_cast<std::size_t>(i)] = reinterpret_cast<std::uint64_t>(args[i]);
  }
  std::uint64_t out = reinterpret_cast<std::uint64_t>(object);
  int outCount = 1;
  try {
    ctor->invoke(client, &outCount, &out, count, ins.data());
  } catch (...) {
    vxDestroyArray(object);
    throw;
  }
  return object;
}

vxArray_tag* qbCreateVOBJEmpty(vobj::InternedName cls) {
  return qbCreateVOBJMatrix(0, 0, cls);
}

vxArray_tag* qbCreateVOBJMatrix(std::size_t m, std::size_t n, vobj::InternedName cls) {
  vxArray_tag* a = newArray(vxOBJECT_CLASS, {m, n});
  ext(a).cls = cls;
  ext(a).objects.resize(m * n);
  return a;
}

void qbSetArrayElement(vxArray_tag* a, std::size_t i, vobj::KLSInterface* object) {
  if (!isObjectArray(a) || i >= a->ext->objects.size()) {
    throw std::out_of_range("qbSetArrayElement: no element of that index");
  }
  a->ext->objects[i] = vobj::KLSInterfacePtr(object);
}

namespace {

// The class of that name, built from its description when the host has not yet; null when
// the host knows none.
vobj::KLSClass const* hostClass(vobj::InternedName name) {
  if (vobj::KLSClass const* built = vobj::standin::findClass(name)) {
    return built;
  }
  try {
    return vobj::KLSClass::getClass(name);
  } catch (vobj::HostError const&) {
    return nullptr;
  }
}

bool isOf(vobj::KLSInterface const& object, vobj::InternedName cls) {
  if (object.className() == cls) {
    return true;
  }
  vobj::KLSClass const* own = hostClass(object.className());
  return own != nullptr && own->isA(cls);
}

}  // namespace

// The array takes the most specific class its elements share: the first element's own class
// or, nearest first, one of its superclasses. Each element keeps its own class; an array
// whose elements share none keeps the class it has.
void qbSetClassOfHeterogeneousArray(vxArray_tag* a) {
  if (!isObjectArray(a) || a->ext->objects.empty() ||
      std::any_of(a->ext->objects.begin(), a->ext->objects.end(),
                  [](vobj::KLSInterfacePtr const& o) { return !o; })) {
    return;
  }
  auto const& objects = a->ext->objects;
  // The first candidate, the first element's own class, is matched by name alone: elements
  // all of one class need no class looked at.
  std::vector<vobj::InternedName> candidates{objects.front()->className()};
  for (std::size_t next = 0; next < candidates.size(); ++next) {
    vobj::InternedName const cls = candidates[next];
    if (std::all_of(objects.begin() + 1, objects.end(),
                    [&](vobj::KLSInterfacePtr const& o) { return isOf(*o.get(), cls); })) {
      a->ext->cls = cls;
      return;
    }
    if (vobj::KLSClass const* c = hostClass(cls)) {
      for (vobj::KLSClass::Superclass const& super : c->superclasses()) {
        if (std::find(candidates.begin(), candidates.end(), super.name) == candidates.end()) {
          candidates.push_back(super.name);
        }
      }
    }
  }
}

vxArray_tag* vxCreateNumericMatrix(std::size_t m, std::size_t n, int classId, int) {
  return newArray(classId, {m, n});
}

vxArray_tag* vxCreateNumericArray(std::size_t ndim, std::size_t const* dims, int classId, int) {
  std::vector<std::size_t> d(dims, dims + ndim);
  if (d.size() == 1) {
    d.push_back(1);
  }
  return newArray(classId, std::move(d));
}

vxArray_tag* vxCreateNumericScalar(int classId, int) {
  return newArray(classId, {1, 1});
}

vxArray_tag* vxCreateString_UTF16(char16_t const* text) {
  std::u16string const t = text != nullptr ? std::u16string(text) : std::u16string();
  vxArray_tag* a = newArray(vxCHAR_CLASS, {t.empty() ? 0u : 1u, t.size()});
  if (!t.empty()) {
    std::memcpy(a->data, t.data(), t.size() * 2);
  }
  return a;
}

vxArray_tag* vxCreateString(char const* text) {
  std::u16string t;
  for (char const* p = text; p != nullptr && *p != 0; ++p) {
    t.push_back(static_cast<unsigned char>(*p));
  }
  return vxCreateString_UTF16(t.c_str());
}

char16_t* vxArrayToString_UTF16(vxArray_tag const* a) {
  if (vxClassID(a) != vxCHAR_CLASS) {
    return nullptr;
  }
  std::size_t const n = vxGetElementCount(a);
  auto* text = static_cast<char16_t*>(std::calloc(n + 1, sizeof(char16_t)));
  if (text == nullptr) {
    throw std::bad_alloc();
  }
  if (n > 0) {
    std::memcpy(text, a->data, n * 2);
  }
  return text;
}

void vxFreeEx(void* p) {
  std::free(p);
}

vxArray_tag* vxCreateCellMatrix(std::size_t m, std::size_t n) {
  vxArray_tag* a = newArray(vxCELL_CLASS, {m, n});
  ext(a).cells.assign(m * n, nullptr);
  return a;
}

vxArray_tag* vxGetCell(vxArray_tag const* a, std::size_t i) {
  auto const* e = extOf(a);
  return e != nullptr && i < e->cells.size() ? e->cells[i] : nullptr;
}

void vxSetCell(vxArray_tag* a, std::size_t i, vxArray_tag* value) {
  auto& cells = ext(a).cells;
  if (i >= cells.size()) {
    throw std::out_of_range("vxSetCell: no cell of that index");
  }
  vxDestroyArray(cells[i]);
  cells[i] = value;
}

vxArray_tag* vxCreateStructMatrix(std::size_t m, std::size_t n,
                                  std::vector<std::string> const& fields) {
  vxArray_tag* a = newArray(vxSTRUCT_CLASS, {m, n});
  ext(a).fields = fields;
  ext(a).values.assign(m * n * fields.size(), nullptr);
  return a;
}

std::size_t vxGetNumberOfFields(vxArray_tag const* a) {
  auto const* e = extOf(a);
  return e != nullptr ? e->fields.size() : 0;
}

char const* vxGetFieldNameByNumber(vxArray_tag const* a, std::size_t field) {
  auto const* e = extOf(a);
  return e != nullptr && field < e->fields.size() ? e->fields[field].c_str() : nullptr;
}

vxArray_tag* vxGetFieldByNumber(vxArray_tag const* a, std::size_t element, std::size_t field) {
  auto const* e = extOf(a);
  if (e == nullptr || field >= e->fields.size()) {
    return nullptr;
  }
  std::size_t const at = element * e->fields.size() + field;
  return at < e->values.size() ? e->values[at] : nullptr;
}

void vxSetFieldByNumber(vxArray_tag* a, std::size_t element, std::size_t field,
                        vxArray_tag* value) {
  auto& e = ext(a);
  std::size_t const at = element * e.fields.size() + field;
  if (field >= e.fields.size() || at >= e.values.size()) {
    throw std::out_of_range("vxSetFieldByNumber: no such field");
  }
  vxDestroyArray(e.values[at]);
  e.values[at] = value;
}

void vxDestroyArray(vxArray_tag* a) {
  delete a;
}

namespace platform::probe::host {

vxArray_tag* makeStringObject(std::vector<std::u16string> const& texts) {
  vxArray_tag* a = newArray(vxOBJECT_CLASS, {1, texts.size()});
  ext(a).cls = vobj::internal::makeInterned("string");
  ext(a).string = true;
  ext(a).texts = texts;
  return a;
}

void markDimensionsIncomplete(vxArray_tag* a) {
  ext(a).opaque = a->dims;
  a->dims = {0, 0};
  a->dimensionsIncomplete = true;
}

}  // namespace platform::probe::host
