// The library's main job as a host does it: the installed library opened, a road network
// built from real data through the bulk operations, searched by location, and a GPS trace
// matched to its roads, by host calls only. The data directory (nodes.csv, roads.csv) is the
// first argument.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <monaco_host.hpp>
#include <platform/probe/host.hpp>
#include <platform/probe/host_session.hpp>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

namespace host = platform::probe::host;
using matrix::from_veltra;
using monaco::HostObject;
using monaco::output;
using monaco::succeeded;

// A value the host reads from a call's single output.
std::vector<std::uint64_t> idsOf(host::Outcome outcome, std::string const& call) {
  return host::u64s(succeeded(std::move(outcome), call).out());
}
double numberOf(host::Outcome outcome, std::string const& call) {
  return host::doubles(succeeded(std::move(outcome), call).out()).at(0);
}

std::ostream& operator<<(std::ostream& out, host::ErrorArgument const& a) {
  if (auto const* text = std::get_if<std::string>(&a)) {
    return out << '"' << *text << '"';
  }
  return out << std::get<long>(a);
}

int run(std::string const& directory) {
  host::HostSession session(ROADNETWORK_LIBRARY);
  succeeded(session.initialize(), "VLInitialize_zorvani");
  succeeded(session.initializePackage("driving.roadnetwork"), "initialize driving.roadnetwork");

  // A model, its network, and the data-store manager and map matching the network uses. Each
  // host object is released when it goes.
  from_veltra const name = host::str(u"example");
  HostObject const model =
      output(session, session.construct("tq.kelv.Model", {name.get()}), "Model");
  HostObject const network = output(
      session, session.construct("driving.roadnetwork.RoadNetwork", {model.get()}), "RoadNetwork");
  HostObject const manager =
      output(session, session.construct("driving.roadnetwork.BackingStoreManager", {model.get()}),
             "BackingStoreManager");
  HostObject const matching = output(
      session, session.construct("driving.roadnetwork.MapMatching", {model.get()}), "MapMatching");
  succeeded(session.setProperty(network.get(), "BackStore", manager.get()), "BackStore");
  succeeded(session.setProperty(network.get(), "MapMatch", matching.get()), "MapMatch");

  monaco::loadThroughHost(session, network.get(), directory);
  {
    HostObject const nodes = output(session, session.getProperty(network.get(), "Nodes"), "Nodes");
    HostObject const roads = output(session, session.getProperty(network.get(), "Roads"), "Roads");
    std::cout << "network: " << idsOf(session.call("size", {nodes.get()}), "size").at(0)
              << " nodes, " << idsOf(session.call("size", {roads.get()}), "size").at(0)
              << " roads\n";
  }

  // The roads at the nodes of a box around node 1.
  from_veltra const one = host::u64({1});
  // The answer is an array of the nodes; it and its element taken out are two handles, each
  // released once.
  HostObject const found =
      output(session, session.call("findNodeByIDs", {manager.get(), one.get()}), "findNodeByIDs");
  HostObject const first = monaco::elementOf(session, found.get(), 1);
  double const x = numberOf(session.getProperty(first.get(), "PositionX"), "PositionX");
  double const y = numberOf(session.getProperty(first.get(), "PositionY"), "PositionY");
  double const margin = 0.002;  // degrees, about 200 m north-south
  from_veltra const xMin = host::num({x - margin}), xMax = host::num({x + margin});
  from_veltra const yMin = host::num({y - margin}), yMax = host::num({y + margin});
  std::vector<std::uint64_t> const near =
      idsOf(session.call("findRoadIDsByNodeLocation",
                         {manager.get(), xMin.get(), xMax.get(), yMin.get(), yMax.get()}),
            "findRoadIDsByNodeLocation");
  std::cout << "box around node " << idsOf(session.getProperty(first.get(), "ID"), "ID").at(0)
            << ": " << near.size() << " roads\n";

  // A trace along the centre lines of the roads of the longest street, one point per
  // interior centre, matched to the network.
  monaco::StreetTrace const trace = monaco::longestStreet(monaco::readRoads(directory));
  double const perMetre = 8.98319244693179e-06;  // degrees of latitude per metre, roughly
  from_veltra const latitudes = monaco::hostDoubles(trace.latitudes);
  from_veltra const longitudes = monaco::hostDoubles(trace.longitudes);
  from_veltra const radius = host::num({10 * perMetre}), buffer = host::num({150 * perMetre});
  succeeded(
      session.call("findRoadsByNodeProximityInDeg",
                   {matching.get(), latitudes.get(), longitudes.get(), radius.get(), buffer.get()}),
      "findRoadsByNodeProximityInDeg");
  HostObject const foundIds =
      output(session, session.getProperty(matching.get(), "FoundRoadIDs"), "FoundRoadIDs");
  std::vector<std::uint64_t> const ids = idsOf(session.call("values", {foundIds.get()}), "values");
  std::set<std::uint64_t> const matched(ids.begin(), ids.end());
  std::size_t const hits =
      static_cast<std::size_t>(std::count_if(trace.roadIds.begin(), trace.roadIds.end(),
                                             [&](unsigned long id) { return matched.count(id); }));
  std::cout << "trace of " << trace.latitudes.size() << " points along " << trace.roadIds.size()
            << " roads of one street: " << matched.size() << " roads matched, " << hits
            << " of them the street's own\n";
  from_veltra const x0 = host::num({trace.longitudes[0]}), y0 = host::num({trace.latitudes[0]});
  from_veltra const x1 = host::num({trace.longitudes[1]}), y1 = host::num({trace.latitudes[1]});
  from_veltra const zero = host::num({0});
  double const apart = numberOf(
      session.call("approxGreatCircleDistance", {matching.get(), x0.get(), y0.get(), x1.get(),
                                                 y1.get(), zero.get(), zero.get()}),
      "approxGreatCircleDistance");
  std::cout << "its first two points lie " << apart << " degrees apart, about " << apart / perMetre
            << " m\n";

  // Errors are records (component, key, arguments) for the host to word.
  from_veltra const twoIds = host::u64({1, 2});
  from_veltra const names = monaco::hostNames({u"a", u"b"});
  from_veltra const fivePositions = host::num({0, 0, 0, 1, 1});
  host::Outcome const refused = session.call(
      "createAllNodes", {network.get(), twoIds.get(), names.get(), fivePositions.get()});
  if (refused.error) {
    std::string const& id = refused.error->id;
    std::size_t const colon = id.rfind(':');
    std::cout << "error record \"" << id.substr(0, colon) << "\", " << id.substr(colon + 1)
              << ", (";
    for (std::size_t i = 0; i < refused.error->arguments.size(); ++i) {
      std::cout << (i > 0 ? ", " : "") << refused.error->arguments[i];
    }
    std::cout << ")\n";
  }

  // Roads and nodes hold each other: the model's contents go together.
  succeeded(session.call("destroyAllContents", {manager.get()}), "destroyAllContents");
  return hits == trace.roadIds.size() && refused.error ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: roadnetwork_example <directory of nodes.csv and roads.csv>\n";
    return 2;
  }
  int result = 1;
  try {
    result = run(argv[1]);
  } catch (monaco::HostFailure const& failure) {
    std::cerr << failure.what() << " (" << failure.record().what << ")\n";
    return 1;
  }
  // Every host object released and the library unloaded: the host holds nothing of it.
  std::cout << "left: " << host::liveHostObjects() << " host objects, " << host::bindings()
            << " bindings\n";
  bool const clean = host::liveHostObjects() == 0 && host::bindings() == 0;
  return clean ? result : 1;
}
