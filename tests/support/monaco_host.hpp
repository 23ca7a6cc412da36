// Builds the Monaco network through a host session, by host calls only, as monaco::load does
// natively: for the example, the host tests and the host benchmarks. Also the host arrays
// those need, made from the reader's vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <platform/probe/host_session.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "monaco_reader.hpp"

namespace monaco {

// A host call that failed: what was called, and the error as the host got it.
class HostFailure : public std::runtime_error {
 public:
  HostFailure(std::string const& call, platform::probe::host::ErrorRecord record);
  platform::probe::host::ErrorRecord const& record() const { return record_; }

 private:
  platform::probe::host::ErrorRecord record_;
};

// The outcome when it succeeded; else HostFailure naming `call`.
platform::probe::host::Outcome succeeded(platform::probe::host::Outcome outcome,
                                         std::string const& call);

// A host object that its holder releases when it goes (its binding and the reference that
// holds), also when a later call failed.
class HostObject {
 public:
  HostObject(platform::probe::host::HostSession& session, matrix::from_veltra object);
  HostObject(HostObject&& other) noexcept = default;
  HostObject& operator=(HostObject&&) = delete;
  ~HostObject();
  vxArray_tag* get() const { return object_.get(); }

 private:
  platform::probe::host::HostSession* session_;
  matrix::from_veltra object_;
};

// The single output of a call that succeeded, to be released; else HostFailure naming `call`.
HostObject output(platform::probe::host::HostSession& session,
                  platform::probe::host::Outcome outcome, std::string const& call);

// Host arrays of the values, 1-by-n; the names as a 1-by-n cell array of strings.
matrix::from_veltra hostDoubles(std::vector<double> const& values);
matrix::from_veltra hostIds(std::vector<unsigned long> const& values);
matrix::from_veltra hostNames(std::vector<std::u16string> const& names);
// Element k (from 1) of an object array the host handed out, as a handle of its own to be
// released; else HostFailure.
HostObject elementOf(platform::probe::host::HostSession& session, vxArray_tag const* objects,
                     std::size_t k);

// The bulk arrays as the host passes them to createAllNodes and createAllRoads.
struct HostBulkArrays {
  matrix::from_veltra nodeIds, nodeNames, positions;
  matrix::from_veltra roadIds, roadNames, weights, directions, starts, ends;
};
HostBulkArrays hostBulkArrays(BulkArrays const& a);

// Fills `network`, a "driving.roadnetwork.RoadNetwork" object of `session`, from the files:
// createAllNodes and createAllRoads from bulkArrays, then per road of the network's Roads
// map setGeometry, createAllRoadSegmentNodes, createAllRoadSegments and its segment's
// setGeometry (z and banking 0, no heading). Every object it is handed on the way (the Roads
// map, each road, its RoadSegments and the segment) it releases again, so it must not run
// while the caller holds objects of these. A failed call raises HostFailure, leaving what
// was built before it.
void loadThroughHost(platform::probe::host::HostSession& session, vxArray_tag const* network,
                     std::string const& directory, std::size_t tiles = 1);

}  // namespace monaco
