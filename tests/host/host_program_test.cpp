// A host program linked as the README tells a host to link (the host session only), doing what
// a host does first: a look-up's result read element by element, one node held by two
// handles, single-valued properties handed several values or none, every handle released
// once, and the library loaded and unloaded three times, nothing left with the host after
// each.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <matrix/from_veltra.hpp>
#include <platform/probe/host.hpp>
#include <platform/probe/host_session.hpp>
#include <string>
#include <vector>

#include "host_values.hpp"

namespace {

namespace host = platform::probe::host;
using matrix::from_veltra;

char const kIncompatible[] = "tqk:messages:CannotCastIncompatibleTypes";

// The outcome's one output, which the program releases; the test stops when the call fails.
class Handle {
 public:
  Handle(host::HostSession& session, host::Outcome outcome)
      : session_(session), outcome_(std::move(outcome)) {
    EXPECT_EQ(outcome_.errorId(), "ok");
  }
  Handle(Handle const&) = delete;
  ~Handle() {
    if (outcome_.ok()) {
      EXPECT_EQ(session_.release(outcome_.out()).errorId(), "ok");
    }
  }
  vxArray_tag* get() const { return outcome_.out(); }

 private:
  host::HostSession& session_;
  host::Outcome outcome_;
};

double number(host::HostSession& session, vxArray_tag const* object, char const* property) {
  host::Outcome const read = session.getProperty(object, property);
  EXPECT_EQ(read.errorId(), "ok") << property;
  return read.ok() ? host::doubles(read.out()).at(0) : -1;
}

std::int32_t literal(host::HostSession& session, vxArray_tag const* object, char const* property) {
  Handle const read(session, session.getProperty(object, property));
  std::vector<std::int32_t> const values = host::int32s(read.get());
  return values.size() == 1 ? values.front() : -1;
}

bool libraryMapped() {
  void* const handle = dlopen(ROADNETWORK_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) {
    dlclose(handle);
  }
  return handle != nullptr;
}

void aHostsFirstSteps() {
  host::HostSession session(ROADNETWORK_LIBRARY);
  ASSERT_EQ(session.initialize().errorId(), "ok");
  ASSERT_EQ(session.initializePackage("driving.roadnetwork").errorId(), "ok");
  from_veltra const name = host::str(u"program");
  Handle const model(session, session.construct("tq.kelv.Model", {name.get()}));
  Handle const network(session,
                       session.construct("driving.roadnetwork.RoadNetwork", {model.get()}));
  Handle const manager(session,
                       session.construct("driving.roadnetwork.BackingStoreManager", {model.get()}));
  from_veltra const nodeIds = host::u64({1, 2});
  from_veltra const nodeNames = namesOf(2);
  from_veltra const positions = host::num({0, 0, 0, 1e-4, 0, 0});
  ASSERT_EQ(
      session
          .call("createAllNodes", {network.get(), nodeIds.get(), nodeNames.get(), positions.get()})
          .errorId(),
      "ok");
  from_veltra const roadId = host::u64({10}), weight = host::num({1}), both = host::num({3});
  from_veltra const start = host::u64({1}), end = host::u64({2});
  from_veltra const roadName = namesOf(1);
  ASSERT_EQ(session
                .call("createAllRoads", {network.get(), roadId.get(), roadName.get(), weight.get(),
                                         both.get(), start.get(), end.get()})
                .errorId(),
            "ok");

  // A look-up of two nodes: an array of their class; element 2 is a handle of its own.
  {
    Handle const found(session, session.call("findNodeByIDs", {manager.get(), nodeIds.get()}));
    EXPECT_EQ(host::className(found.get()), "driving.roadnetwork.Node");
    Handle const second(session, session.element(found.get(), 2));
    EXPECT_EQ(number(session, second.get(), "ID"), 2.0);
  }

  // Node 1 through the network's map and through a look-up: one object, two handles; the
  // first released, the second still answers.
  {
    Handle const nodes(session, session.getProperty(network.get(), "Nodes"));
    from_veltra const first = host::num({1});
    from_veltra const one = host::u64({1});
    Handle const viaLookUp(session, session.call("findNodeByIDs", {manager.get(), one.get()}));
    { Handle const viaMap(session, session.call("element", {nodes.get(), first.get()})); }
    EXPECT_EQ(number(session, viaLookUp.get(), "ID"), 1.0);
  }

  // Single-valued properties refuse several values and none, keeping what they hold.
  {
    Handle const roads(session, session.getProperty(network.get(), "Roads"));
    from_veltra const first = host::num({1});
    Handle const road(session, session.call("element", {roads.get(), first.get()}));
    from_veltra const two = host::num({5, 6});
    EXPECT_EQ(session.setProperty(road.get(), "Weight", two.get()).errorId(), "host:CannotConvert");
    EXPECT_EQ(number(session, road.get(), "Weight"), 1.0);
    from_veltra const noNames = host::cell({});
    EXPECT_EQ(session.setProperty(road.get(), "Direction", noNames.get()).errorId(), kIncompatible);
    EXPECT_EQ(literal(session, road.get(), "Direction"), 3);
    from_veltra const numbers = host::i32({1, 2});
    Handle const forwardBackward(
        session, session.construct("driving.roadnetwork.DirectionOfTravel", {numbers.get()}));
    EXPECT_EQ(session.setProperty(road.get(), "Direction", forwardBackward.get()).errorId(),
              kIncompatible);
    EXPECT_EQ(literal(session, road.get(), "Direction"), 3);
  }

  // Nodes and roads hold each other: the manager frees the model's contents.
  EXPECT_EQ(session.call("destroyAllContents", {manager.get()}).errorId(), "ok");
}

TEST(HostProgram, ThreeSessionsEachLeaveNothingAndTakeTheLibraryAlong) {
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    aHostsFirstSteps();
    EXPECT_EQ(host::bindings(), 0u);
    EXPECT_EQ(host::liveHostObjects(), 0u);
    EXPECT_FALSE(libraryMapped()) << "the library left the process";
  }
}

}  // namespace
