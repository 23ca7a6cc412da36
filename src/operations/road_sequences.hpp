// Walking a node's sequence of roads as the written operations read it.
#pragma once

#include <cstddef>
#include <roadnetwork/model.hpp>

namespace driving::roadnetwork::operations {

// Calls `visit` with each road of the sequence in order, resolving proxies in place; an entry
// that resolves to no road is passed over.
template <class Visit>
void forEachRoad(tq::kelv::ElementSequence<Road> const& roads, Visit&& visit) {
  for (std::size_t i = 0; i < roads.size(); ++i) {
    Road const road = roads.resolvingGet(roads.at(i));
    if (road.impl() != nullptr && !road.impl()->isProxy()) {
      visit(road);
    }
  }
}

}  // namespace driving::roadnetwork::operations
