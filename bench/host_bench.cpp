// Host calls through the class wrapper frame beside the same native calls, with prepared
// slots: a property read (GeoReference.LatitudeOrigin against getLatitudeOrigin), a method
// invoke (setOrigin, three "double scalar" inputs) and the look-up of the bound element alone,
// among 10^3 or 10^5 bound objects; the "double vector" and "uint64 vector" conversions
// against a native copy of the std::vector; fromCollection of a sequence of LaneType against
// copying it, and toUnmanagedSequenceValue back; a string vector from cells against copying
// the texts; an element-vector result of n roads, with new bindings and again, against
// copying the n handles. The handle of each call is copied from a vector, as the host's object
// is taken from its array. Counter "allocs": allocations per item.
#include <benchmark/benchmark.h>

#include <boost/uuid/nil_generator.hpp>
#include <cstdint>
#include <platform/probe/host_session.hpp>
#include <roadnetwork/host/conversions.hpp>
#include <roadnetwork/model.hpp>
#include <string>
#include <tq/kelv/meta/registry.hpp>
#include <tq/kelv/vi/marshaler.hpp>
#include <vector>

#include "counting_new.hpp"
#include "per_size.hpp"

namespace {

namespace rn = driving::roadnetwork;
namespace vi = tq::kelv::vi;
using matrix::from_veltra;
using vobj::internal::makeInterned;

// The host with the package initialised, for the program's lifetime.
void hostReady() {
  static platform::probe::host::HostSession* const session = [] {
    auto* s = new platform::probe::host::HostSession(ROADNETWORK_PRODUCT);
    s->initialize();
    s->initializePackage("driving.roadnetwork");
    return s;
  }();
  (void)session;
}

// n GeoReference elements, each bound to a host object.
struct Bound {
  explicit Bound(std::size_t n) : model(tq::kelv::Model::create(u"host bench")) {
    hostReady();
    for (std::size_t i = 0; i < n; ++i) {
      rn::GeoReference const g = rn::GeoReference::create(model, boost::uuids::nil_uuid());
      g->setOrigin(1, 2, 3);
      elements.push_back(g);
      objects.emplace_back(vi::arrayOf(vi::spec::Element<rn::GeoReference>::out(g)));
      interfaces.push_back(qbGetArrayElement(objects.back().get(), 0).get());
    }
    vobj::KLSClass* cls =
        vobj::KLSClass::getClass(makeInterned("driving.roadnetwork.GeoReference"));
    latitude = cls->findProperty("LatitudeOrigin");
    for (auto const& m : cls->methods()) {
      if (std::string(m->getName()) == "setOrigin") {
        setOrigin = m.get();
      }
    }
  }
  tq::kelv::Model model;
  std::vector<rn::GeoReference> elements;
  std::vector<from_veltra> objects;
  std::vector<vobj::KLSInterface*> interfaces;
  vobj::KLSPropInfo* latitude = nullptr;
  vobj::KLSMethodInfo* setOrigin = nullptr;
};

void nativeGet(benchmark::State& state) {
  Bound& b = bench::perSize<Bound>(state);
  std::size_t i = 0;
  for (auto _ : state) {
    rn::GeoReference const g = b.elements[i++ % b.elements.size()];
    benchmark::DoNotOptimize(g->getLatitudeOrigin());
  }
}

void hostGet(benchmark::State& state) {
  Bound& b = bench::perSize<Bound>(state);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.latitude->get(b.interfaces[i++ % b.interfaces.size()]));
  }
}

void lookupBoundElement(benchmark::State& state) {
  Bound& b = bench::perSize<Bound>(state);
  vobj::InternedName const token = vi::hostToken<rn::GeoReference>();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.interfaces[i++ % b.interfaces.size()]->lookupBoundElement(token));
  }
}

void nativeSetOrigin(benchmark::State& state) {
  Bound& b = bench::perSize<Bound>(state);
  std::size_t i = 0;
  for (auto _ : state) {
    rn::GeoReference const g = b.elements[i++ % b.elements.size()];
    g->setOrigin(10, 20, 30);
  }
}

void hostSetOrigin(benchmark::State& state) {
  Bound& b = bench::perSize<Bound>(state);
  std::uint64_t ins[4] = {0, vi::spec::DoubleScalar::out(10), vi::spec::DoubleScalar::out(20),
                          vi::spec::DoubleScalar::out(30)};
  int count = 0;
  std::size_t i = 0;
  bench::Allocations allocations;
  allocations.start();
  for (auto _ : state) {
    ins[0] = vi::wordOf(b.objects[i++ % b.objects.size()].get());
    b.setOrigin->invoke(nullptr, &count, nullptr, 4, ins);
  }
  allocations.stop();
  allocations.report(state, 1);
}

BENCHMARK(nativeGet)->Arg(1000)->Arg(100000);
BENCHMARK(hostGet)->Arg(1000)->Arg(100000);
BENCHMARK(lookupBoundElement)->Arg(1000)->Arg(100000);
BENCHMARK(nativeSetOrigin)->Arg(1000)->Arg(100000);
BENCHMARK(hostSetOrigin)->Arg(1000)->Arg(100000);

// --- Number vectors

template <class T>
void nativeCopy(benchmark::State& state) {
  std::vector<T> const values(static_cast<std::size_t>(state.range(0)), T(3));
  for (auto _ : state) {
    std::vector<T> copy(values);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class S>
void vectorIn(benchmark::State& state) {
  std::vector<typename S::type::value_type> const values(static_cast<std::size_t>(state.range(0)));
  from_veltra const array(vi::arrayOf(S::out(values)));
  bench::Allocations allocations;
  allocations.start();
  for (auto _ : state) {
    typename S::type const read = S::in(vi::wordOf(array.get()));
    benchmark::DoNotOptimize(read.data());
  }
  allocations.stop();
  allocations.report(state, state.range(0));
}

template <class S>
void vectorOut(benchmark::State& state) {
  std::vector<typename S::type::value_type> const values(static_cast<std::size_t>(state.range(0)));
  bench::Allocations allocations;
  allocations.start();
  for (auto _ : state) {
    from_veltra const array(vi::arrayOf(S::out(values)));
    benchmark::DoNotOptimize(array.get());
  }
  allocations.stop();
  allocations.report(state, state.range(0));
}

BENCHMARK(nativeCopy<double>)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(vectorIn<vi::spec::DoubleVector>)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(vectorOut<vi::spec::DoubleVector>)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(nativeCopy<unsigned long>)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(vectorIn<vi::spec::UInt64Vector>)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(vectorOut<vi::spec::UInt64Vector>)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

// --- Enumeration collections: fromCollection of a primitive sequence of LaneType beside
// copying it into a std::vector.

struct Lanes {
  explicit Lanes(std::size_t n)
      : sequence(tq::kelv::ModelElement::CollectionPrivateTag{}, nullptr, nullptr) {
    hostReady();
    sequence.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      sequence.push_back(static_cast<rn::LaneType>(1 + i % 5));
    }
    marshaler = tq::kelv::vi::MetaMarshalerRegistry::getInstance().getPropertyMarshaler(
        tq::kelv::meta::MetaRegistry::getInstance().getType(u"driving.roadnetwork.LaneType"));
  }
  tq::kelv::PrimitiveSequence<rn::LaneType> sequence;
  tq::kelv::vi::ValueMarshaler* marshaler = nullptr;
};

void nativeLanes(benchmark::State& state) {
  Lanes& w = bench::perSize<Lanes>(state);
  for (auto _ : state) {
    std::vector<rn::LaneType> copy(w.sequence.begin(), w.sequence.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void lanesFromCollection(benchmark::State& state) {
  Lanes& w = bench::perSize<Lanes>(state);
  bench::Allocations allocations;
  allocations.start();
  for (auto _ : state) {
    from_veltra const array(w.marshaler->fromCollection(w.sequence));
    benchmark::DoNotOptimize(array.get());
  }
  allocations.stop();
  allocations.report(state, state.range(0));
}

// The way back: a LaneType object array of n values to one unmanaged sequence value.
void lanesToUnmanagedSequenceValue(benchmark::State& state) {
  Lanes& w = bench::perSize<Lanes>(state);
  from_veltra const array(w.marshaler->fromCollection(w.sequence));
  bench::Allocations allocations;
  allocations.start();
  for (auto _ : state) {
    tq::kelv::Value const value = w.marshaler->toUnmanagedSequenceValue(array.get());
    benchmark::DoNotOptimize(value.data);
  }
  allocations.stop();
  allocations.report(state, state.range(0));
}

BENCHMARK(nativeLanes)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(lanesFromCollection)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(lanesToUnmanagedSequenceValue)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

// --- Texts: a "VobjFactoryString vector" input from a cell of n character arrays (names of
// 12 to 17 characters, as road names are), beside copying the same texts natively.

struct Names {
  explicit Names(std::size_t n) {
    hostReady();
    std::vector<from_veltra> cells;
    for (std::size_t i = 0; i < n; ++i) {
      std::string const name = "Avenue " + std::to_string(10000 + i * 7);
      texts.emplace_back(name.begin(), name.end());
      cells.push_back(platform::probe::host::str(texts.back()));
    }
    cell = platform::probe::host::cell(std::move(cells));
  }
  std::vector<std::u16string> texts;
  from_veltra cell;
};

void nativeNames(benchmark::State& state) {
  Names& w = bench::perSize<Names>(state);
  for (auto _ : state) {
    std::vector<std::u16string> copy(w.texts);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void namesFromCells(benchmark::State& state) {
  Names& w = bench::perSize<Names>(state);
  bench::Allocations allocations;
  allocations.start();
  for (auto _ : state) {
    std::vector<std::u16string> const read = vi::spec::StringVector::in(vi::wordOf(w.cell.get()));
    benchmark::DoNotOptimize(read.data());
  }
  allocations.stop();
  allocations.report(state, state.range(0));
}

BENCHMARK(nativeNames)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(namesFromCells)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

// --- Element vectors

struct Roads {
  explicit Roads(std::size_t n) : model(tq::kelv::Model::create(u"host bench roads")) {
    hostReady();
    for (std::size_t i = 0; i < n; ++i) {
      roads.push_back(rn::Road::create(model, boost::uuids::nil_uuid()));
    }
  }
  tq::kelv::Model model;
  std::vector<rn::Road> roads;
};

void nativeRoads(benchmark::State& state) {
  Roads& w = bench::perSize<Roads>(state);
  for (auto _ : state) {
    std::vector<rn::Road> copy(w.roads.begin(), w.roads.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Bound already: every element answers its existing host object.
void roadsAgain(benchmark::State& state) {
  Roads& w = bench::perSize<Roads>(state);
  from_veltra const first(vi::arrayOf(vi::spec::Elements<rn::Road>::out(w.roads)));
  bench::Allocations allocations;
  allocations.start();
  for (auto _ : state) {
    from_veltra const result(vi::arrayOf(vi::spec::Elements<rn::Road>::out(w.roads)));
    benchmark::DoNotOptimize(result.get());
  }
  allocations.stop();
  allocations.report(state, state.range(0));
}

// Each element bound anew; the bindings are removed outside the timed part.
void roadsNew(benchmark::State& state) {
  Roads& w = bench::perSize<Roads>(state);
  bench::Allocations allocations;
  for (auto _ : state) {
    allocations.start();
    from_veltra result(vi::arrayOf(vi::spec::Elements<rn::Road>::out(w.roads)));
    allocations.stop();
    state.PauseTiming();
    result.reset();
    for (rn::Road const& r : w.roads) {
      if (vobj::factory::basic::BindingRegistry::remove(r.impl())) {
        r.impl()->removeRef();
      }
    }
    state.ResumeTiming();
  }
  allocations.report(state, state.range(0));
}

BENCHMARK(nativeRoads)->Arg(10000)->Arg(100000);
BENCHMARK(roadsAgain)->Arg(10000)->Arg(100000);
BENCHMARK(roadsNew)->Arg(10000)->Arg(100000);

}  // namespace
