// Walking a node's sequence of roads as the written operations read it.
#pragma once

#include <cstddef>
#include <roadnetwork/model.hpp>

namespace driving::roadnetwork::operations {

// Calls `visit` with each road of the sequence in order. Reading resolves proxies in place,
// hence the mutable view of the owned sequence; an entry that resolves to no road is passed
// over.
template <class Visit>
void forEachRoad(tq::kelv::ElementSequence<Road> const& roads, Visit&& visit) {
  auto& sequence = const_cast<tq::kelv::ElementSequence<Road>&>(roads);
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    Road const road = sequence.resolvingGet(sequence.at(i));
    if (road.impl() != nullptr && !road.impl()->isProxy()) {
      visit(road);
    }
  }
}

}  // namespace driving::roadnetwork::operations
