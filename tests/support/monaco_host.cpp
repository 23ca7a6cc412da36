/*
 * Wraps host calls so that a failed outcome becomes an exception and an object handed out is
 * released by its holder. The loader makes the bulk calls first, then walks the roads the host
 * returns and matches each to its file row and tile by identifier. Arrays passed to a call are
 * held in locals that outlive it.
 */
#include "monaco_host.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vobj/objects.hpp>

namespace monaco {

namespace host = platform::probe::host;
using matrix::from_veltra;

// The base class is initialised before record_, so the message reads record.id before the record
// is moved away.
HostFailure::HostFailure(std::string const& call, host::ErrorRecord record)
    : std::runtime_error(call + ": " + record.id), record_(std::move(record)) {}

host::Outcome succeeded(host::Outcome outcome, std::string const& call) {
  if (!outcome.ok()) {
    throw HostFailure(call, *outcome.error);
  }
  return outcome;
}

namespace {

// T must be the element type that classId stands for, since the data pointer is cast to T*
// unchecked. An empty vector gives a 1-by-0 array and skips the copy.
template <class T>
from_veltra numeric(std::vector<T> const& values, int classId) {
  from_veltra a(vxCreateNumericMatrix(1, values.size(), classId, vxREAL));
  if (!values.empty()) {
    std::copy(values.begin(), values.end(), static_cast<T*>(vxGetData(a.get())));
  }
  return a;
}

// The single output of a call that must give one.
from_veltra outputOf(host::Outcome outcome, std::string const& call) {
  host::Outcome done = succeeded(std::move(outcome), call);
  // A call can succeed and still give no output, so this is checked apart from failure.
  if (done.outs.empty()) {
    throw std::runtime_error(call + ": no output");
  }
  // Moves the first output out; further ones are dropped with `done`.
  return std::move(done.outs.front());
}

}  // namespace

HostObject::HostObject(host::HostSession& session, from_veltra object)
    : session_(&session), object_(std::move(object)) {}

// The session is held by plain pointer and must outlive the object. A moved-from holder still has
// session_ set, so the test on object_ decides whether there is anything to release.
HostObject::~HostObject() {
  if (object_) {
    session_->release(object_.get());
  }
}

HostObject output(host::HostSession& session, host::Outcome outcome, std::string const& call) {
  return HostObject(session, outputOf(std::move(outcome), call));
}

from_veltra hostDoubles(std::vector<double> const& values) {
  return numeric(values, vxDOUBLE_CLASS);
}

from_veltra hostIds(std::vector<unsigned long> const& values) {
  // The values are copied as unsigned long into 64-bit elements, so a platform with a 32-bit
  // unsigned long must fail to build here.
  static_assert(sizeof(unsigned long) == sizeof(std::uint64_t));
  return numeric(values, vxUINT64_CLASS);
}

from_veltra hostNames(std::vector<std::u16string> const& names) {
  from_veltra a(vxCreateCellMatrix(1, names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Cells are indexed from 0, unlike the elements in elementOf. The name is passed as a
    // null-terminated string, so it would end at an embedded null.
    vxSetCell(a.get(), i, vxCreateString_UTF16(names[i].c_str()));
  }
  return a;
}

HostObject elementOf(host::HostSession& session, vxArray_tag const* objects, std::size_t k) {
  return output(session, session.element(objects, k), "element " + std::to_string(k));
}

HostBulkArrays hostBulkArrays(BulkArrays const& a) {
  // The order must follow the members of HostBulkArrays: they share one type, so a swapped pair
  // would still compile.
  return {hostIds(a.nodeIds),        hostNames(a.nodeNames), hostDoubles(a.positions),
          hostIds(a.roadIds),        hostNames(a.roadNames), hostDoubles(a.weights),
          hostDoubles(a.directions), hostIds(a.starts),      hostIds(a.ends)};
}

void loadThroughHost(host::HostSession& session, vxArray_tag const* network,
                     std::string const& directory, std::size_t tiles) {
  std::vector<NodeRow> const nodes = readNodes(directory);
  std::vector<RoadRow> const roads = readRoads(directory);
  Tiling const t = tiling(nodes, roads);
  {
    HostBulkArrays const h = hostBulkArrays(bulkArrays(nodes, roads, tiles));
    succeeded(session.call("createAllNodes",
                           {network, h.nodeIds.get(), h.nodeNames.get(), h.positions.get()}),
              "createAllNodes");
    succeeded(session.call("createAllRoads",
                           {network, h.roadIds.get(), h.roadNames.get(), h.weights.get(),
                            h.directions.get(), h.starts.get(), h.ends.get()}),
              "createAllRoads");
  }

  // Each road's row and tile by its identifier.
  std::unordered_map<unsigned long, std::pair<RoadRow const*, std::size_t>> rows;
  for (std::size_t tile = 0; tile < tiles; ++tile) {
    for (RoadRow const& r : roads) {
      // Uses the same offset as bulkArrays: with an idStep of 500, road 7 of tile 2 is filed under
      // 1007 with its row and tile 2. The map points into `roads`, which must stay unchanged while
      // it is used.
      rows.emplace(r.id + tile * t.idStep, std::make_pair(&r, tile));
    }
  }
  HostObject const roadMap = output(session, session.getProperty(network, "Roads"), "Roads");
  // The values bind every road at once: each road's handle is released when the loader
  // ends, the array's at once.
  std::vector<HostObject> filed;
  {
    HostObject const values = output(session, session.call("values", {roadMap.get()}), "values");
    for (std::size_t k = 1; k <= vxGetElementCount(values.get()); ++k) {
      filed.push_back(elementOf(session, values.get(), k));
    }
  }
  from_veltra const noHeading(vxCreateNumericMatrix(0, 0, vxDOUBLE_CLASS, vxREAL));
  from_veltra const first = host::num({1});  // the host counts elements from 1
  for (HostObject const& road : filed) {
    std::vector<std::uint64_t> const id =
        host::u64s(outputOf(session.getProperty(road.get(), "ID"), "ID").get());
    // Roads are looked up by identifier, so the loop does not depend on the order in which the
    // host lists them.
    auto const found = rows.find(id.at(0));
    if (found == rows.end()) {
      // The Roads map also lists roads the network held before this call; one whose identifier is
      // not in `rows` ends the load here, after the bulk creations.
      throw std::runtime_error("a road not in the files: " + std::to_string(id.at(0)));
    }
    RoadRow const& r = *found->second.first;
    std::size_t const tile = found->second.second;
    unsigned long const offset = tile * t.idStep;
    from_veltra const x = hostDoubles(tileLongitudes(r, t, tile));
    from_veltra const y = hostDoubles(r.latitudes);
    succeeded(session.call("setGeometry", {road.get(), x.get(), y.get()}), "Road.setGeometry");
    std::vector<unsigned long> segmentNodes{r.start + offset};
    // A loop road starts and ends at one node, so its identifier is passed once.
    if (r.end != r.start) {
      segmentNodes.push_back(r.end + offset);
    }
    from_veltra const segmentNodeIds = hostIds(segmentNodes);
    succeeded(session.call("createAllRoadSegmentNodes", {road.get(), segmentNodeIds.get()}),
              "createAllRoadSegmentNodes");
    from_veltra const ids = hostIds({r.id + offset});
    from_veltra const starts = hostIds({r.start + offset});
    from_veltra const ends = hostIds({r.end + offset});
    succeeded(
        session.call("createAllRoadSegments", {road.get(), ids.get(), starts.get(), ends.get()}),
        "createAllRoadSegments");
    HostObject const segments =
        output(session, session.getProperty(road.get(), "RoadSegments"), "RoadSegments");
    // The road was given one segment just above, so element 1 is that segment. It is declared
    // after `segments` and therefore released before it.
    HostObject const segment =
        output(session, session.call("element", {segments.get(), first.get()}), "element");
    // One zero per centre point; the same array serves as both z and banking.
    from_veltra const flat = hostDoubles(std::vector<double>(r.latitudes.size(), 0.0));
    succeeded(session.call("setGeometry", {segment.get(), x.get(), y.get(), flat.get(), flat.get(),
                                           noHeading.get()}),
              "RoadSegment.setGeometry");
  }
}

}  // namespace monaco
