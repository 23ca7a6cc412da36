// A host program linked only to the stand-in host, as a program outside this tree links it:
// a look-up's result read element by element, one node held by two handles, every handle
// released once, and nothing left with the host at the end.
#include <gtest/gtest.h>

#include <matrix/from_veltra.hpp>
#include <platform/probe/host.hpp>
#include <platform/probe/host_session.hpp>
#include <vector>

namespace {

namespace host = platform::probe::host;
using matrix::from_veltra;

from_veltra names(std::size_t n) {
  std::vector<from_veltra> cells;
  for (std::size_t i = 0; i < n; ++i) {
    cells.push_back(host::str(u"node"));
  }
  return host::cell(std::move(cells));
}

std::uint64_t idOf(host::HostSession& session, vxArray_tag const* handle) {
  host::Outcome const id = session.getProperty(handle, "ID");
  EXPECT_EQ(id.errorId(), "ok");
  return id.ok() ? host::u64s(id.out()).at(0) : 0;
}

TEST(HandlesWalk, AHostReleasesEachHandleOnceAndLeavesNothing) {
  {
    host::HostSession session(ROADNETWORK_PRODUCT);
    ASSERT_EQ(session.initialize().errorId(), "ok");
    ASSERT_EQ(session.initializePackage("driving.roadnetwork").errorId(), "ok");
    host::Outcome const model = session.construct("tq.kelv.Model", {});
    ASSERT_EQ(model.errorId(), "ok");
    host::Outcome const network =
        session.construct("driving.roadnetwork.RoadNetwork", {model.out()});
    host::Outcome const manager =
        session.construct("driving.roadnetwork.BackingStoreManager", {model.out()});
    ASSERT_EQ(network.errorId(), "ok");
    ASSERT_EQ(manager.errorId(), "ok");
    from_veltra const nodeIds = host::u64({1, 2});
    from_veltra const nodeNames = names(2);
    from_veltra const positions = host::num({0, 0, 0, 1e-4, 0, 0});
    ASSERT_EQ(session
                  .call("createAllNodes",
                        {network.out(), nodeIds.get(), nodeNames.get(), positions.get()})
                  .errorId(),
              "ok");

    // A look-up of two nodes: an array of their class, element 2 a handle of its own.
    host::Outcome const found = session.call("findNodeByIDs", {manager.out(), nodeIds.get()});
    ASSERT_EQ(found.errorId(), "ok");
    EXPECT_EQ(host::className(found.out()), "driving.roadnetwork.Node");
    host::Outcome const second = session.element(found.out(), 2);
    ASSERT_EQ(second.errorId(), "ok");
    EXPECT_EQ(idOf(session, second.out()), 2u);
    EXPECT_TRUE(session.release(found.out()).ok());
    EXPECT_TRUE(session.release(second.out()).ok());

    // Node 1 through the network's map and through a look-up: one object, two handles.
    host::Outcome const nodes = session.getProperty(network.out(), "Nodes");
    from_veltra const first = host::num({1});
    host::Outcome const viaMap = session.call("element", {nodes.out(), first.get()});
    from_veltra const one = host::u64({1});
    host::Outcome const viaLookUp = session.call("findNodeByIDs", {manager.out(), one.get()});
    ASSERT_EQ(viaMap.errorId(), "ok");
    ASSERT_EQ(viaLookUp.errorId(), "ok");
    EXPECT_TRUE(session.release(viaMap.out()).ok());
    EXPECT_EQ(idOf(session, viaLookUp.out()), 1u);
    EXPECT_TRUE(session.release(viaLookUp.out()).ok());
    EXPECT_TRUE(session.release(nodes.out()).ok());

    // Nodes and roads hold each other: the manager frees the model's contents.
    EXPECT_EQ(session.call("destroyAllContents", {manager.out()}).errorId(), "ok");
    for (host::Outcome const* held : {&manager, &network, &model}) {
      EXPECT_TRUE(session.release(held->out()).ok());
    }
    EXPECT_EQ(host::bindings(), 0u);
  }
  EXPECT_EQ(host::bindings(), 0u);
  EXPECT_EQ(host::liveHostObjects(), 0u);
}

}  // namespace
