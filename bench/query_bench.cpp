// Cost of a box query and of an identifier query on the nodes of a model, with the model
// holding nothing else or a million elements of other classes besides. A query reads only the
// elements of its class, so the other classes should cost nothing, and the cost should grow
// linearly with the number of nodes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <platform/probe/journal.hpp>
#include <utility>
#include <vector>

#include "query_doubles.hpp"

namespace {

using namespace qtest;

// An element of a class of its own, answering no property.
class Plain : public kelv::ModelElement::Impl {
 public:
  Plain(kelv::Model const& model, meta::Class const& type)
      : kelv::ModelElement::Impl(model, {}), type_(type) {}
  meta::Class const& getMetaClass() const override { return type_; }

 private:
  meta::Class const& type_;
};

// Nodes on a square grid of unit spacing, ids 1 to n, created among the other elements;
// each kept alive by one handle.
struct World {
  kelv::Model model = kelv::Model::create();
  std::vector<kelv::ModelElement> elements;
  long side;

  World(long nodes, long others) : side(std::lround(std::ceil(std::sqrt(double(nodes))))) {
    static meta::Class const lane = schema().package.makeClass("qbench.Lane");
    static meta::Class const marking = schema().package.makeClass("qbench.Marking");
    elements.reserve(nodes + others);
    long const othersPerNode = nodes > 0 ? others / nodes : 0;
    for (long i = 0; i < nodes; ++i) {
      elements.push_back(makeNode(model, i + 1, double(i % side), double(i / side)));
      for (long k = 0; k < othersPerNode; ++k) {
        switch (k % 3) {
          case 0:
            elements.push_back(makeObject(model, double(i % side), double(i / side)));
            break;
          case 1:
            elements.emplace_back(new Plain(model, lane));
            break;
          default:
            elements.emplace_back(new Plain(model, marking));
        }
      }
    }
    // The first query files every element by class; that is not what is measured.
    query::Query<Node> warmUp(model);
    constrainToId(warmUp, 0);
    benchmark::DoNotOptimize(collect(warmUp));
  }
};

// One world at a time, so that the worlds of earlier runs neither hold memory nor shape the
// heap of the next.
World& world(long nodes, long others) {
  static std::pair<long, long> key{-1, -1};
  static std::unique_ptr<World> current;
  if (key != std::pair(nodes, others)) {
    platform::probe::journal().setEnabled(false);
    current.reset();
    current = std::make_unique<World>(nodes, others);
    key = {nodes, others};
  }
  return *current;
}

// Seconds per node of the class sought, shown with an SI prefix.
void perNode(benchmark::State& state, long nodes) {
  state.counters["per_node"] = benchmark::Counter(
      double(nodes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A box over a tenth of each axis: one node in a hundred.
void BM_BoxQuery(benchmark::State& state) {
  long const nodes = state.range(0);
  World& w = world(nodes, state.range(1));
  double const edge = double(w.side) / 10;
  std::size_t found = 0;
  for (auto _ : state) {
    query::Query<Node> q(w.model);
    constrainToBox(q, edge, 2 * edge, edge, 2 * edge);
    found = collect(q).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = double(found);
  perNode(state, nodes);
}

void BM_IdQuery(benchmark::State& state) {
  long const nodes = state.range(0);
  World& w = world(nodes, state.range(1));
  std::size_t found = 0;
  for (auto _ : state) {
    query::Query<Node> q(w.model);
    constrainToId(q, static_cast<unsigned long>(nodes / 2));
    found = collect(q).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = double(found);
  perNode(state, nodes);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({10'000, 0})->Args({100'000, 0})->Args({100'000, 1'000'000});
  b->ArgNames({"nodes", "others"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BoxQuery)->Apply(sizes);
BENCHMARK(BM_IdQuery)->Apply(sizes);

}  // namespace
