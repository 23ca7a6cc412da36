// Host calls through the network classes' wrappers on the Monaco network beside the same
// native calls, with prepared slots; the native handle of each call is copied from a vector,
// as the host's object is taken from its array. The network is built once through the host
// loader; the native side calls the same elements.
// - Property reads of every road, cycling: Weight, ID, Name, Direction, StartNode (bound
//   before), CentersX (a new host array each), and MapMatching.DoTrimming.
// - predecessors of every node, per call; RoadSegmentNode.getForwardIndexes(k), k = 1, 2, 3.
// - Bulk creation of nodes then roads from bulkArrays tiled to 10^5 and 10^6 roads, in a fresh
//   model per run; the host loader against monaco::load at 1 and 10 tiles.
// - findRoadByIDs of every road, per call; matching of the example's trace (the longest
//   street's 17 inner centre points) and of a 1,000-point trace (the centre points of the
//   roads in file order), Radius 10 m, buffer 150 m in degrees.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <monaco.hpp>
#include <monaco_host.hpp>
#include <platform/probe/host_session.hpp>
#include <roadnetwork/host/conversions.hpp>
#include <roadnetwork/host/elements.hpp>
#include <roadnetwork/model.hpp>
#include <string>
#include <vector>
#include <vobj/classes.hpp>
#include <vobj/objects.hpp>

#include "native_bulk.hpp"
#include "per_size.hpp"

namespace {

namespace host = platform::probe::host;
namespace rn = driving::roadnetwork;
namespace vi = tq::kelv::vi;
using matrix::from_veltra;
using monaco::HostObject;
using monaco::output;
using monaco::succeeded;

// Turns metres into degrees for the map matching calls: 10 m becomes about 0.0000898 degrees and
// 150 m about 0.00135.
constexpr double perMetre = 8.98319244693179e-06;

// Both start-up steps are passed through succeeded() with a label, and the host has to be up
// before the package is initialised. The session is kept through a pointer that is not deleted, so
// no teardown runs at exit.
host::HostSession& session() {
  static host::HostSession* const s = [] {
    auto* made = new host::HostSession(ROADNETWORK_PRODUCT);
    succeeded(made->initialize(), "VLInitialize_zorvani");
    succeeded(made->initializePackage("driving.roadnetwork"), "initializePackage");
    return made;
  }();
  return *s;
}

// Starts the session first, because the class can be found only once its package is loaded. The
// full dotted name is expected here.
vobj::KLSClass* hostClass(char const* name) {
  (void)session();
  return vobj::KLSClass::getClass(vobj::internal::makeInterned(name));
}

// Returns the first method of that name in the class's list. A name that is not listed throws with
// the name in the message, so the benchmarks can invoke the result without a test.
vobj::KLSMethodInfo* method(char const* cls, char const* name) {
  for (auto const& m : hostClass(cls)->methods()) {
    if (std::string(m->getName()) == name) {
      return m.get();
    }
  }
  throw std::runtime_error(std::string("no method ") + name);
}

vobj::KLSPropInfo* property(char const* cls, char const* name) {
  return hostClass(cls)->findProperty(name);
}

// Gives a borrowed pointer to the interface in element 0. The array it came from has to be kept
// for as long as the pointer is used.
vobj::KLSInterface* interfaceOf(vxArray_tag const* object) {
  return qbGetArrayElement(object, 0).get();
}

// The model is the only constructor argument, so objects built from the same model array share one
// model.
HostObject construct(char const* cls, vxArray_tag const* model) {
  return output(session(), session().construct(cls, {model}), cls);
}

// The Monaco network built through the host, with its manager and map matching, and the
// objects and native handles of its roads.
struct Monaco {
  // The initialisers follow the order in which the members are declared, and the model has to come
  // first because the other three objects are constructed in it. The body then loads the network
  // and collects what the benchmarks cycle through.
  Monaco()
      : model(output(session(), session().construct("tq.kelv.Model", {}), "Model")),
        network(construct("driving.roadnetwork.RoadNetwork", model.get())),
        manager(construct("driving.roadnetwork.BackingStoreManager", model.get())),
        matching(construct("driving.roadnetwork.MapMatching", model.get())) {
    monaco::loadThroughHost(session(), network.get(), ROADNETWORK_MONACO_DIR);
    // These handles are taken from the host objects themselves, so native and host calls work on
    // the same elements and their timings can be set side by side.
    nativeNetwork = vi::elementFromHostArray<rn::RoadNetwork>(network.get());
    nativeManager = vi::elementFromHostArray<rn::BackingStoreManager>(manager.get());
    nativeMatching = vi::elementFromHostArray<rn::MapMatching>(matching.get());
    HostObject const map =
        output(session(), session().getProperty(network.get(), "Roads"), "Roads");
    HostObject const filed = output(session(), session().call("values", {map.get()}), "values");
    // Host elements are counted from 1, so the loop includes the count itself. Each pass adds one
    // entry to all three road vectors, which keeps an index pointing at the same road in each of
    // them.
    for (std::size_t k = 1; k <= vxGetElementCount(filed.get()); ++k) {
      roadObjects.push_back(monaco::elementOf(session(), filed.get(), k));
      roads.push_back(vi::elementFromHostArray<rn::Road>(roadObjects.back().get()));
      roadInterfaces.push_back(interfaceOf(roadObjects.back().get()));
    }
    for (auto const& [id, node] : nativeNetwork->getNodes()) {
      nodeIds.push_back(id);
    }
  }

  HostObject model, network, manager, matching;
  rn::RoadNetwork nativeNetwork;
  rn::BackingStoreManager nativeManager;
  rn::MapMatching nativeMatching;
  std::vector<HostObject> roadObjects;
  std::vector<rn::Road> roads;
  std::vector<vobj::KLSInterface*> roadInterfaces;
  std::vector<unsigned long> nodeIds;
};

Monaco& world() {
  // Built by whichever benchmark asks first. The callers fetch it before their timed loops, so
  // loading the network is not counted, and changes made to it remain for later benchmarks.
  static Monaco* const m = new Monaco;
  return *m;
}

// --- Property reads

template <class Read>
void nativeRoadRead(benchmark::State& state, Read read) {
  Monaco& m = world();
  std::size_t i = 0;
  for (auto _ : state) {
    // Copying the handle is part of the measured work, and the modulo walks the roads in order and
    // starts again after the last one.
    rn::Road const road = m.roads[i++ % m.roads.size()];
    benchmark::DoNotOptimize(read(road));
  }
}

// `made`: the read answers a new host array, which the host drops again.
void hostRoadRead(benchmark::State& state, char const* name, bool made) {
  Monaco& m = world();
  vobj::KLSPropInfo* const p = property("driving.roadnetwork.Road", name);
  std::size_t i = 0;
  for (auto _ : state) {
    std::uint64_t const w = p->get(m.roadInterfaces[i++ % m.roadInterfaces.size()]);
    // The flag has to match the property: with it the word is the address of an array this loop
    // must destroy, without it the word is the value itself. Destroying the array is counted in
    // the read.
    if (made) {
      vxDestroyArray(vi::arrayOf(w));
    } else {
      benchmark::DoNotOptimize(w);
    }
  }
}

// Every road's start node bound to its host object, once.
void bindStartNodes(benchmark::State const&) {
  // Runs as the Setup of the StartNode read, outside its timing. Reading each start node once
  // gives it a host object, so the timed reads find one that exists instead of creating it.
  // Running it again only repeats the reads.
  Monaco& m = world();
  for (auto const& road : m.roadObjects) {
    succeeded(session().getProperty(road.get(), "StartNode"), "StartNode");
  }
}

BENCHMARK_CAPTURE(nativeRoadRead, Weight, [](rn::Road const& r) { return r->getWeight(); });
BENCHMARK_CAPTURE(hostRoadRead, Weight, "Weight", false);
BENCHMARK_CAPTURE(nativeRoadRead, ID, [](rn::Road const& r) { return r->getID(); });
BENCHMARK_CAPTURE(hostRoadRead, ID, "ID", false);
BENCHMARK_CAPTURE(nativeRoadRead, Name, [](rn::Road const& r) { return r->getName(); });
BENCHMARK_CAPTURE(hostRoadRead, Name, "Name", true);
BENCHMARK_CAPTURE(nativeRoadRead, Direction, [](rn::Road const& r) { return r->getDirection(); });
BENCHMARK_CAPTURE(hostRoadRead, Direction, "Direction", true);
BENCHMARK_CAPTURE(nativeRoadRead, StartNode, [](rn::Road const& r) { return r->getStartNode(); });
BENCHMARK_CAPTURE(hostRoadRead, StartNode, "StartNode", true)->Setup(bindStartNodes);
// The lambda returns the address of the vector, so the native side copies no points, while the
// host read below has to fill a new array.
BENCHMARK_CAPTURE(nativeRoadRead, CentersX, [](rn::Road const& r) { return &r->getCentersX(); });
BENCHMARK_CAPTURE(hostRoadRead, CentersX, "CentersX", true);

void nativeDoTrimming(benchmark::State& state) {
  // A vector of one handle is enough here; it lets each iteration copy the handle from memory as
  // the road reads do.
  std::vector<rn::MapMatching> const handles{world().nativeMatching};
  for (auto _ : state) {
    rn::MapMatching const matching = handles[0];
    benchmark::DoNotOptimize(matching->getDoTrimming());
  }
}
void hostDoTrimming(benchmark::State& state) {
  vobj::KLSPropInfo* const p = property("driving.roadnetwork.MapMatching", "DoTrimming");
  std::vector<vobj::KLSInterface*> const interfaces{interfaceOf(world().matching.get())};
  for (auto _ : state) {
    benchmark::DoNotOptimize(p->get(interfaces[0]));
  }
}
BENCHMARK(nativeDoTrimming);
BENCHMARK(hostDoTrimming);

// --- Topology and lane indexes, per call

void nativePredecessors(benchmark::State& state) {
  Monaco& m = world();
  std::vector<rn::RoadNetwork> const handles{m.nativeNetwork};
  for (auto _ : state) {
    for (unsigned long const id : m.nodeIds) {
      rn::RoadNetwork const network = handles[0];
      benchmark::DoNotOptimize(network->predecessors(id).data());
    }
  }
  // One iteration asks for every node once, so the items are single calls and the rate is calls
  // per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(m.nodeIds.size()));
}
void hostPredecessors(benchmark::State& state) {
  Monaco& m = world();
  vobj::KLSMethodInfo* const predecessors =
      method("driving.roadnetwork.RoadNetwork", "predecessors");
  std::uint64_t ins[2] = {vi::wordOf(m.network.get()), 0};
  std::uint64_t outs[1] = {0};
  int count = 0;
  for (auto _ : state) {
    for (unsigned long const id : m.nodeIds) {
      // The identifier goes into the slot as a plain number, with no host array around it. The
      // network's word in slot 0 stays the same throughout.
      ins[1] = id;
      predecessors->invoke(nullptr, &count, outs, 2, ins);
      // Each call hands back a new array through the output slot, which the next call overwrites,
      // so it has to be destroyed here. That cost is part of the timing.
      vxDestroyArray(vi::arrayOf(outs[0]));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(m.nodeIds.size()));
}
BENCHMARK(nativePredecessors);
BENCHMARK(hostPredecessors);

// The first road's first segment node, with ForwardIndexes [3 1 2].
struct SegmentNode {
  SegmentNode()
      : segmentNodes(output(session(),
                            session().getProperty(world().roadObjects[0].get(), "RoadSegmentNodes"),
                            "RoadSegmentNodes")),
        object(output(session(), session().call("element", {segmentNodes.get(), first.get()}),
                      "element")),
        native(vi::elementFromHostArray<rn::RoadSegmentNode>(object.get())) {
    // The indexes are set on a road of the shared network, giving both benchmarks the same three
    // entries to read. The change stays in place afterwards.
    native->setForwardIndexes({3, 1, 2});
  }
  // Declared ahead of the other members because the initialiser of the object passes it as the
  // index of the element to take.
  from_veltra first = host::num({1});
  HostObject segmentNodes, object;
  rn::RoadSegmentNode native;
};

SegmentNode& segmentNode() {
  static SegmentNode* const s = new SegmentNode;
  return *s;
}

void nativeGetForwardIndexes(benchmark::State& state) {
  std::vector<rn::RoadSegmentNode> const handles{segmentNode().native};
  unsigned long k = 0;
  for (auto _ : state) {
    rn::RoadSegmentNode const node = handles[0];
    // The argument runs 1, 2, 3 and then 1 again: k = 0 gives 1, k = 2 gives 3 and k = 3 gives 1.
    benchmark::DoNotOptimize(node->getForwardIndexes(k++ % 3 + 1).data());
  }
}
void hostGetForwardIndexes(benchmark::State& state) {
  vobj::KLSMethodInfo* const get =
      method("driving.roadnetwork.RoadSegmentNode", "getForwardIndexes");
  std::uint64_t ins[2] = {vi::wordOf(segmentNode().object.get()), 0};
  std::uint64_t outs[1] = {0};
  int count = 0;
  unsigned long k = 0;
  for (auto _ : state) {
    ins[1] = k++ % 3 + 1;
    get->invoke(nullptr, &count, outs, 2, ins);
    vxDestroyArray(vi::arrayOf(outs[0]));
  }
}
BENCHMARK(nativeGetForwardIndexes);
BENCHMARK(hostGetForwardIndexes);

// --- Bulk creation

monaco::Files const& rows() {
  return monaco::files(ROADNETWORK_MONACO_DIR);
}

// The bulk arrays for `roads` roads, and the same as host arrays.
struct Bulk {
  explicit Bulk(std::size_t roads)
      : arrays(monaco::bulkArraysOfRoads(rows(), roads)),
        hostArrays(monaco::hostBulkArrays(arrays)) {}
  // The host arrays are built from this member, so it has to stay declared before them.
  monaco::BulkArrays arrays;
  monaco::HostBulkArrays hostArrays;
};

void nativeCreateAll(benchmark::State& state) {
  (void)rn::MetaPackageZorvani::getInstance();
  bench::timeNativeBulk(state, bench::perSize<Bulk>(state).arrays);
}

void hostCreateAll(benchmark::State& state) {
  // Uses the same Bulk type as nativeCreateAll, so for a given size both sides are handed the same
  // nodes and roads.
  Bulk const& b = bench::perSize<Bulk>(state);
  monaco::HostBulkArrays const& h = b.hostArrays;
  vobj::KLSMethodInfo* const nodes = method("driving.roadnetwork.RoadNetwork", "createAllNodes");
  vobj::KLSMethodInfo* const roads = method("driving.roadnetwork.RoadNetwork", "createAllRoads");
  int count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      // This block closes before the last ResumeTiming of the run, so building the model and
      // network and dropping their holders both happen with the clock stopped.
      HostObject const model = output(session(), session().construct("tq.kelv.Model", {}), "Model");
      HostObject const network = construct("driving.roadnetwork.RoadNetwork", model.get());
      // Slot 0 is the network the method is called on, followed by the arguments in order. The
      // arrays belong to the Bulk and are only borrowed, so one set serves each run.
      std::uint64_t nodeIns[4] = {vi::wordOf(network.get()), vi::wordOf(h.nodeIds.get()),
                                  vi::wordOf(h.nodeNames.get()), vi::wordOf(h.positions.get())};
      std::uint64_t roadIns[7] = {vi::wordOf(network.get()),      vi::wordOf(h.roadIds.get()),
                                  vi::wordOf(h.roadNames.get()),  vi::wordOf(h.weights.get()),
                                  vi::wordOf(h.directions.get()), vi::wordOf(h.starts.get()),
                                  vi::wordOf(h.ends.get())};
      state.ResumeTiming();
      nodes->invoke(nullptr, &count, nullptr, 4, nodeIns);
      // Roads name their end nodes by identifier, so the nodes have to be created first.
      roads->invoke(nullptr, &count, nullptr, 7, roadIns);
      state.PauseTiming();
      vi::elementFromHostArray<rn::RoadNetwork>(network.get())->destroy();
    }
    state.ResumeTiming();
  }
  // Items are nodes and roads together, since one run creates both.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(b.arrays.nodeIds.size() +
                                                                         b.arrays.roadIds.size()));
}
// The number of runs is fixed because each one also needs an untimed model and teardown, which the
// library would otherwise repeat until it had enough timed work.
BENCHMARK(nativeCreateAll)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(hostCreateAll)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Argument: tiles.
void nativeLoad(benchmark::State& state) {
  (void)rn::MetaPackageZorvani::getInstance();
  for (auto _ : state) {
    state.PauseTiming();
    {
      // The inner block keeps the model's creation and destruction out of the timing; between the
      // two timer calls stands the load alone.
      tq::kelv::Model const model = tq::kelv::Model::create(u"load");
      state.ResumeTiming();
      rn::RoadNetwork const network =
          monaco::load(model, ROADNETWORK_MONACO_DIR, static_cast<std::size_t>(state.range(0)));
      state.PauseTiming();
      network->destroy();
    }
    state.ResumeTiming();
  }
}

void hostLoad(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      HostObject const model = output(session(), session().construct("tq.kelv.Model", {}), "Model");
      HostObject const network = construct("driving.roadnetwork.RoadNetwork", model.get());
      state.ResumeTiming();
      // Takes the same directory and tile count as nativeLoad, so equal arguments load equal
      // networks. Constructing the empty network object is left out of the timing here.
      monaco::loadThroughHost(session(), network.get(), ROADNETWORK_MONACO_DIR,
                              static_cast<std::size_t>(state.range(0)));
      state.PauseTiming();
      vi::elementFromHostArray<rn::RoadNetwork>(network.get())->destroy();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(nativeLoad)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(hostLoad)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// --- Look-ups by identifier, per call

void nativeFindRoadByIDs(benchmark::State& state) {
  Monaco& m = world();
  std::vector<rn::BackingStoreManager> const handles{m.nativeManager};
  for (auto _ : state) {
    for (rn::Road const& road : m.roads) {
      rn::BackingStoreManager const manager = handles[0];
      // The list of one identifier is made from the road within the timed call, and the result is
      // dropped before the next road.
      benchmark::DoNotOptimize(manager->findRoadByIDs({road->getID()}).data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(m.roads.size()));
}
void hostFindRoadByIDs(benchmark::State& state) {
  Monaco& m = world();
  vobj::KLSMethodInfo* const find =
      method("driving.roadnetwork.BackingStoreManager", "findRoadByIDs");
  std::vector<from_veltra> ids;
  for (rn::Road const& road : m.roads) {
    // One host array per road is made before the timing starts. The vector owns them for the whole
    // loop, as the slot only borrows the word of the current one.
    ids.push_back(monaco::hostIds({road->getID()}));
  }
  std::uint64_t ins[2] = {vi::wordOf(m.manager.get()), 0};
  std::uint64_t outs[1] = {0};
  int count = 0;
  for (auto _ : state) {
    for (from_veltra const& id : ids) {
      ins[1] = vi::wordOf(id.get());
      find->invoke(nullptr, &count, outs, 2, ins);
      vxDestroyArray(vi::arrayOf(outs[0]));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(m.roads.size()));
}
BENCHMARK(nativeFindRoadByIDs);
BENCHMARK(hostFindRoadByIDs);

// --- Map matching. Argument: 0 the example's trace, 1 the 1,000-point trace.

monaco::StreetTrace const& traceOf(std::int64_t which) {
  // Both traces are built on the first call, whichever is asked for, and then kept, so the
  // references returned stay valid while the benchmarks run.
  static monaco::StreetTrace const street = monaco::longestStreet(rows().roads);
  static monaco::StreetTrace const long_ = [] {
    monaco::StreetTrace t;
    for (monaco::RoadRow const& r : rows().roads) {
      // Points are added until there are 1000, cutting a road short if need be: with 990 taken, a
      // road of 25 points gives its first 10. Later roads then add nothing, and fewer points in
      // the files would give a shorter trace.
      for (std::size_t k = 0; k < r.latitudes.size() && t.latitudes.size() < 1000; ++k) {
        t.latitudes.push_back(r.latitudes[k]);
        t.longitudes.push_back(r.longitudes[k]);
      }
    }
    return t;
  }();
  return which == 0 ? street : long_;
}

void nativeMatch(benchmark::State& state) {
  monaco::StreetTrace const& t = traceOf(state.range(0));
  std::vector<rn::MapMatching> const handles{world().nativeMatching};
  for (auto _ : state) {
    rn::MapMatching const matching = handles[0];
    // The call's result is not returned but stays in the matching element, which is why the number
    // of roads found is read from there after the loop.
    matching->findRoadsByNodeProximityInDeg(t.latitudes, t.longitudes, 10 * perMetre,
                                            150 * perMetre);
  }
  state.counters["points"] = static_cast<double>(t.latitudes.size());
  state.counters["found"] = static_cast<double>(world().nativeMatching->getFoundRoadIDs().size());
}
void hostMatch(benchmark::State& state) {
  monaco::StreetTrace const& t = traceOf(state.range(0));
  vobj::KLSMethodInfo* const match =
      method("driving.roadnetwork.MapMatching", "findRoadsByNodeProximityInDeg");
  from_veltra const latitudes = monaco::hostDoubles(t.latitudes);
  from_veltra const longitudes = monaco::hostDoubles(t.longitudes);
  // The two distances travel as scalars encoded straight into their slots, while the coordinates
  // are host arrays that have to live until the loop ends.
  std::uint64_t ins[5] = {vi::wordOf(world().matching.get()), vi::wordOf(latitudes.get()),
                          vi::wordOf(longitudes.get()), vi::spec::DoubleScalar::out(10 * perMetre),
                          vi::spec::DoubleScalar::out(150 * perMetre)};
  int count = 0;
  for (auto _ : state) {
    match->invoke(nullptr, &count, nullptr, 5, ins);
  }
  state.counters["points"] = static_cast<double>(t.latitudes.size());
  // The host object and this native handle share one element, so the count is that of the last
  // host call. For the same trace it should agree with the one nativeMatch reports.
  state.counters["found"] = static_cast<double>(world().nativeMatching->getFoundRoadIDs().size());
}
BENCHMARK(nativeMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(hostMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
