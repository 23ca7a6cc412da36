// Creation from builders: (1) one network builder with its reference, n + 1 nodes and n
// roads (each with centre samples, a segment with samples and two segment nodes), created in
// one call; (2) n road builders linked to nodes i and i + 1 of a world of n + 1 nodes,
// created in one transaction; (3) in that world, one transaction that sets every road's
// Weight and re-points its StartNode to node i + 1: the changes, and the rollback when the
// transaction is abandoned. Builders and worlds are made and torn down untimed. Rates:
// elements created per second, or roads changed or restored per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <roadnetwork/model.hpp>
#include <roadnetwork/runtime/value.hpp>
#include <tq/kelv/builder.hpp>
#include <tq/kelv/model_impl.hpp>
#include <vector>

namespace {

using namespace driving::roadnetwork;
namespace kelv = tq::kelv;
using BuilderPtr = std::unique_ptr<kelv::ModelElement::Builder>;

MetaPackageZorvani const& M() {
  return MetaPackageZorvani::getInstance();
}

// Wraps v for setOrAdd. The kind of value is chosen at compile time from T: a handle such as Node
// becomes an element value, a number such as 0.5 a primitive one, and the other call is not
// instantiated.
template <class T>
kelv::Value value(kelv::meta::Property const& property, T const& v) {
  if constexpr (roadnetwork::runtime::ElementHandle<T>) {
    return kelv::Value::createElementValue(property, v);
  } else {
    return kelv::Value::createPrimitiveValue(property, v);
  }
}

// Puts null handles in both ends of the road; ~Linked does this for its roads.
void release(Road const& road) {
  road->basicSetStartNode(Node());
  road->basicSetEndNode(Node());
}

std::unique_ptr<RoadNetwork::Builder> networkBuilder(kelv::Model const& model, std::size_t n) {
  auto net = std::make_unique<RoadNetwork::Builder>(model);
  BuilderPtr geo = std::make_unique<GeoReference::Builder>();
  net->setOrAdd(M().p_RoadNetwork_GeoReference, geo);
  // Runs to n inclusive, so n = 1000 gives 1001 nodes with IDs 1 to 1001, the last at position
  // (1000, 2000).
  for (std::size_t i = 0; i <= n; ++i) {
    BuilderPtr node = std::make_unique<Node::Builder>();
    node->setOrAdd(M().p_Node_ID, value(M().p_Node_ID, static_cast<unsigned long>(i + 1)));
    node->setOrAdd(M().p_Node_PositionX, value(M().p_Node_PositionX, 1.0 * i));
    node->setOrAdd(M().p_Node_PositionY, value(M().p_Node_PositionY, 2.0 * i));
    net->setOrAdd(M().p_RoadNetwork_Nodes, node);
  }
  for (std::size_t i = 0; i < n; ++i) {
    auto road = std::make_unique<Road::Builder>();
    road->setOrAdd(M().p_Road_ID, value(M().p_Road_ID, static_cast<unsigned long>(i + 1)));
    auto segment = std::make_unique<RoadSegment::Builder>();
    for (int k = 0; k < 8; ++k) {
      road->setOrAdd(M().p_Road_CentersX, value(M().p_Road_CentersX, 0.5 * k));
      segment->setOrAdd(M().p_RoadSegment_CentersX, value(M().p_RoadSegment_CentersX, 0.5 * k));
    }
    // The concrete builder is handed on as a BuilderPtr, which leaves segment null, so its samples
    // have to be set before this.
    BuilderPtr s = std::move(segment);
    road->setOrAdd(M().p_Road_RoadSegments, s);
    for (int k = 0; k < 2; ++k) {
      BuilderPtr sn = std::make_unique<RoadSegmentNode::Builder>();
      road->setOrAdd(M().p_Road_RoadSegmentNodes, sn);
    }
    BuilderPtr r = std::move(road);
    net->setOrAdd(M().p_RoadNetwork_Roads, r);
  }
  return net;
}

void CascadedCreation(benchmark::State& state) {
  std::size_t const n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<kelv::Model>(kelv::Model::create(u"bench"));
    auto builder = networkBuilder(*model, n);
    state.ResumeTiming();
    kelv::ModelElement network = builder->create({});
    benchmark::DoNotOptimize(network);
    state.PauseTiming();
    // The handle goes first, then the builder, and the model they were made with last, all with
    // the clock stopped.
    network = kelv::ModelElement();
    builder.reset();
    model.reset();
    state.ResumeTiming();
  }
  // Per iteration: 1 network, 1 reference, n + 1 nodes, n roads, n segments and 2n segment nodes,
  // so 5n + 3; n = 1000 gives 5003.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(5 * n + 3));
}

struct Linked {
  explicit Linked(std::size_t n) {
    for (std::size_t i = 0; i <= n; ++i) {
      nodes.push_back(Node::create(model, {}));
    }
  }
  // The body runs before the members are destroyed, so the roads let go of their nodes while all
  // handles still exist. The members then go in reverse order: roads, nodes and, because it is
  // declared first, the model last.
  ~Linked() {
    for (Road const& r : roads) {
      release(r);
    }
  }
  kelv::Model model = kelv::Model::create(u"bench");
  std::vector<Node> nodes;
  std::vector<Road> roads;
};

// One builder per pair of neighbouring nodes: 1001 nodes give 1000 roads, road 0 running from node
// 0 to node 1. With no nodes the result is empty.
std::vector<std::unique_ptr<Road::Builder>> roadBuilders(Linked const& w) {
  std::vector<std::unique_ptr<Road::Builder>> builders;
  for (std::size_t i = 0; i + 1 < w.nodes.size(); ++i) {
    auto b = std::make_unique<Road::Builder>(w.model);
    b->setOrAdd(M().p_Road_StartNode, value(M().p_Road_StartNode, w.nodes[i]));
    b->setOrAdd(M().p_Road_EndNode, value(M().p_Road_EndNode, w.nodes[i + 1]));
    builders.push_back(std::move(b));
  }
  return builders;
}

void createRoads(Linked& w, std::vector<std::unique_ptr<Road::Builder>> const& builders) {
  kelv::Transaction transaction = w.model->beginTransaction(false);
  for (auto const& b : builders) {
    // The cast is unchecked; it relies on each b being a Road::Builder. Road takes its handle
    // while the temporary returned by create still lives, which is until the end of this
    // statement.
    w.roads.push_back(Road(static_cast<Road::Impl*>(b->create({}).impl())));
  }
  transaction.commit(kelv::optional<kelv::Value>());
}

void LinkedCreation(benchmark::State& state) {
  std::size_t const n = static_cast<std::size_t>(state.range(0));
  (void)M();
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<Linked>(n);
    auto builders = roadBuilders(*world);
    // Keeps the growth of the vector in createRoads out of the timed part.
    world->roads.reserve(n);
    state.ResumeTiming();
    createRoads(*world, builders);
    state.PauseTiming();
    builders.clear();
    world.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

// Times either the changes of the abandoned transaction or its rollback.
template <bool timeRollback>
void Rollback(benchmark::State& state) {
  std::size_t const n = static_cast<std::size_t>(state.range(0));
  (void)M();
  Linked world(n);
  // One world serves all iterations: none of them commits, so each starts from the roads as
  // created here.
  createRoads(world, roadBuilders(world));
  for (auto _ : state) {
    if (timeRollback) {
      state.PauseTiming();
    }
    {
      // Not committed: leaving the inner block destroys it, and that is where the rollback runs.
      kelv::Transaction transaction = world.model->beginTransaction(false);
      for (std::size_t i = 0; i < n; ++i) {
        world.roads[i]->setWeight(2.0);
        // Road i was created starting at node i. The index i + 1 is at most n, the last of the n +
        // 1 nodes.
        world.roads[i]->setStartNode(world.nodes[i + 1]);
      }
      // The clock is switched as the last step before the closing brace: on for timeRollback, so
      // that the transaction's destructor is timed without the changes, off otherwise, so that the
      // changes are timed without the destructor. Either way it runs again when the iteration
      // ends.
      if (timeRollback) {
        state.ResumeTiming();
      } else {
        state.PauseTiming();
      }
    }
    if (!timeRollback) {
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

BENCHMARK(CascadedCreation)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LinkedCreation)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(Rollback<false>)
    ->Name("RollbackChanges")
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Rollback<true>)
    ->Name("RollbackAbandon")
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
