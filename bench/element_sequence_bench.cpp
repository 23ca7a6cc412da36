// Element sequences at 10^3, 10^4 and 10^5 entries, over the classes of the sequence tests:
// appending, membership, inserting at the front, erasing and clearing, with the release of a
// plain vector of counted handles as the yardstick for clearing. Each figure also counts the
// allocations per element handled ("allocs").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <platform/probe/journal.hpp>
#include <vector>

#include "counting_new.hpp"
#include "per_size.hpp"
#include "sequence_doubles.hpp"

namespace {

using namespace sequence_doubles;

// The journal would grow by an event at every hook.
struct QuietJournal {
  QuietJournal() { platform::probe::journal().setEnabled(false); }
} const quietJournal;

// n free roads in one model, made once per size.
struct Roads {
  explicit Roads(std::size_t n) {
    roads.reserve(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
      roads.emplace_back(new RoadImpl(model));
    }
    spare = roads.back();
    roads.pop_back();
  }
  static Roads& of(benchmark::State const& state) { return bench::perSize<Roads>(state); }
  Node node() const { return Node(new NodeImpl(model)); }
  // A node whose plain references hold every road.
  Node nodeLinkingAll() const {
    Node n = node();
    for (Road const& road : roads) {
      impl(n).links.add(road);
    }
    return n;
  }

  Model model = Model::create();
  std::vector<Road> roads;
  Road spare;  // not among the roads
};

using bench::Allocations;

// Appending to a two-way sequence also sets each road's start node; a plain one only stores.
template <bool twoWay>
void BM_Append(benchmark::State& state) {
  Roads& w = Roads::of(state);
  Allocations counted;
  for (auto _ : state) {
    state.PauseTiming();
    Node node = w.node();
    ElementSequence<Road>& sequence = twoWay ? impl(node).outgoing : impl(node).links;
    state.ResumeTiming();
    counted.start();
    for (Road const& road : w.roads) {
      sequence.add(road);
    }
    counted.stop();
    state.PauseTiming();
    node = Node();
    state.ResumeTiming();
  }
  counted.report(state, state.range(0));
}
void BM_AppendTwoWay(benchmark::State& state) {
  BM_Append<true>(state);
}
void BM_AppendPlain(benchmark::State& state) {
  BM_Append<false>(state);
}

// With a single-valued opposite the element is asked: one property read, whatever the length.
void BM_ContainsTwoWay(benchmark::State& state) {
  Roads& w = Roads::of(state);
  Node const node = w.node();
  ElementSequence<Road>& out = impl(node).outgoing;
  for (Road const& road : w.roads) {
    out.add(road);
  }
  Allocations counted;
  std::size_t i = 0;
  counted.start();
  for (auto _ : state) {
    benchmark::DoNotOptimize(out.contains(w.roads[i]));
    i = i + 1 == w.roads.size() ? 0 : i + 1;
  }
  counted.stop();
  counted.report(state, 1);
}

// Without one, a scan: an absent element is the worst case.
void BM_ContainsScan(benchmark::State& state) {
  Roads& w = Roads::of(state);
  Node const node = w.nodeLinkingAll();
  ElementSequence<Road>& links = impl(node).links;
  Allocations counted;
  counted.start();
  for (auto _ : state) {
    benchmark::DoNotOptimize(links.contains(w.spare));
  }
  counted.stop();
  counted.report(state, 1);
}

// Inserting at the front moves every entry; the last entry is erased again (no move) to keep
// the length.
void BM_InsertAtFront(benchmark::State& state) {
  Roads& w = Roads::of(state);
  Node const node = w.nodeLinkingAll();
  ElementSequence<Road>& links = impl(node).links;
  links.add(w.spare);
  links.eraseAt(links.at(links.size() - 1));  // room for one more, so the vector never grows
  Allocations counted;
  counted.start();
  for (auto _ : state) {
    links.insertAt(links.begin(), w.spare);
    links.eraseAt(links.at(links.size() - 1));
  }
  counted.stop();
  counted.report(state, 1);
}

// Erasing at the front moves every entry; the erased road is appended again.
void BM_EraseAtFront(benchmark::State& state) {
  Roads& w = Roads::of(state);
  Node const node = w.nodeLinkingAll();
  ElementSequence<Road>& links = impl(node).links;
  Allocations counted;
  counted.start();
  for (auto _ : state) {
    Road const front = links.resolvingGet(links.begin());
    links.eraseAt(links.begin());
    links.add(front);
  }
  counted.stop();
  counted.report(state, 1);
}

// Replacing in a two-way sequence: a free road takes an entry's place and the road it replaced
// is the free one of the next step. The new road's end is read once.
void BM_ReplaceTwoWay(benchmark::State& state) {
  Roads& w = Roads::of(state);
  Node const node = w.node();
  ElementSequence<Road>& out = impl(node).outgoing;
  for (Road const& road : w.roads) {
    out.add(road);
  }
  Road free = w.spare;
  Allocations counted;
  std::size_t i = 0;
  counted.start();
  for (auto _ : state) {
    Road const replaced = out.resolvingGet(out.at(i));
    out.setAt(out.at(i), free);
    free = replaced;
    i = i + 1 == out.size() ? 0 : i + 1;
  }
  counted.stop();
  counted.report(state, 1);
}

// Clearing a plain reference drops the handles; a two-way one first releases every road's
// start node.
template <bool twoWay>
void BM_Clear(benchmark::State& state) {
  Roads& w = Roads::of(state);
  Node const node = w.node();
  ElementSequence<Road>& sequence = twoWay ? impl(node).outgoing : impl(node).links;
  Allocations counted;
  for (auto _ : state) {
    state.PauseTiming();
    for (Road const& road : w.roads) {
      sequence.add(road);
    }
    state.ResumeTiming();
    counted.start();
    sequence.getGenericInterface()->genericClear();
    counted.stop();
  }
  counted.report(state, state.range(0));
}
void BM_ClearPlain(benchmark::State& state) {
  BM_Clear<false>(state);
}
void BM_ClearTwoWay(benchmark::State& state) {
  BM_Clear<true>(state);
}

// The yardstick: a vector of n counted handles released.
void BM_ReleaseHandleVector(benchmark::State& state) {
  Roads& w = Roads::of(state);
  std::vector<ModelElement> handles;
  handles.reserve(w.roads.size());
  Allocations counted;
  for (auto _ : state) {
    state.PauseTiming();
    handles.assign(w.roads.begin(), w.roads.end());
    state.ResumeTiming();
    counted.start();
    handles.clear();
    counted.stop();
  }
  counted.report(state, state.range(0));
}

#define SIZES Arg(1000)->Arg(10000)->Arg(100000)
BENCHMARK(BM_AppendTwoWay)->SIZES;
BENCHMARK(BM_AppendPlain)->SIZES;
BENCHMARK(BM_ContainsTwoWay)->SIZES;
BENCHMARK(BM_ContainsScan)->SIZES;
BENCHMARK(BM_InsertAtFront)->SIZES;
BENCHMARK(BM_EraseAtFront)->SIZES;
BENCHMARK(BM_ReplaceTwoWay)->SIZES;
BENCHMARK(BM_ClearPlain)->SIZES;
BENCHMARK(BM_ClearTwoWay)->SIZES;
BENCHMARK(BM_ReleaseHandleVector)->SIZES;

}  // namespace
