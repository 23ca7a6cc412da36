// Lane and marking calls through the package's host classes beside the same native calls,
// with prepared slots: createLane and createMarking of n elements into a fresh model (host
// objects and handles kept), setLeftMarkingID on a LaneDriving object (found under its
// superclass's name) and on a LaneBase object, setColor of three values on a LaneDriving,
// setPosition of 10^3 points on a MarkingSolid, and the reads of MarkingSolid.Type (which
// looks its host class up every time) and RoadNetwork.AxesOrientation. The handle of each
// native call is copied from a vector, as the host's object is taken from its array.
#include <benchmark/benchmark.h>

#include <boost/uuid/nil_generator.hpp>
#include <cstdint>
#include <matrix/from_veltra.hpp>
#include <platform/probe/host_session.hpp>
#include <roadnetwork/host/wrapper.hpp>
#include <roadnetwork/model.hpp>
#include <string>
#include <vector>
#include <vobj/classes.hpp>

namespace {

namespace rn = driving::roadnetwork;
namespace vi = tq::kelv::vi;
namespace host = platform::probe::host;
using matrix::from_veltra;
using vobj::internal::makeInterned;

// One session serves the whole program: the lambda runs on the first call and starts the host
// before it loads the package. The session is not deleted, so it still exists when the static
// Bound objects release their arrays at exit.
host::HostSession& session() {
  static host::HostSession* const s = [] {
    auto* made = new host::HostSession(ROADNETWORK_PRODUCT);
    made->initialize();
    made->initializePackage("driving.roadnetwork");
    return made;
  }();
  return *s;
}

// The call to session() is made for its effect alone, since the package has to be loaded before
// one of its classes is looked up. The package prefix is added here, so callers pass the bare
// class name.
vobj::KLSClass* classOf(char const* name) {
  session();
  return vobj::KLSClass::getClass(makeInterned(std::string("driving.roadnetwork.") + name));
}

// Walks the class's method list and returns the first entry of that name, or nullptr if there is
// none. Callers invoke the result directly, so the class passed has to be one whose list holds the
// method.
vobj::KLSMethodInfo* methodOf(char const* cls, char const* name) {
  for (auto const& m : classOf(cls)->methods()) {
    if (std::string(m->getName()) == name) {
      return m.get();
    }
  }
  return nullptr;
}

// Builds an enumeration value from its number: a 1-by-1 int32 array holds the code, and the
// class's self type turns that array into an object.
from_veltra enumObject(char const* cls, std::int32_t value) {
  from_veltra const underlying(vxCreateNumericMatrix(1, 1, vxINT32_CLASS, vxREAL));
  *static_cast<std::int32_t*>(vxGetData(underlying.get())) = value;
  return from_veltra(
      qbCreateBuiltinBasedArrayFromUnderlyingArray(classOf(cls)->getSelfType(), underlying.get()));
}

// A host model object and its framework model.
struct HostModel {
  // The object has to be stored before the handle is made, because the handle is taken from the
  // element inside it. Both then refer to one model, whichever side creates elements in it.
  HostModel() {
    host::Outcome made = session().construct("tq.kelv.Model", {});
    object = std::move(made.outs.front());
    // The step down to Model::Impl is an unchecked cast; it holds because the object was
    // constructed as tq.kelv.Model just above.
    model = tq::kelv::Model(static_cast<tq::kelv::Model::Impl*>(
        static_cast<tq::kelv::ElementImpl*>(const_cast<void*>(host::elementOf(object.get())))));
  }
  from_veltra object;
  tq::kelv::Model model;
};

// --- Creation by type: n elements into a fresh model per run, all kept until the run ends.

// The factory's native call, its result kept in a vector.
template <class Root, class Code, Root (*Create)(tq::kelv::Model const&, Code const&), Code C>
void nativeCreate(benchmark::State& state) {
  std::size_t const n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    HostModel fresh;
    std::vector<Root> kept;
    // Room for n handles is set aside while the clock is stopped, so the timed loop does not pay
    // for the vector growing.
    kept.reserve(n);
    state.ResumeTiming();
    for (std::size_t i = 0; i < n; ++i) {
      kept.push_back(Create(fresh.model, C));
    }
    state.PauseTiming();
    kept.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void nativeCreateLane(benchmark::State& state) {
  nativeCreate<rn::LaneBase, rn::LaneType, &rn::LaneFactory::createLane, rn::LaneType::Driving>(
      state);
}

void nativeCreateMarking(benchmark::State& state) {
  nativeCreate<rn::MarkingBase, rn::MarkingType, &rn::MarkingFactory::createMarking,
               rn::MarkingType::DashedSolid>(state);
}

// The host objects are released (binding and its reference) outside the timing.
void hostCreate(benchmark::State& state, char const* factory, char const* method,
                char const* enumeration, std::int32_t code) {
  std::size_t const n = static_cast<std::size_t>(state.range(0));
  // The method and the enumeration value are prepared once, so the timed loop holds the invocation
  // and the keeping of its result, not the look-up by name.
  vobj::KLSMethodInfo* create = methodOf(factory, method);
  from_veltra const type = enumObject(enumeration, code);
  for (auto _ : state) {
    state.PauseTiming();
    HostModel fresh;
    std::vector<from_veltra> kept;
    kept.reserve(n);
    // The slots are filled again for each run because the model is new each time. They hold plain
    // words and own nothing, so the model object and the type have to outlive the calls.
    std::uint64_t ins[2] = {vi::wordOf(fresh.object.get()), vi::wordOf(type.get())};
    state.ResumeTiming();
    for (std::size_t i = 0; i < n; ++i) {
      std::uint64_t outs[1] = {0};
      int count = 0;
      create->invoke(nullptr, &count, outs, 2, ins);
      kept.emplace_back(vi::arrayOf(outs[0]));
    }
    state.PauseTiming();
    for (from_veltra const& object : kept) {
      // Release has to come before the clear below, since it works on arrays that the holders in
      // the vector still own.
      session().release(object.get());
    }
    kept.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void hostCreateLane(benchmark::State& state) {
  // The code is a plain number here, while nativeCreateLane names its type in C++, so the compiler
  // cannot tell when the two differ. Change them together to keep the pair comparable; the same
  // goes for the markings.
  hostCreate(state, "LaneFactory", "createLane", "LaneType", 3);
}

void hostCreateMarking(benchmark::State& state) {
  hostCreate(state, "MarkingFactory", "createMarking", "MarkingType", 9);
}

BENCHMARK(nativeCreateLane)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(hostCreateLane)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(nativeCreateMarking)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(hostCreateMarking)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// --- Calls on 10^3 bound objects of one class.

template <class X>
struct Bound {
  // Position i of the three vectors belongs to one and the same element, as the native handle, the
  // host array and the interface inside that array. The benchmarks index them on that footing.
  explicit Bound(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      X const x = X::create(world.model, boost::uuids::nil_uuid());
      elements.push_back(x);
      objects.emplace_back(vi::arrayOf(vi::spec::Element<X>::out(x)));
      interfaces.push_back(qbGetArrayElement(objects.back().get(), 0).get());
    }
  }
  // The body runs before any member is destroyed, so the arrays are still there to be released.
  // The world is declared first and therefore goes last, after the handles and arrays of its
  // elements.
  ~Bound() {
    for (from_veltra const& object : objects) {
      session().release(object.get());
    }
  }
  HostModel world;
  std::vector<X> elements;
  std::vector<from_veltra> objects;
  std::vector<vobj::KLSInterface*> interfaces;
};

template <class X>
Bound<X>& bound() {
  // There is one set of 1000 per class, built on the first call and shared by the native and host
  // benchmarks of that class, so values set by one benchmark are still there in the next.
  static Bound<X> b(1000);
  return b;
}

template <class X>
void nativeSetLeftMarkingID(benchmark::State& state) {
  Bound<X>& b = bound<X>();
  std::size_t i = 0;
  for (auto _ : state) {
    rn::LaneBase const lane = b.elements[i++ % b.elements.size()];
    // The index was already raised on the line above, so identifiers start at 1: element 0 gets 1,
    // element 999 gets 1000, and the next call wraps to element 0 with 1001.
    lane->setLeftMarkingID(i);
  }
}

template <class X>
void hostSetLeftMarkingID(benchmark::State& state) {
  Bound<X>& b = bound<X>();
  vobj::KLSMethodInfo* method = methodOf("LaneBase", "setLeftMarkingID");
  std::uint64_t ins[2] = {0, 7};
  int count = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    ins[0] = vi::wordOf(b.objects[i++ % b.objects.size()].get());
    ins[1] = i;
    method->invoke(nullptr, &count, nullptr, 2, ins);
  }
}

BENCHMARK(nativeSetLeftMarkingID<rn::LaneDriving>);
BENCHMARK(hostSetLeftMarkingID<rn::LaneDriving>);
// The class argument chooses only the objects; the method is found on LaneBase in both host rows,
// so they differ in the class of the object alone.
BENCHMARK(hostSetLeftMarkingID<rn::LaneBase>);

void nativeSetColor(benchmark::State& state) {
  Bound<rn::LaneDriving>& b = bound<rn::LaneDriving>();
  std::vector<double> const color{0.1, 0.2, 0.3};
  std::size_t i = 0;
  for (auto _ : state) {
    rn::LaneDriving const lane = b.elements[i++ % b.elements.size()];
    lane->setColor(color);
  }
}

void hostSetColor(benchmark::State& state) {
  Bound<rn::LaneDriving>& b = bound<rn::LaneDriving>();
  vobj::KLSMethodInfo* method = methodOf("LaneKnown", "setColor");
  // The colour array is made once and reused, so building it stays out of the timing. The slot
  // below only borrows it.
  from_veltra const color(vi::arrayOf(vi::spec::DoubleVector::out({0.1, 0.2, 0.3})));
  std::uint64_t ins[2] = {0, vi::wordOf(color.get())};
  int count = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    ins[0] = vi::wordOf(b.objects[i++ % b.objects.size()].get());
    method->invoke(nullptr, &count, nullptr, 2, ins);
  }
}

BENCHMARK(nativeSetColor);
BENCHMARK(hostSetColor);

std::vector<double> points(double offset) {
  std::vector<double> values(1000);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // With offset 2 the values run from 2 to 1001. Used with offsets 0, 1 and 2 for x, y and z,
    // index 5 is the point (5, 6, 7).
    values[i] = offset + static_cast<double>(i);
  }
  return values;
}

void nativeSetPosition(benchmark::State& state) {
  Bound<rn::MarkingSolid>& b = bound<rn::MarkingSolid>();
  std::vector<double> const x = points(0), y = points(1), z = points(2);
  std::size_t i = 0;
  for (auto _ : state) {
    rn::MarkingSolid const marking = b.elements[i++ % b.elements.size()];
    marking->setPosition(x, y, z);
  }
  // Items are points, not calls: each call sets 1000 of them.
  state.SetItemsProcessed(state.iterations() * 1000);
}

void hostSetPosition(benchmark::State& state) {
  Bound<rn::MarkingSolid>& b = bound<rn::MarkingSolid>();
  vobj::KLSMethodInfo* method = methodOf("MarkingLinear", "setPosition");
  from_veltra const x(vi::arrayOf(vi::spec::DoubleVector::out(points(0))));
  from_veltra const y(vi::arrayOf(vi::spec::DoubleVector::out(points(1))));
  from_veltra const z(vi::arrayOf(vi::spec::DoubleVector::out(points(2))));
  std::uint64_t ins[4] = {0, vi::wordOf(x.get()), vi::wordOf(y.get()), vi::wordOf(z.get())};
  int count = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    ins[0] = vi::wordOf(b.objects[i++ % b.objects.size()].get());
    method->invoke(nullptr, &count, nullptr, 4, ins);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

BENCHMARK(nativeSetPosition);
BENCHMARK(hostSetPosition);

// --- Enumeration reads: a new host value per read, destroyed by the host.

template <class X>
void hostRead(benchmark::State& state, char const* cls, char const* property) {
  Bound<X>& b = bound<X>();
  vobj::KLSPropInfo* p = classOf(cls)->findProperty(property);
  std::size_t i = 0;
  for (auto _ : state) {
    // The holder owns the value made by this read and destroys it at the end of the iteration, so
    // the timing covers both making and dropping it.
    from_veltra const value(vi::arrayOf(p->get(b.interfaces[i++ % b.interfaces.size()])));
    benchmark::DoNotOptimize(value.get());
  }
}

void hostReadMarkingType(benchmark::State& state) {
  hostRead<rn::MarkingSolid>(state, "MarkingSolid", "Type");
}

void hostReadAxesOrientation(benchmark::State& state) {
  // Here the shared set is 1000 RoadNetwork elements in one model, read in turn.
  hostRead<rn::RoadNetwork>(state, "RoadNetwork", "AxesOrientation");
}

BENCHMARK(hostReadMarkingType);
BENCHMARK(hostReadAxesOrientation);

}  // namespace
