// Fuzzes the library's host entry points: the first byte picks a mode of the table below, the
// rest is decoded into host arrays (and framework values) that the mode hands to the
// enumeration marshalers, the host value conversions, the enumeration host methods, the
// constructors, createInto methods and properties of two classes, or every declared method,
// static method and property of the package's classes.
//
// Oracle, checked after each input: no crash or sanitizer report; the host arrays, host
// objects, bindings and live elements are back to what they were before the input; every
// failure is an error whose key is one the library raises, or a host error; a failed call
// leaves the elements as they were. A broken oracle aborts with a message.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <enumeration_names.hpp>
#include <foundation/core/except/except.hpp>
#include <functional>
#include <matrix/from_veltra.hpp>
#include <memory>
#include <platform/probe/host.hpp>
#include <platform/probe/host_reporter.hpp>
#include <platform/probe/host_session.hpp>
#include <platform/probe/tqk.hpp>
#include <roadnetwork/host/conversions.hpp>
#include <roadnetwork/host/enum_marshaler.hpp>
#include <roadnetwork/meta/enumerations.hpp>
#include <roadnetwork/model.hpp>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/proxy.hpp>
#include <tq/kelv/value.hpp>
#include <tq/kelv/vi/marshaler.hpp>
#include <vector>
#include <vobj/classes.hpp>
#include <vobj/objects.hpp>

namespace {

namespace host = platform::probe::host;
namespace vi = tq::kelv::vi;
namespace rt = roadnetwork::runtime;
namespace rn = driving::roadnetwork;
using matrix::from_veltra;
using vobj::internal::makeInterned;

// The input being run, shown when the oracle breaks.
std::span<std::uint8_t const> current;

[[noreturn]] void broken(std::string const& what) {
  std::fprintf(stderr, "host fuzz oracle: %s\ninput:", what.c_str());
  for (std::uint8_t b : current) {
    std::fprintf(stderr, " %02x", b);
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

// --- The bytes of one input, read front to back; past the end every read gives 0.

class Bytes {
 public:
  Bytes(std::uint8_t const* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // A number below `bound` (bound > 0).
  std::size_t below(std::size_t bound) { return byte() % bound; }
  bool flag() { return (byte() & 1) != 0; }
  template <class T>
  T raw() {
    T value{};
    std::size_t const n = std::min(sizeof value, size_ - std::min(pos_, size_));
    std::memcpy(&value, data_ + pos_, n);
    pos_ += n;
    return value;
  }
  bool empty() const { return pos_ >= size_; }

 private:
  std::uint8_t const* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// --- The host the library meets: one session over the product, the package initialised.

using host_names::kEnumerations;
char const kGeo[] = "driving.roadnetwork.GeoReference";
char const kNetwork[] = "driving.roadnetwork.RoadNetwork";
// Other classes whose objects or empty arrays inputs may hold.
char const* const kOtherClasses[] = {"tq.kelv.Model", "veltra.mixin.Heterogeneous", kGeo, kNetwork,
                                     "double"};

host::HostSession& session() {
  static host::HostSession* const s = [] {
    auto* made = new host::HostSession(ROADNETWORK_PRODUCT);
    if (!made->initialize().ok() || !made->initializePackage("driving.roadnetwork").ok()) {
      broken("the package did not initialise");
    }
    // Errors reach the caller as the host raises them.
    host::reporter().setMode(host::Reporter::Mode::Throw);
    // The literals' host values are made on first request and kept: made here, they are part
    // of the state every input starts from.
    for (char const* name : kEnumerations) {
      for (auto const& literal : vobj::KLSClass::getClass(makeInterned(name))->literals()) {
        (void)literal->getEnumValue();
      }
    }
    return made;
  }();
  return *s;
}

// --- Errors: the keys the library raises; any host error passes too.

bool allowedId(std::string const& id) {
  static std::set<std::string> const keys = {"tqk:messages:CannotCastIncompatibleTypes",
                                             "tqk:messages:InvalidValue",
                                             "tqk:messages:CannotCreateWithoutModel",
                                             "tqk:messages:CannotModifyProxy",
                                             "tqk:messages:CannotCreateCrossModelAssociation",
                                             "tqk:messages:CannotSetReadOnlyProperty",
                                             "VELTRA:class:InvalidHandle"};
  // The operations' own errors ("roadnetwork:exceptions:invalidRoadNodes") pass too, and the
  // host's own but "host:Unknown", a thrown value that is no exception at all.
  return keys.contains(id) || (id.starts_with("host:") && id != "host:Unknown") ||
         id.starts_with("roadnetwork:exceptions:");
}

void checkOutcome(host::Outcome const& outcome, char const* what) {
  if (!outcome.ok() && !allowedId(outcome.error->id)) {
    broken(std::string(what) + " raised " + outcome.error->id + ": " + outcome.error->what);
  }
}

// Runs a direct call of the library as the host's invoke boundary would: true when it
// returned, false when it raised an allowed error.
bool guarded(char const* what, std::function<void()> const& call) {
  try {
    call();
    return true;
  } catch (foundation::core::except::IMsgIDException const& e) {
    if (!allowedId(e.GetID())) {
      broken(std::string(what) + " raised " + e.GetID());
    }
  } catch (vobj::HostError const&) {
  }
  return false;
}

// What the process holds; an input leaves it as it found it.
struct Census {
  std::size_t arrays = host::liveHostArrays();
  std::size_t objects = host::liveHostObjects();
  std::size_t bindings = host::bindings();
  std::size_t elements = platform::probe::liveElements();

  bool operator==(Census const&) const = default;
  std::string text() const {
    return std::to_string(arrays) + " arrays, " + std::to_string(objects) + " objects, " +
           std::to_string(bindings) + " bindings, " + std::to_string(elements) + " elements";
  }
};

// A failed call must leave the elements as they were.
void expectUnchangedOnFailure(bool ok, std::size_t elementsBefore, char const* what) {
  if (!ok && platform::probe::liveElements() != elementsBefore) {
    broken(std::string("a failed ") + what + " changed the elements");
  }
}

// --- Decoding host arrays

// The objects an input may put into arrays: made at the start of its mode, released at its end.
struct Pool {
  std::vector<from_veltra> objects;
  vxArray_tag const* pick(Bytes& in) const {
    return objects.empty() ? nullptr : objects[in.below(objects.size())].get();
  }
};

std::u16string literalOrNoise(Bytes& in) {
  static char16_t const* const words[] = {
      u"Driving", u"Both", u"Tree",    u"LINEAR",  u"NONE",  u"driving", u" Driving",
      u"3",       u"",     u"Bicycle", u"Unknown", u"Solid", u"Backward"};
  if (in.flag()) {
    return words[in.below(std::size(words))];
  }
  std::u16string text(in.below(6), u'a');
  for (char16_t& c : text) {
    c = static_cast<char16_t>(in.byte() | (in.below(4) == 0 ? 0xd800 : 0));
  }
  return text;
}

std::string uuidOrNoise(Bytes& in) {
  static char const hex[] = "0123456789abcdef";
  std::string text = "00000000-0000-0000-0000-000000000000";
  for (char& c : text) {
    if (c != '-') {
      c = hex[in.below(16)];
    }
  }
  switch (in.below(4)) {
    case 0:
      text[in.below(text.size())] = 'z';
      break;
    case 1:
      text.resize(in.below(text.size()));
      break;
    default:
      break;
  }
  return text;
}

template <class T>
vxArray_tag* numbers(Bytes& in, int classId) {
  std::size_t const m = in.below(3);
  std::size_t const n = in.below(4);
  vxArray_tag* a = vxCreateNumericMatrix(m, n, classId, vxREAL);
  auto* out = static_cast<T*>(vxGetData(a));
  for (std::size_t i = 0; i < m * n; ++i) {
    out[i] = in.raw<T>();
  }
  return a;
}

from_veltra decode(Bytes& in, Pool const& pool, int depth = 0);

vxArray_tag* enumObjects(Bytes& in) {
  from_veltra const values(numbers<std::int32_t>(in, vxINT32_CLASS));
  if (vxGetElementCount(values.get()) == 0) {
    return qbCreateVOBJEmpty(makeInterned(kEnumerations[in.below(kEnumerations.size())]));
  }
  // Small values name literals; the rest are values no literal has.
  auto* v = static_cast<std::int32_t*>(vxGetData(values.get()));
  for (std::size_t i = 0; i < vxGetElementCount(values.get()); ++i) {
    if ((v[i] & 0x100) == 0) {
      v[i] &= 0xf;
    }
  }
  return qbCreateBuiltinBasedArrayFromUnderlyingArray(
      makeInterned(kEnumerations[in.below(kEnumerations.size())]), values.get());
}

vxArray_tag* cells(Bytes& in, Pool const& pool, int depth) {
  std::size_t const n = in.below(4);
  vxArray_tag* a = vxCreateCellMatrix(n == 0 ? 0 : 1, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (in.below(4) != 0) {
      vxSetCell(a, i, decode(in, pool, depth + 1).release());
    }
  }
  return a;
}

vxArray_tag* structs(Bytes& in, Pool const& pool, int depth) {
  static char const* const names[] = {
      "LatitudeOrigin", "LongitudeOrigin", "HeightOrigin", "AxesOrientation",
      "GeoReference",   "Roads",           "Uuid",         "NoSuchField"};
  std::size_t const rows = in.below(8) == 0 ? 2 : 1;
  std::vector<std::string> fields;
  for (std::size_t i = in.below(4); i > 0; --i) {
    fields.emplace_back(names[in.below(std::size(names))]);
  }
  vxArray_tag* a = vxCreateStructMatrix(rows, 1, fields);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (in.below(4) != 0) {
        vxSetFieldByNumber(a, r, f, decode(in, pool, depth + 1).release());
      }
    }
  }
  return a;
}

// One host array of any kind: numbers of each class, logicals, text, host strings, cells,
// structs, objects of an enumeration or of another class (the pool's), empty arrays of a
// class, uuid text; sometimes with its dimensions flagged incomplete. Null now and then.
from_veltra decode(Bytes& in, Pool const& pool, int depth) {
  from_veltra a;
  switch (in.below(depth < 2 ? 13 : 9)) {
    case 0:
      return a;
    case 1:
      a.reset(numbers<double>(in, vxDOUBLE_CLASS));
      break;
    case 2:
      a.reset(numbers<std::int32_t>(in, vxINT32_CLASS));
      break;
    case 3:
      a.reset(numbers<std::uint64_t>(in, vxUINT64_CLASS));
      break;
    case 4: {
      a.reset(numbers<std::uint8_t>(in, vxLOGICAL_CLASS));
      auto* b = static_cast<bool*>(vxGetData(a.get()));
      for (std::size_t i = 0; i < vxGetElementCount(a.get()); ++i) {
        b[i] = (reinterpret_cast<std::uint8_t*>(b)[i] & 1) != 0;
      }
      break;
    }
    case 5:
      a.reset(vxCreateString_UTF16(literalOrNoise(in).c_str()));
      break;
    case 6: {
      std::vector<std::u16string> texts(in.below(3));
      for (std::u16string& t : texts) {
        t = literalOrNoise(in);
      }
      a.reset(host::makeStringObject(texts));
      break;
    }
    case 7:
      a.reset(enumObjects(in));
      break;
    case 8:
      a.reset(vxCreateString(uuidOrNoise(in).c_str()));
      break;
    case 9:
      a.reset(cells(in, pool, depth));
      break;
    case 10:
      a.reset(structs(in, pool, depth));
      break;
    case 11:
      a.reset(qbCreateVOBJEmpty(makeInterned(kOtherClasses[in.below(std::size(kOtherClasses))])));
      break;
    default:
      if (vxArray_tag const* object = pool.pick(in)) {
        // A new array over the pool's object: the host hands objects on in arrays of their own.
        a.reset(qbCreateVOBJMatrix(1, 1, makeInterned(vobj::standin::classOf(object))));
        vobj::KLSInterfacePtr const o = qbGetArrayElement(object, 0);
        qbSetArrayElement(a.get(), 0, o.get());
      } else {
        a.reset(qbCreateVOBJEmpty(makeInterned("tq.kelv.Model")));
      }
      break;
  }
  if (a && in.below(8) == 0) {
    host::markDimensionsIncomplete(a.get());
  }
  return a;
}

// --- Enumerations by index

template <class F, class... E>
void withEnumAt(rt::EnumList<E...>, std::size_t index, F&& f) {
  std::size_t i = 0;
  ((i++ == index ? f(E{}) : void()), ...);
}

template <class F>
void withEnum(std::size_t index, F&& f) {
  withEnumAt(rn::Enumerations{}, index % kEnumerations.size(), std::forward<F>(f));
}

tq::kelv::meta::Type typeNamed(char const* name) {
  std::string_view const n(name);
  return tq::kelv::meta::MetaRegistry::getInstance().getType(std::u16string(n.begin(), n.end()));
}

vi::ValueMarshaler* registered(std::size_t index) {
  return vi::MetaMarshalerRegistry::getInstance().getPropertyMarshaler(
      typeNamed(kEnumerations[index]));
}

// A framework value of any type and flags: single, empty, sequence or set payloads, or none.
template <class E>
tq::kelv::Value valueOf(Bytes& in) {
  tq::kelv::Value v;
  switch (in.below(4)) {
    case 0:
      v.meta.type = typeNamed(kEnumerations[in.below(kEnumerations.size())]);
      break;
    case 1:
      v.meta.type = typeNamed("Real");
      break;
    case 2:
      break;
    default:
      v.meta.type = typeNamed(::roadnetwork::host::enumHostName<E>().c_str());
      break;
  }
  v.meta.flags = static_cast<tq::kelv::ValueFlags>(in.below(5));
  switch (in.below(3)) {
    case 0:
      v.data = new unsigned long(in.raw<std::uint32_t>());
      v.deleter = &tq::kelv::Value::genericDeleter<unsigned long>;
      v.cloner = &tq::kelv::Value::genericCloner<unsigned long>;
      v.comparator = &tq::kelv::Value::genericComparator<unsigned long>;
      v.hasher = &tq::kelv::Value::genericHasher<unsigned long>;
      break;
    case 1: {
      std::vector<E> values(in.below(4));
      for (E& e : values) {
        e = static_cast<E>(in.below(12));
      }
      v.data = new std::vector<E>(values);
      v.deleter = &tq::kelv::Value::genericDeleter<std::vector<E>>;
      v.cloner = &tq::kelv::Value::genericCloner<std::vector<E>>;
      v.comparator = &tq::kelv::Value::genericComparator<std::vector<E>>;
      v.hasher = &tq::kelv::Value::genericHasher<std::vector<E>>;
      break;
    }
    default:
      break;
  }
  return v;
}

// A primitive collection of E or of another enumeration: a sequence or a set.
template <class E>
std::unique_ptr<tq::kelv::AbstractPrimitiveCollection> collectionOf(Bytes& in) {
  tq::kelv::ModelElement::CollectionPrivateTag const tag{};
  std::size_t const n = in.below(6);
  switch (in.below(4)) {
    case 0: {
      auto s = std::make_unique<tq::kelv::PrimitiveSequence<E>>(tag, nullptr, nullptr);
      for (std::size_t i = 0; i < n; ++i) {
        s->push_back(static_cast<E>(in.below(12)));
      }
      return s;
    }
    case 1: {
      auto s = std::make_unique<tq::kelv::PrimitiveSet<E>>(tag, nullptr, nullptr);
      tq::kelv::meta::Type const type = typeNamed(::roadnetwork::host::enumHostName<E>().c_str());
      for (std::size_t i = 0; i < n; ++i) {
        s->genericAdd(vi::enum_detail::single<E>(type, static_cast<std::int32_t>(in.below(12))));
      }
      return s;
    }
    case 2: {
      auto s = std::make_unique<tq::kelv::PrimitiveSequence<rn::TaperType>>(tag, nullptr, nullptr);
      for (std::size_t i = 0; i < n; ++i) {
        s->push_back(static_cast<rn::TaperType>(in.below(3)));
      }
      return s;
    }
    default: {
      auto s = std::make_unique<tq::kelv::PrimitiveSet<rn::LaneType>>(tag, nullptr, nullptr);
      tq::kelv::meta::Type const type = typeNamed(kEnumerations[2]);
      for (std::size_t i = 0; i < n; ++i) {
        s->genericAdd(
            vi::enum_detail::single<rn::LaneType>(type, static_cast<std::int32_t>(in.below(12))));
      }
      return s;
    }
  }
}

// Reads the payload of a value a marshaler made, as the framework would.
void readBack(tq::kelv::Value const& v) {
  if (v.extractor != nullptr) {
    (void)v.extractor(v);
  }
  if (v.cloner != nullptr && v.data != nullptr) {
    tq::kelv::Value const copy = v;
    (void)copy;
  }
}

// --- Modes

// One of the marshaler's operations on the registered marshaler of an enumeration, or on a
// marshaler of its own (construction and destruction, a name of its own).
void marshalerMode(Bytes& in, Pool& pool) {
  std::size_t const index = in.below(kEnumerations.size());
  withEnum(index, [&]<class E>(E) {
    std::unique_ptr<vi::ValueMarshaler> own;
    vi::ValueMarshaler* m = registered(index);
    if (m == nullptr) {
      broken(std::string("no marshaler for ") + kEnumerations[index]);
    }
    std::size_t const op = in.below(16);
    if (op < 2) {
      std::string name = op == 0 ? std::string() : kEnumerations[in.below(kEnumerations.size())];
      own = std::make_unique<vi::PolicyBasedEnumValueMarshaler<E>>(m->getType(), name);
      m = own.get();
    }
    from_veltra held = decode(in, pool);
    vxArray_tag* array = held.get();
    guarded("a marshaler operation", [&] {
      switch (op < 2 ? 2 + in.below(14) : op) {
        case 2:
          m->initializeDependencies();
          break;
        case 3:
          vxDestroyArray(m->fromCollection(*collectionOf<E>(in)));
          break;
        case 4: {
          std::vector<tq::kelv::Value> values;
          for (std::size_t i = in.below(4); i > 0; --i) {
            values.push_back(valueOf<E>(in));
          }
          vxDestroyArray(m->fromValueVector(values));
          break;
        }
        case 5:
          vxDestroyArray(m->enumScalarToHost(valueOf<E>(in)));
          break;
        case 6:
          vxDestroyArray(m->toVxArray(valueOf<E>(in)));
          break;
        case 7: {
          vxArray_tag* made = m->enumScalarToHost(valueOf<E>(in));
          m->destroyVxArray(nullptr, made);
          break;
        }
        case 8:
          readBack(m->toValue(array));
          break;
        case 9:
          readBack(m->fromVxArray(array));
          break;
        case 10:
          for (tq::kelv::Value const& v : m->toValueVector(array)) {
            readBack(v);
          }
          break;
        case 11:
          readBack(m->toUnmanagedSequenceValue(array));
          break;
        case 12:
          readBack(m->toUnmanagedSetValue(array));
          break;
        case 13:
          if (m->getMarshaledClassName() == nullptr) {
            broken("a marshaler without class name");
          }
          break;
        case 14:
          (void)m->isCorrectType(array);
          break;
        default:
          if (m->getType().impl() != typeNamed(kEnumerations[index]).impl()) {
            broken("a marshaler of another type");
          }
          break;
      }
    });
  });
}

// The host value conversions of the inputs: each converter given an array of the form the
// host converts to before the call, the element and enumeration inputs given any array, and
// the host's conversion of text to an enumeration class.
void conversionMode(Bytes& in, Pool& pool) {
  from_veltra held = decode(in, pool);
  vxArray_tag* const array = held.get();
  std::uint64_t const word = vi::wordOf(array);
  int const id = array != nullptr ? vxClassID(array) : vxUNKNOWN_CLASS;
  bool const text = id == vxCHAR_CLASS || (array != nullptr && vxIsA(array, "string"));
  guarded("an input conversion", [&] {
    switch (in.below(8)) {
      case 0:
        if (id == vxDOUBLE_CLASS) {
          (void)vi::spec::DoubleVector::in(word);
        }
        break;
      case 1:
        if (id == vxUINT64_CLASS) {
          (void)vi::spec::UInt64Vector::in(word);
        }
        break;
      case 2:
        if (text) {
          (void)vi::spec::String::in(word);
        }
        break;
      case 3:
        if (text || id == vxCELL_CLASS) {
          (void)vi::spec::StringVector::in(word);
        }
        break;
      case 4:
        (void)vi::spec::Element<rn::GeoReference>::in(word);
        (void)vi::spec::Element<rn::RoadNetwork>::in(word);
        break;
      case 5:
        withEnum(in.byte(), [&]<class E>(E) { (void)vi::spec::Enumeration<E>::in(word); });
        break;
      default: {
        static char const* const suffixes[] = {"", " property", " scalar"};
        std::string const target = std::string(kEnumerations[in.below(kEnumerations.size())]) +
                                   suffixes[in.below(std::size(suffixes))];
        if (vobj::KLSTypeConversion* c =
                vobj::KLSTypeRepository::getConversion(makeInterned("any"), makeInterned(target))) {
          vxDestroyArray(c->convert(array));
        }
        break;
      }
    }
  });
}

// The enumeration host methods: through the host's dispatcher, and invoked straight with any
// first input, each with and without an output array; the constructor and the literals.
void enumMethodMode(Bytes& in, Pool& pool) {
  static char const* const methods[] = {"getValue", "getLiteral", "getPublicIdentifier"};
  char const* const cls = kEnumerations[in.below(kEnumerations.size())];
  from_veltra held = decode(in, pool);
  bool const withOutputs = in.flag();
  switch (in.below(4)) {
    case 0:
      checkOutcome(session().call(methods[in.below(3)], {held.get()}, withOutputs),
                   "an enumeration method");
      break;
    case 1: {
      vobj::KLSClass* c = vobj::KLSClass::getClass(makeInterned(cls));
      char const* const name = methods[in.below(3)];
      for (auto const& m : c->methods()) {
        if (std::strcmp(m->getName(), name) != 0) {
          continue;
        }
        std::uint64_t ins[1] = {vi::wordOf(held.get())};
        std::uint64_t outs[1] = {0};
        int count = in.below(3) == 0 ? 2 : 0;
        guarded("an enumeration invoker",
                [&] { m->invoke(nullptr, &count, withOutputs ? outs : nullptr, 1, ins); });
        if (count == 0) {
          broken(std::string(name) + " left the output count 0");
        }
        if (withOutputs && std::strcmp(name, "getValue") != 0) {
          vxDestroyArray(vi::arrayOf(outs[0]));
        }
      }
      break;
    }
    case 2: {
      host::Outcome const made = session().construct(cls, {held.get()});
      checkOutcome(made, "an enumeration constructor");
      break;
    }
    default: {
      vobj::KLSClass* c = vobj::KLSClass::getClass(makeInterned(cls));
      if (!c->literals().empty()) {
        (void)c->literals()[in.below(c->literals().size())]->getEnumValue();
      }
      break;
    }
  }
}

vobj::KLSInterfacePtr objectOf(vxArray_tag const* a) {
  return qbGetArrayElement(a, 0);
}

// An output of handle objects, any number of them: a handle the program releases once.
bool isHandle(vxArray_tag const* a) {
  return qbIsVOBJ(a) && qbGetUnderlyingArray(a) == nullptr;
}

// The element bound to an object of one of the package's classes; null for other objects
// (collections, models).
tq::kelv::ModelElement::Impl* elementOfObject(vxArray_tag const* a) {
  std::string const cls = vobj::standin::classOf(a);
  if (cls != kGeo && cls != kNetwork) {
    return nullptr;
  }
  return static_cast<tq::kelv::ModelElement::Impl*>(
      static_cast<tq::kelv::ElementImpl*>(const_cast<void*>(host::elementOf(a))));
}

// Calls through the host that may change the model; a failure must change no element.
host::Outcome hostCall(char const* what, std::function<host::Outcome()> const& call) {
  std::size_t const before = platform::probe::liveElements();
  host::Outcome outcome = call();
  checkOutcome(outcome, what);
  expectUnchangedOnFailure(outcome.ok(), before, what);
  return outcome;
}

// The constructor's and createInto's optional inputs (initial values and uuid in any order,
// wrong kinds, too many), property reads and writes, methods, and releases.
void constructMode(Bytes& in, Pool& pool) {
  char const* const cls = in.flag() ? kGeo : kNetwork;
  std::vector<from_veltra> arguments;
  std::vector<vxArray_tag const*> inputs;
  switch (in.below(4)) {
    case 0:
      break;
    case 1:
      inputs.push_back(nullptr);
      break;
    default:
      inputs.push_back(pool.objects.front().get());
      break;
  }
  for (std::size_t i = in.below(4); i > 0; --i) {
    arguments.push_back(decode(in, pool));
    inputs.push_back(arguments.back().get());
  }
  // The objects the host received; it releases each at the end.
  std::vector<from_veltra> made_objects;
  auto keep = [&](host::Outcome outcome) {
    for (from_veltra& out : outcome.outs) {
      if (out && isHandle(out.get())) {
        made_objects.push_back(std::move(out));
      }
    }
  };
  keep(hostCall("a constructor", [&] { return session().construct(cls, inputs); }));
  if (!made_objects.empty()) {
    pool.objects.emplace_back(qbCreateVOBJMatrix(1, 1, makeInterned(cls)));
    qbSetArrayElement(pool.objects.back().get(), 0, objectOf(made_objects.back().get()).get());
  }
  for (std::size_t steps = in.below(6); steps > 0 && !made_objects.empty(); --steps) {
    vxArray_tag const* object = made_objects[in.below(made_objects.size())].get();
    std::vector<from_veltra> more;
    std::vector<vxArray_tag const*> args{in.below(8) == 0 ? pool.pick(in) : object};
    for (std::size_t i = in.below(4); i > 0; --i) {
      more.push_back(decode(in, pool));
      args.push_back(more.back().get());
    }
    static char const* const properties[] = {"LatitudeOrigin", "GeoReference", "AxesOrientation",
                                             "Roads", "Nodes"};
    static char const* const methods[] = {
        "createIntoGeoReference", "setOrigin", "successors", "addRoad", "getDigraph",
        "StaticMetaClass"};
    switch (in.below(5)) {
      case 0:
        keep(hostCall("a property read", [&] {
          return session().getProperty(args.front(), properties[in.below(std::size(properties))]);
        }));
        break;
      case 1:
        hostCall("a property write", [&] {
          return session().setProperty(args.front(), properties[in.below(std::size(properties))],
                                       args.size() > 1 ? args[1] : nullptr);
        });
        break;
      case 2:
        keep(hostCall("a method", [&] {
          return session().call(methods[in.below(std::size(methods))], args, in.flag());
        }));
        break;
      case 3:
        // The element dies; its object stays with the host.
        if (tq::kelv::ModelElement::Impl* e = elementOfObject(object)) {
          if (e->isValid() && in.below(4) == 0) {
            e->destroy();
          }
        }
        break;
      default:
        break;
    }
  }
  for (from_veltra const& object : made_objects) {
    checkOutcome(session().release(object.get()), "a release");
  }
}

// What each handle class of the package declares, in the package's order.
struct Declared {
  std::string cls;
  std::vector<std::string> properties;
  std::vector<host::MethodDecl> methods;
};

std::vector<Declared> const& declaredClasses() {
  static std::vector<Declared> const all = [] {
    std::vector<Declared> out;
    vobj::KLSPackage* p = vobj::KLSPackage::getPackage(makeInterned("driving.roadnetwork"));
    for (auto const& entry : p->classes()) {
      if (entry.info->isEnumeration()) {
        continue;
      }
      host::ClassDecl const d = session().classDecl(entry.info->getFullName());
      Declared c{entry.info->getFullName(), {}, d.methods};
      for (host::PropertyDecl const& prop : d.properties) {
        c.properties.push_back(prop.name);
      }
      out.push_back(std::move(c));
    }
    return out;
  }();
  return all;
}

// The element bound to an object of any of the package's handle classes; null for others.
tq::kelv::ModelElement::Impl* packageElementOf(vxArray_tag const* a) {
  std::string const cls = vobj::standin::classOf(a);
  bool const ours = std::any_of(declaredClasses().begin(), declaredClasses().end(),
                                [&](Declared const& d) { return d.cls == cls; });
  return ours ? static_cast<tq::kelv::ModelElement::Impl*>(
                    static_cast<tq::kelv::ElementImpl*>(const_cast<void*>(host::elementOf(a))))
              : nullptr;
}

// Every declared method, static method and property of the package's classes through the
// host's dispatcher, on live, destroyed and proxy objects and on objects of other classes,
// with drawn arguments.
void everyClassMode(Bytes& in, Pool& pool) {
  std::vector<Declared> const& all = declaredClasses();
  std::vector<from_veltra> made;
  auto keep = [&](host::Outcome outcome) {
    for (from_veltra& out : outcome.outs) {
      if (out && isHandle(out.get())) {
        made.push_back(std::move(out));
      }
    }
  };
  for (std::size_t n = 1 + in.below(3); n > 0; --n) {
    std::string const& cls = all[in.below(all.size())].cls;
    keep(hostCall("a constructor",
                  [&] { return session().construct(cls, {pool.objects.front().get()}); }));
  }
  for (from_veltra const& object : made) {
    pool.objects.emplace_back(
        qbCreateVOBJMatrix(1, 1, makeInterned(vobj::standin::classOf(object.get()))));
    qbSetArrayElement(pool.objects.back().get(), 0, objectOf(object.get()).get());
  }
  for (std::size_t steps = in.below(8); steps > 0; --steps) {
    Declared const& c = all[in.below(all.size())];
    vxArray_tag const* object =
        made.empty() || in.below(8) == 0 ? pool.pick(in) : made[in.below(made.size())].get();
    std::vector<from_veltra> more;
    auto drawn = [&](std::size_t count) {
      std::vector<vxArray_tag const*> args;
      for (std::size_t i = 0; i < count; ++i) {
        more.push_back(decode(in, pool));
        args.push_back(more.back().get());
      }
      return args;
    };
    switch (in.below(6)) {
      case 0:
        if (!c.properties.empty()) {
          keep(hostCall("a property read", [&] {
            return session().getProperty(object, c.properties[in.below(c.properties.size())]);
          }));
        }
        break;
      case 1:
        if (!c.properties.empty()) {
          std::string const& name = c.properties[in.below(c.properties.size())];
          std::vector<vxArray_tag const*> const value = drawn(1);
          hostCall("a property write",
                   [&] { return session().setProperty(object, name, value.front()); });
        }
        break;
      case 2:
      case 3: {
        host::MethodDecl const& m = c.methods[in.below(c.methods.size())];
        // The declared inputs, now and then one fewer or one more.
        std::size_t count = m.inputs.size();
        std::size_t const shift = in.below(6);
        count = shift == 0 && count > 0 ? count - 1 : shift == 1 ? count + 1 : count;
        std::vector<vxArray_tag const*> args = drawn(count);
        if (!args.empty() && in.below(4) != 0) {
          args.front() = m.isStatic && in.flag() ? pool.objects.front().get() : object;
        }
        bool const outputs = in.flag();
        keep(hostCall("a method", [&] {
          return m.isStatic ? session().callStatic(c.cls, m.name, args, outputs)
                            : session().call(m.name, args, outputs);
        }));
        break;
      }
      case 4:
        // The element dies; its object stays with the host.
        if (tq::kelv::ModelElement::Impl* e = packageElementOf(object);
            e != nullptr && e->isValid()) {
          e->destroy();
        }
        break;
      default:
        if (tq::kelv::ModelElement::Impl* e = packageElementOf(object);
            e != nullptr && e->isValid() && !e->isProxy()) {
          e->convertToProxy(tq::kelv::ProxyId{tq::kelv::ElementId{u"", u"elsewhere"}, {}});
        }
        break;
    }
  }
  for (from_veltra const& object : made) {
    checkOutcome(session().release(object.get()), "a release");
  }
}

// The first byte of an input picks its mode; a mode reads the rest of the input and works
// with the pool's objects (the input's model first), which it may add to.
struct Mode {
  char const* name;
  void (*run)(Bytes&, Pool&);
};
constexpr Mode kModes[] = {
    {"marshalers", &marshalerMode},           {"conversions", &conversionMode},
    {"enumeration methods", &enumMethodMode}, {"constructors", &constructMode},
    {"every class", &everyClassMode},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  host::HostSession& host = session();
  current = std::span<std::uint8_t const>(data, size);
  Bytes in(data, size);
  Mode const& mode = kModes[in.below(std::size(kModes))];
  Census const before;
  {
    Pool pool;
    host::Outcome model = host.construct("tq.kelv.Model", {});
    if (!model.ok()) {
      broken("no model: " + model.errorId());
    }
    pool.objects.push_back(std::move(model.outs.front()));
    mode.run(in, pool);
    host::reporter().clear();
    // The model goes back to the host, and its elements with it.
    checkOutcome(host.release(pool.objects.front().get()), "the model's release");
  }
  Census const after;
  if (!(after == before)) {
    broken(std::string(mode.name) + ": before " + before.text() + ", after " + after.text());
  }
  return 0;
}
