// The native bulk creation of nodes then roads from the arrays, timed alone: the model and
// the network are made and destroyed untimed, a fresh pair per run.
#pragma once

#include <benchmark/benchmark.h>

#include <monaco.hpp>
#include <roadnetwork/model.hpp>

namespace bench {

inline void timeNativeBulk(benchmark::State& state, monaco::BulkArrays const& a) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      tq::kelv::Model const model = tq::kelv::Model::create(u"bulk");
      driving::roadnetwork::RoadNetwork const network =
          driving::roadnetwork::RoadNetwork::create(model, {});
      state.ResumeTiming();
      network->createAllNodes(a.nodeIds, a.nodeNames, a.positions);
      network->createAllRoads(a.roadIds, a.roadNames, a.weights, a.directions, a.starts, a.ends);
      state.PauseTiming();
      network->destroy();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(a.nodeIds.size() + a.roadIds.size()));
}

}  // namespace bench
