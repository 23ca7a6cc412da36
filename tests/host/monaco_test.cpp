// The Monaco network built by a host, through host calls only (monaco::loadThroughHost), held
// against the same network built natively (monaco::load) in the same process: the topology of
// every node, the centre line of every road and the roads a trace matches. The program links
// the product and opens it again as the host does, so both are one instance.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <monaco.hpp>
#include <monaco_host.hpp>
#include <optional>
#include <platform/probe/host.hpp>
#include <platform/probe/host_session.hpp>
#include <roadnetwork/meta/meta_package_zorvani.hpp>
#include <roadnetwork/model.hpp>
#include <roadnetwork/operations/distances.hpp>
#include <vector>

namespace {

namespace host = platform::probe::host;
namespace rn = driving::roadnetwork;
using matrix::from_veltra;
using monaco::HostObject;
using monaco::output;
using monaco::succeeded;

// Takes the outcome by value so that it can be handed on to succeeded together with the call's
// name, then reads the first output as uint64 values. Both single numbers, such as a size, and
// whole ID lists come through here as a vector.
std::vector<std::uint64_t> idsOf(host::Outcome outcome, char const* call) {
  return host::u64s(succeeded(std::move(outcome), call).out());
}

// The length in metres of a centre line given in degrees.
double lengthOf(std::vector<double> const& x, std::vector<double> const& y) {
  // Pi / 180. The inputs are degrees while rn::haversine is given radians, so every coordinate is
  // scaled on its way in; 180 degrees becomes 3.14159.
  double const radians = 0.017453292519943295;
  double length = 0;
  // Starts at the second point, because a leg needs a predecessor. No point or one point therefore
  // gives 0, and lists of different length are read up to the shorter one.
  for (std::size_t k = 1; k < x.size() && k < y.size(); ++k) {
    length += rn::haversine(x[k - 1] * radians, y[k - 1] * radians, x[k] * radians, y[k] * radians);
  }
  return length;
}

// Both networks, each with its data-store manager and map matching, for the whole suite.
struct Networks {
  // The order matters: the session starts before its package, the package before its classes, and
  // the model comes before the network, the manager and the matching, which all take it as their
  // input.
  Networks() : session(ROADNETWORK_PRODUCT) {
    succeeded(session.initialize(), "VLInitialize_zorvani");
    succeeded(session.initializePackage("driving.roadnetwork"), "initializePackage");
    model.emplace(output(session, session.construct("tq.kelv.Model", {}), "Model"));
    network.emplace(output(session,
                           session.construct("driving.roadnetwork.RoadNetwork", {model->get()}),
                           "RoadNetwork"));
    manager.emplace(output(
        session, session.construct("driving.roadnetwork.BackingStoreManager", {model->get()}),
        "BackingStoreManager"));
    matching.emplace(output(session,
                            session.construct("driving.roadnetwork.MapMatching", {model->get()}),
                            "MapMatching"));
    monaco::loadThroughHost(session, network->get(), ROADNETWORK_MONACO_DIR);
    // Counted before anything else binds an object. At this point the model, the network, the
    // manager and the matching are held, so a count above 4 means the loader kept a handle.
    bindingsAfterLoad = host::bindings();

    (void)rn::MetaPackageZorvani::getInstance();
    // Reads the same directory as the host load, so a difference between the two networks comes
    // from the way they were built and not from their data.
    nativeNetwork = monaco::load(nativeModel, ROADNETWORK_MONACO_DIR);
    nativeManager = rn::BackingStoreManager::create(nativeModel, {});
    nativeMatching = rn::MapMatching::create(nativeModel, {});
  }
  // Empties the manager's contents while its handle is still bound, then releases the handles in
  // the reverse order of their making, the model last. The native network is destroyed separately,
  // since it lives in a model of its own.
  ~Networks() {
    session.call("destroyAllContents", {manager->get()});
    matching.reset();
    manager.reset();
    network.reset();
    model.reset();
    nativeNetwork->destroy();
  }

  // Declared first and therefore destroyed last: the host objects below are gone before the
  // session ends, also when the constructor throws halfway and the destructor body does not run.
  host::HostSession session;
  // Optional, because they can be made only in the constructor's body, once the session is
  // initialized and the package is loaded.
  std::optional<HostObject> model, network, manager, matching;
  tq::kelv::Model nativeModel = tq::kelv::Model::create(u"native");
  rn::RoadNetwork nativeNetwork;
  rn::BackingStoreManager nativeManager;
  rn::MapMatching nativeMatching;
  std::size_t bindingsAfterLoad = 0;
};

// The tests share one pair of networks, which is built once and compared many times. A test that
// changed either network would alter what the others compare, so those that call a creating method
// expect it to be refused.
class HostMonaco : public ::testing::Test {
 protected:
  // Built on first use, so that a failed build fails each test rather than skipping it.
  void SetUp() override {
    // When the constructor throws, the pointer stays null, so the next test tries the build again
    // and reports the failure under its own name.
    if (!networks) {
      try {
        networks = std::make_unique<Networks>();
      } catch (std::exception const& e) {
        // A fatal failure in SetUp keeps the test body from running, so no body dereferences the
        // null pointer.
        FAIL() << e.what();
      }
    }
  }
  // Ends the host session at the end of the suite instead of leaving it to static destruction at
  // exit. Resetting a null pointer after failed builds does nothing.
  static void TearDownTestSuite() { networks.reset(); }

  static host::HostSession& session() { return networks->session; }
  static vxArray_tag* network() { return networks->network->get(); }
  static inline std::unique_ptr<Networks> networks;
};

TEST_F(HostMonaco, TheLoaderLeavesOnlyTheCallersFourObjectsBound) {
  EXPECT_EQ(networks->bindingsAfterLoad, 4u);
}

TEST_F(HostMonaco, EveryNodeHasTheNativeNetworksPredecessorsAndSuccessors) {
  HostObject const nodes = output(session(), session().getProperty(network(), "Nodes"), "Nodes");
  // The sizes are compared first because the loop below walks the native nodes and would not
  // notice an extra node on the host's side.
  ASSERT_EQ(idsOf(session().call("size", {nodes.get()}), "size"),
            std::vector<std::uint64_t>{networks->nativeNetwork->getNodes().size()});
  for (auto const& [id, node] : networks->nativeNetwork->getNodes()) {
    from_veltra const nodeId = host::u64({id});
    // The native lists hold unsigned long, which need not be the same type as std::uint64_t, so
    // they are copied into a vector of the host's type before the comparison. The order of the IDs
    // has to agree as well.
    std::vector<unsigned long> const before = networks->nativeNetwork->predecessors(id);
    std::vector<unsigned long> const after = networks->nativeNetwork->successors(id);
    EXPECT_EQ(idsOf(session().call("predecessors", {network(), nodeId.get()}), "predecessors"),
              std::vector<std::uint64_t>(before.begin(), before.end()))
        << id;
    EXPECT_EQ(idsOf(session().call("successors", {network(), nodeId.get()}), "successors"),
              std::vector<std::uint64_t>(after.begin(), after.end()))
        << id;
  }
}

TEST_F(HostMonaco, EveryRoadHasTheNativeNetworksCentreLine) {
  HostObject const roads = output(session(), session().getProperty(network(), "Roads"), "Roads");
  HostObject const filed = output(session(), session().call("values", {roads.get()}), "values");
  ASSERT_EQ(vxGetElementCount(filed.get()), networks->nativeNetwork->getRoads().size());
  // Host arrays are numbered from 1, so the loop runs from 1 up to and including the count.
  for (std::size_t k = 1; k <= vxGetElementCount(filed.get()); ++k) {
    HostObject const road = monaco::elementOf(session(), filed.get(), k);
    std::uint64_t const id = idsOf(session().getProperty(road.get(), "ID"), "ID").at(0);
    HostObject const x =
        output(session(), session().getProperty(road.get(), "CentersX"), "CentersX");
    HostObject const y =
        output(session(), session().getProperty(road.get(), "CentersY"), "CentersY");
    // The roads are paired by ID and not by position. The assertion comes before the first
    // dereference, so a road without a native partner ends the test with its ID.
    rn::Road const native = networks->nativeNetwork->getRoads()[id];
    ASSERT_TRUE(native) << id;
    std::vector<double> const nativeX(native->getCentersX().begin(), native->getCentersX().end());
    std::vector<double> const nativeY(native->getCentersY().begin(), native->getCentersY().end());
    // Compared without a tolerance: both lengths come from the same function summing in the same
    // order, so equal coordinates give the same double, and a rounded coordinate would show.
    EXPECT_EQ(
        lengthOf(host::doubles(succeeded(session().call("values", {x.get()}), "values").out()),
                 host::doubles(succeeded(session().call("values", {y.get()}), "values").out())),
        lengthOf(nativeX, nativeY))
        << id;
  }
}

TEST_F(HostMonaco, TheStreetsTraceMatchesTheNativeNetworksRoads) {
  monaco::StreetTrace const trace =
      monaco::longestStreet(monaco::readRoads(ROADNETWORK_MONACO_DIR));
  // Degrees per metre, about 1 / 111319.5. The 10 m radius becomes about 0.0000898 degrees and the
  // 150 m buffer about 0.00135 degrees.
  double const perMetre = 8.98319244693179e-06;
  networks->nativeMatching->findRoadsByNodeProximityInDeg(trace.latitudes, trace.longitudes,
                                                          10 * perMetre, 150 * perMetre);
  std::vector<unsigned long> const native(networks->nativeMatching->getFoundRoadIDs().begin(),
                                          networks->nativeMatching->getFoundRoadIDs().end());
  // Two empty results would compare equal and prove nothing, so the native match must have found
  // at least one road.
  ASSERT_FALSE(native.empty());

  vxArray_tag* const matching = networks->matching->get();
  from_veltra const latitudes = monaco::hostDoubles(trace.latitudes);
  from_veltra const longitudes = monaco::hostDoubles(trace.longitudes);
  // The same products as in the native call, so both matchings get identical doubles for the
  // radius and the buffer.
  from_veltra const radius = host::num({10 * perMetre}), buffer = host::num({150 * perMetre});
  succeeded(
      session().call("findRoadsByNodeProximityInDeg",
                     {matching, latitudes.get(), longitudes.get(), radius.get(), buffer.get()}),
      "findRoadsByNodeProximityInDeg");
  HostObject const found =
      output(session(), session().getProperty(matching, "FoundRoadIDs"), "FoundRoadIDs");
  EXPECT_EQ(idsOf(session().call("values", {found.get()}), "values"),
            std::vector<std::uint64_t>(native.begin(), native.end()));
}

// The host gets an error's record whole, its arguments in order and each of its kind, and the
// refused call creates nothing.
TEST_F(HostMonaco, ARefusedBulkCreationReachesTheHostAsItsRecord) {
  from_veltra const ids = host::u64({1, 2});
  from_veltra const names = monaco::hostNames({u"a", u"b"});
  // Two IDs need 2 * 3 = 6 position values and 5 are given, while the names fit. The position
  // count is thus the one thing wrong with the call.
  from_veltra const positions = host::num({0, 0, 0, 1, 1});
  std::size_t const nodes = networks->nativeNetwork->getNodes().size();
  host::Outcome const refused =
      session().call("createAllNodes", {network(), ids.get(), names.get(), positions.get()});
  ASSERT_TRUE(refused.error.has_value());
  EXPECT_EQ(refused.error->id, "roadnetwork:exceptions:invalidDimensionsForArgumentsFactor");
  // The 3 is a long and not text: each argument is compared with its kind, so a number turned into
  // a string on the way would fail.
  EXPECT_EQ(refused.error->arguments,
            (std::vector<host::ErrorArgument>{std::string("position"), 3L, std::string("ids")}));
  HostObject const map = output(session(), session().getProperty(network(), "Nodes"), "Nodes");
  EXPECT_EQ(idsOf(session().call("size", {map.get()}), "size"), std::vector<std::uint64_t>{nodes});
}

// A failed call ends the load with the error as the host got it, and binds nothing more.
TEST_F(HostMonaco, ALoadIntoTheFilledNetworkFailsWithTheHostsRecord) {
  // Taken before the second load, so that the comparison after the catch shows whether every
  // object the loader had bound was released while the exception unwound.
  std::size_t const bindings = host::bindings();
  try {
    monaco::loadThroughHost(session(), network(), ROADNETWORK_MONACO_DIR);
    // Reached only when the load did not throw. Without it a load that succeeded twice would pass
    // unnoticed.
    ADD_FAILURE() << "loaded twice";
  } catch (monaco::HostFailure const& failure) {
    // The IDs are already taken by the first load, so the load ends at createAllNodes, and the
    // message is that call's name followed by the error's ID.
    EXPECT_EQ(failure.record().id, "tqk:messages:UniquenessConstraint");
    EXPECT_STREQ(failure.what(), "createAllNodes: tqk:messages:UniquenessConstraint");
  }
  EXPECT_EQ(host::bindings(), bindings);
}

}  // namespace
