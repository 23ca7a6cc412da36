// The library's main job: a road network built from real data through the bulk operations,
// searched by location, and a GPS trace matched to its roads. The data directory (nodes.csv,
// roads.csv) is the first argument.
#include <algorithm>
#include <iostream>
#include <monaco.hpp>
#include <roadnetwork/meta/meta_package_zorvani.hpp>
#include <roadnetwork/model.hpp>
#include <roadnetwork/operations/distances.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <set>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: roadnetwork_example <directory of nodes.csv and roads.csv>\n";
    return 2;
  }
  using namespace driving::roadnetwork;
  (void)MetaPackageZorvani::getInstance();
  tq::kelv::Model const model = tq::kelv::Model::create(u"example");
  RoadNetwork const network = monaco::load(model, argv[1]);
  std::cout << "network: " << network->getNodes().size() << " nodes, " << network->getRoads().size()
            << " roads\n";

  // The roads at the nodes of a box around the first node.
  BackingStoreManager const manager = BackingStoreManager::create(model, {});
  Node const first = network->getNodes().begin()->second;
  double const margin = 0.002;  // degrees, about 200 m north-south
  std::vector<unsigned long> const near = manager->findRoadIDsByNodeLocation(
      first->getPositionX() - margin, first->getPositionX() + margin,
      first->getPositionY() - margin, first->getPositionY() + margin);
  std::cout << "box around node " << first->getID() << ": " << near.size() << " roads\n";

  // A trace along the centre lines of the roads of the longest street, one point per
  // interior centre, matched to the network.
  std::vector<monaco::RoadRow> const rows = monaco::readRoads(argv[1]);
  std::vector<monaco::RoadRow> street;
  for (auto const& row : rows) {
    std::vector<monaco::RoadRow> same;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(same),
                 [&](monaco::RoadRow const& r) { return r.way == row.way; });
    if (same.size() > street.size()) {
      street = same;
    }
  }
  std::vector<double> latitudes, longitudes;
  std::set<unsigned long> truth;
  for (auto const& road : street) {
    truth.insert(road.id);
    for (std::size_t k = 1; k + 1 < road.latitudes.size(); ++k) {
      latitudes.push_back(road.latitudes[k]);
      longitudes.push_back(road.longitudes[k]);
    }
  }
  MapMatching const matching = MapMatching::create(model, {});
  double const perMetre = 8.98319244693179e-06;  // degrees of latitude per metre, roughly
  matching->findRoadsByNodeProximityInDeg(latitudes, longitudes, 10 * perMetre, 150 * perMetre);
  std::set<unsigned long> matched;
  for (unsigned long const id : matching->getFoundRoadIDs()) {
    matched.insert(id);
  }
  std::size_t const hits = static_cast<std::size_t>(std::count_if(
      truth.begin(), truth.end(), [&](unsigned long id) { return matched.count(id); }));
  std::cout << "trace of " << latitudes.size() << " points along " << street.size()
            << " roads of one street: " << matched.size() << " roads matched, " << hits
            << " of them the street's own\n";
  double const radians = 0.017453292519943295;
  std::cout << "its first two points lie "
            << haversine(longitudes[0] * radians, latitudes[0] * radians, longitudes[1] * radians,
                         latitudes[1] * radians)
            << " m apart\n";

  // Errors are records (component, key, arguments) for the host to word.
  try {
    network->createAllNodes({1, 2}, {u"a", u"b"}, {0, 0, 0, 1, 1});
  } catch (foundation::core::except::IMsgIDException const& error) {
    std::cout << "error " << error.GetID() << " with " << error.GetBaseMsgIDObj().arguments.size()
              << " arguments\n";
  }
  network->destroy();  // roads and nodes hold each other
  return hits == truth.size() ? 0 : 1;
}
