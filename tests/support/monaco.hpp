// Builds a road network from the Monaco data through the network's bulk operations, for the
// tests and benchmarks that call the library directly; the reader is monaco_reader.hpp.
#pragma once

#include <cstddef>
#include <roadnetwork/model.hpp>
#include <string>

#include "monaco_reader.hpp"

namespace monaco {

// A network in `model` filled from the files: nodes at (longitude, latitude, 0), roads with
// weight 1, their direction and centre line, and one segment each between two segment nodes
// that carry the road's end node identifiers (one for a loop), with z and banking 0 and no
// heading.
driving::roadnetwork::RoadNetwork load(tq::kelv::Model const& model, std::string const& directory,
                                       std::size_t tiles = 1);

}  // namespace monaco
