// The network operations on Monaco tiled side by side: (1) bulk creation of nodes then roads
// from arrays, in a fresh model per run; (2) topology queries per call over every node in
// identifier order; (3) the manager's look-ups beside the same query run directly with its
// results copied into a vector. Worlds are built and torn down untimed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <monaco.hpp>
#include <roadnetwork/model.hpp>
#include <roadnetwork/runtime/query.hpp>
#include <tq/kelv/model_impl.hpp>
#include <vector>

#include "native_bulk.hpp"
#include "per_size.hpp"

namespace {

using namespace driving::roadnetwork;
namespace kelv = tq::kelv;
namespace query = tq::kelv::query;

monaco::Files const& data() {
  return monaco::files(ROADNETWORK_MONACO_DIR);
}

// Rounds up, so that whole tiles cover at least count nodes: 10000 wanted at 4000 a tile gives
// 13999 / 4000 = 3 tiles. perTile must not be zero.
std::size_t tilesFor(std::size_t count, std::size_t perTile) {
  return (count + perTile - 1) / perTile;
}

// --- Bulk creation

void BM_CreateAllNodesThenRoads(benchmark::State& state) {
  (void)MetaPackageZorvani::getInstance();
  // The argument counts roads; the number of nodes follows from the arrays and is reported as a
  // counter.
  auto const roads = static_cast<std::size_t>(state.range(0));
  monaco::BulkArrays const a = monaco::bulkArraysOfRoads(data(), roads);
  bench::timeNativeBulk(state, a);
  state.counters["nodes"] = static_cast<double>(a.nodeIds.size());
}
// The fixed count of three stops the library from searching for an iteration count, which would
// repeat the costly untimed set-up many times.
BENCHMARK(BM_CreateAllNodesThenRoads)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// --- Worlds for topology and look-ups, built once per size

// A network of at least `nodes` nodes made by the bulk operations, with one object at each
// node's position, and its manager.
struct World {
  // The member initialisers have already made the model, network and manager when this body runs.
  // Nodes must exist before the roads that name them as ends, and both before ids and pairs are
  // read back from the network.
  explicit World(std::size_t nodes) {
    (void)MetaPackageZorvani::getInstance();
    monaco::BulkArrays const a =
        monaco::bulkArrays(data().nodes, data().roads, tilesFor(nodes, data().nodes.size()));
    network->createAllNodes(a.nodeIds, a.nodeNames, a.positions);
    network->createAllRoads(a.roadIds, a.roadNames, a.weights, a.directions, a.starts, a.ends);
    // Positions lie flat, three numbers to a node: node 2 has its x at index 6 and its y at index
    // 7. Each object also takes its node's identifier.
    for (std::size_t i = 0; i < a.nodeIds.size(); ++i) {
      Object const object = Object::create(model, {});
      object->setID(a.nodeIds[i]);
      object->setPosition(a.positions[3 * i], a.positions[3 * i + 1], 0);
      network->addObject(object);
    }
    for (auto const& [id, node] : network->getNodes()) {
      ids.push_back(id);
    }
    // Each node's first incoming and first outgoing road, or its first road twice.
    for (auto const& [id, node] : network->getNodes()) {
      // The collections hand out untyped elements, hence the cast to reach getID. It is unchecked
      // and relies on these collections holding only roads.
      auto const& in = node->getIncomingRoads().getAllValues();
      auto const& out = node->getOutgoingRoads().getAllValues();
      auto roadId = [](kelv::ModelElement const& e) {
        return static_cast<Road::Impl*>(e.impl())->getID();
      };
      // Every node needs at least one road, since out.front() is read when nothing comes in.
      // Incoming 7 and outgoing 9 give (7, 9); incoming 7 alone gives (7, 7); outgoing 9 alone
      // gives (9, 9).
      unsigned long const first = !in.empty() ? roadId(in.front()) : roadId(out.front());
      unsigned long const second = !out.empty() ? roadId(out.front()) : first;
      pairs.emplace_back(first, second);
    }
    // A box over the tiles' western part holding 1 % of the nodes.
    std::vector<double> xs;
    for (std::size_t i = 0; i < a.nodeIds.size(); ++i) {
      xs.push_back(a.positions[3 * i]);
    }
    // Sorting makes the bound a rank: with 10000 nodes xMax is the x at index 100. The y range is
    // wide enough for any latitude, so x alone selects.
    std::sort(xs.begin(), xs.end());
    xMin = xs.front();
    xMax = xs[xs.size() / 100];
    yMin = -90;
    yMax = 90;
  }
  // Runs before the members are released, while the network handle still refers to its network.
  ~World() { network->destroy(); }

  // Must stay declared before network and manager, which are created from it in declaration order.
  kelv::Model model = kelv::Model::create(u"world");
  RoadNetwork network = RoadNetwork::create(model, {});
  BackingStoreManager manager = BackingStoreManager::create(model, {});
  std::vector<unsigned long> ids;
  // Filled in the same order as ids, so pairs[i] belongs to the node ids[i].
  std::vector<std::pair<unsigned long, unsigned long>> pairs;
  double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

// --- Topology, per call

template <class Call>
void perNode(benchmark::State& state, Call call) {
  // Any building happens here, ahead of the timed loop. The kept world is shared with the look-ups
  // below and is rebuilt whenever the size differs from the last one asked.
  World& w = bench::oneSizeAtATime<World>(state);
  std::size_t i = 0;
  for (auto _ : state) {
    call(w, i);
    // Wraps to the first node by comparison, keeping a division out of the timed loop.
    i = i + 1 == w.ids.size() ? 0 : i + 1;
  }
  // The real count, which can exceed the argument because tiles are whole.
  state.counters["nodes"] = static_cast<double>(w.ids.size());
}

void BM_Predecessors(benchmark::State& state) {
  perNode(state, [](World& w, std::size_t i) {
    benchmark::DoNotOptimize(w.network->predecessors(w.ids[i]));
  });
}
void BM_Successors(benchmark::State& state) {
  perNode(state, [](World& w, std::size_t i) {
    benchmark::DoNotOptimize(w.network->successors(w.ids[i]));
  });
}
void BM_FindIntersectionNode(benchmark::State& state) {
  perNode(state, [](World& w, std::size_t i) {
    // Receives the node through the pointer; both it and the returned value are kept from being
    // optimised away.
    unsigned long node = 0;
    benchmark::DoNotOptimize(
        w.network->findIntersectionNode(w.pairs[i].first, w.pairs[i].second, &node));
    benchmark::DoNotOptimize(node);
  });
}
BENCHMARK(BM_Predecessors)->Arg(10'000)->Arg(1'000'000);
BENCHMARK(BM_Successors)->Arg(10'000)->Arg(1'000'000);
BENCHMARK(BM_FindIntersectionNode)->Arg(10'000)->Arg(1'000'000);

// --- Look-ups, through the manager and as the same query run directly

template <class X, class T>
using Constraint = query::PropertyOperationValueConstraint<T, query::MetaclassAttachment<X>>;

// Walks the results to the end, so a direct query is charged for every match and for growing the
// vector.
template <class X>
std::vector<X> collect(query::Query<X> const& q) {
  std::vector<X> found;
  for (auto it = q.results({0, 0}, kelv::Model()); !it.atEnd(); it.advance()) {
    found.push_back(it.current());
  }
  return found;
}

// Builds the query afresh on each call, so its construction and four bounds are part of the
// measured time. X must offer positionX and positionY as doubles.
template <class X>
std::vector<X> directBox(World const& w) {
  query::Query<X> q(w.model);
  q.constrain(Constraint<X, double>{{}, X::positionX().getProperty(), query::UPPER_BOUND, w.xMax})
      .constrain(
          Constraint<X, double>{{}, X::positionX().getProperty(), query::LOWER_BOUND, w.xMin})
      .constrain(
          Constraint<X, double>{{}, X::positionY().getProperty(), query::UPPER_BOUND, w.yMax})
      .constrain(
          Constraint<X, double>{{}, X::positionY().getProperty(), query::LOWER_BOUND, w.yMin});
  return collect(q);
}

template <class X, class Term>
std::vector<X> directId(World const& w, Term const& term, unsigned long value) {
  query::Query<X> q(w.model);
  q.constrain(Constraint<X, unsigned long>{{}, term.getProperty(), query::EQUALS, value});
  return collect(q);
}

// The result dies inside the loop body, so releasing it is timed too. The found counter keeps the
// last run's size, which lets a manager look-up be compared with its direct twin.
template <class Call>
void lookUp(benchmark::State& state, Call call) {
  World& w = bench::oneSizeAtATime<World>(state);
  std::size_t found = 0;
  for (auto _ : state) {
    auto const result = call(w);
    found = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["found"] = static_cast<double>(found);
}

// The body is an expression over w yielding a container with size() and data(). The final
// semicolon comes from the place of use.
#define LOOK_UP(name, body)                       \
  void BM_##name(benchmark::State& state) {       \
    lookUp(state, [](World& w) { return body; }); \
  }                                               \
  BENCHMARK(BM_##name)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)

LOOK_UP(FindNodesByLocation, w.manager->findNodesByLocation(w.xMin, w.xMax, w.yMin, w.yMax));
LOOK_UP(DirectNodeBox, directBox<Node>(w));
LOOK_UP(FindObjectsByLocation, w.manager->findObjectsByLocation(w.xMin, w.xMax, w.yMin, w.yMax));
LOOK_UP(DirectObjectBox, directBox<Object>(w));
LOOK_UP(FindRoadsByNodeLocation,
        w.manager->findRoadsByNodeLocation(w.xMin, w.xMax, w.yMin, w.yMax));
// Takes the middle identifier, index 5000 of 10000, so the node sought exists; the direct query
// below seeks the same one.
LOOK_UP(FindNodeByIDs, w.manager->findNodeByIDs({w.ids[w.ids.size() / 2]}));
LOOK_UP(DirectNodeId, directId<Node>(w, Node::iD(), w.ids[w.ids.size() / 2]));
// The road comes from the middle node's pair, so it too is known to exist.
LOOK_UP(FindRoadByIDs, w.manager->findRoadByIDs({w.pairs[w.pairs.size() / 2].first}));
LOOK_UP(DirectRoadId, directId<Road>(w, Road::iD(), w.pairs[w.pairs.size() / 2].first));

}  // namespace
