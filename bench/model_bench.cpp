// The model classes: creating nodes, and roads linked to their end nodes, in one transaction;
// the scalar getter and setter against a field of a plain struct; refiling a road under a
// free identifier against a std::map; and the bytes an element takes. Counters: "allocs" per
// element or call, and for the memory runs the bytes per element.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <map>
#include <memory>
#include <roadnetwork/model.hpp>
#include <tq/kelv/model_impl.hpp>
#include <vector>

#include "counting_new.hpp"

namespace {

using namespace driving::roadnetwork;
namespace kelv = tq::kelv;

constexpr std::size_t endNodes = 1000;

kelv::Model newModel() {
  (void)MetaPackageZorvani::getInstance();
  return kelv::Model::create(u"bench");
}

void commit(kelv::Transaction& transaction) {
  transaction.commit(kelv::optional<kelv::Value>());
}

// Times the creations of a World (its n elements) in one transaction of its model; the world
// is made and torn down untimed.
template <class World>
void CreateInOneTransaction(benchmark::State& state) {
  bench::Allocations allocations;
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<World>(static_cast<std::size_t>(state.range(0)));
    state.ResumeTiming();
    allocations.start();
    {
      kelv::Transaction transaction = world->model->beginTransaction(false);
      world->create();
      commit(transaction);
    }
    allocations.stop();
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
  allocations.report(state, state.range(0));
}

struct Nodes {
  explicit Nodes(std::size_t n) : n(n) { nodes.reserve(n); }
  void create() {
    for (std::size_t i = 0; i < n; ++i) {
      nodes.push_back(Node::create(model, {}));
    }
  }
  std::size_t n;
  kelv::Model model = newModel();
  std::vector<Node> nodes;
};
BENCHMARK(CreateInOneTransaction<Nodes>)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// Each road runs between two of 1,000 nodes and has a centre with one latitude and one
// longitude.
struct LinkedRoads {
  explicit LinkedRoads(std::size_t n) : n(n) {
    for (std::size_t i = 0; i < endNodes; ++i) {
      nodes.push_back(Node::create(model, {}));
    }
    roads.reserve(n);
    centers.reserve(n);
  }
  // A road and its nodes count each other: the roads let go first.
  ~LinkedRoads() {
    for (Road const& road : roads) {
      road->basicSetStartNode(Node());
      road->basicSetEndNode(Node());
    }
  }
  void create() {
    for (std::size_t i = 0; i < n; ++i) {
      Road const road = Road::create(model, {});
      road->setStartNode(nodes[i % endNodes]);
      road->setEndNode(nodes[(i * 7 + 1) % endNodes]);
      Center const center = Center::create(model, {});
      center->getLatitudeMutable().push_back(43.7);
      center->getLongitudeMutable().push_back(7.4);
      roads.push_back(road);
      centers.push_back(center);
    }
  }
  std::size_t n;
  kelv::Model model = newModel();
  std::vector<Node> nodes;
  std::vector<Road> roads;
  std::vector<Center> centers;
};
BENCHMARK(CreateInOneTransaction<LinkedRoads>)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// --- Accessors over 10^5 roads

struct Roads {
  explicit Roads(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      roads.push_back(Road::create(model, {}));
    }
  }
  kelv::Model model = newModel();
  std::vector<Road> roads;
};

Roads& roads() {
  static Roads made(100'000);
  return made;
}

struct PlainRoad {
  unsigned long id = 0;
  double weight = 1.0;
};

void GetWeight(benchmark::State& state) {
  auto const& all = roads().roads;
  for (auto _ : state) {
    double sum = 0;
    for (Road const& road : all) {
      sum += road->getWeight();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}
BENCHMARK(GetWeight);

// The yardstick: the same reads from structs reached through pointers, allocated in the same
// order.
void GetWeightOfPlainStruct(benchmark::State& state) {
  std::vector<std::unique_ptr<PlainRoad>> all;
  for (std::size_t i = 0; i < roads().roads.size(); ++i) {
    all.push_back(std::make_unique<PlainRoad>());
  }
  for (auto _ : state) {
    double sum = 0;
    for (auto const& road : all) {
      sum += road->weight;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}
BENCHMARK(GetWeightOfPlainStruct);

// The same reads from structs as large as a road's implementation, each followed by as many
// bytes again as a road's collections take: what the element's size alone costs the reads.
void GetWeightOfRoadSizedStruct(benchmark::State& state) {
  struct Sized {
    PlainRoad road;
    char rest[sizeof(Road::Impl) - sizeof(PlainRoad)];
  };
  std::vector<std::unique_ptr<Sized>> all;
  std::vector<std::unique_ptr<char[]>> collections;
  for (std::size_t i = 0; i < roads().roads.size(); ++i) {
    all.push_back(std::make_unique<Sized>());
    collections.push_back(std::make_unique<char[]>(600));
  }
  for (auto _ : state) {
    double sum = 0;
    for (auto const& s : all) {
      sum += s->road.weight;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}
BENCHMARK(GetWeightOfRoadSizedStruct);

void SetWeightItHolds(benchmark::State& state) {
  auto const& all = roads().roads;
  bench::Allocations allocations;
  allocations.start();
  for (auto _ : state) {
    for (Road const& road : all) {
      road->setWeight(1.0);
    }
  }
  allocations.stop();
  allocations.report(state, static_cast<std::int64_t>(all.size()));
}
BENCHMARK(SetWeightItHolds);

// Each change in a transaction of its own.
void SetWeightChanging(benchmark::State& state) {
  auto const& all = roads().roads;
  bench::Allocations allocations;
  double weight = 2.0;
  allocations.start();
  for (auto _ : state) {
    for (Road const& road : all) {
      road->setWeight(weight);
    }
    weight += 1.0;
  }
  allocations.stop();
  allocations.report(state, static_cast<std::int64_t>(all.size()));
}
BENCHMARK(SetWeightChanging);

// --- Refiling under a free identifier

struct Network {
  explicit Network(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      Road const road = Road::create(model, {});
      road->setID(i);
      net->getRoads().getGenericInterface()->genericAdd(road);
      roads.push_back(road);
    }
    next = n;
  }
  kelv::Model model = newModel();
  RoadNetwork net = RoadNetwork::create(model, {});
  std::vector<Road> roads;
  unsigned long next;
};

void RefileRoad(benchmark::State& state) {
  static std::map<std::int64_t, std::unique_ptr<Network>> made;
  auto& x = made[state.range(0)];
  if (!x) {
    x = std::make_unique<Network>(static_cast<std::size_t>(state.range(0)));
  }
  std::size_t i = 0;
  bench::Allocations allocations;
  allocations.start();
  for (auto _ : state) {
    x->roads[i]->setID(x->next++);
    i = i + 1 == x->roads.size() ? 0 : i + 1;
  }
  allocations.stop();
  allocations.report(state, 1);
}
BENCHMARK(RefileRoad)->Arg(10'000)->Arg(1'000'000);

// The yardstick: the same keys erased and inserted again in a std::map of counted handles.
void RefileInStdMap(benchmark::State& state) {
  auto const n = static_cast<unsigned long>(state.range(0));
  std::map<unsigned long, std::shared_ptr<PlainRoad>> map;
  std::vector<unsigned long> keys;
  for (unsigned long i = 0; i < n; ++i) {
    map.emplace(i, std::make_shared<PlainRoad>(PlainRoad{i}));
    keys.push_back(i);
  }
  unsigned long next = n;
  std::size_t i = 0;
  for (auto _ : state) {
    auto found = map.find(keys[i]);
    std::shared_ptr<PlainRoad> road = std::move(found->second);
    map.erase(found);
    road->id = next;
    map.emplace(next, std::move(road));
    keys[i] = next++;
    i = i + 1 == keys.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RefileInStdMap)->Arg(10'000)->Arg(1'000'000);

// --- Memory

std::size_t inUse() {
  return mallinfo2().uordblks;
}

// Heap bytes per element of X, the model's index included, against the size of X's
// implementation and of the framework part under it.
template <class X>
void BytesPer(benchmark::State& state) {
  constexpr std::size_t n = 100'000;
  for (auto _ : state) {
    kelv::Model model = newModel();
    std::vector<X> elements;
    elements.reserve(n);
    std::size_t const before = inUse();
    for (std::size_t i = 0; i < n; ++i) {
      elements.push_back(X::create(model, {}));
    }
    std::size_t const after = inUse();
    state.counters["bytes"] = static_cast<double>(after - before) / n;
    state.counters["impl"] = static_cast<double>(sizeof(typename X::Impl));
    state.counters["own_fields"] =
        static_cast<double>(sizeof(typename X::Impl) - sizeof(kelv::ModelElement::Impl));
  }
}
BENCHMARK(BytesPer<Node>)->Iterations(1);
BENCHMARK(BytesPer<Road>)->Iterations(1);
BENCHMARK(BytesPer<Center>)->Iterations(1);

}  // namespace
