// Closing the library withdraws the marshalers its load registered and unmaps it; opened
// again, it registers them again.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <platform/probe/host_session.hpp>
#include <tq/kelv/vi/marshaler.hpp>

namespace {

namespace host = platform::probe::host;

TEST(Unload, ClosingTheLibraryWithdrawsItsMarshalersAndUnmapsIt) {
  auto const& registry = tq::kelv::vi::MetaMarshalerRegistry::getInstance();
  {
    host::HostSession session(ROADNETWORK_PRODUCT);
    ASSERT_EQ(session.initialize().errorId(), "ok");
    ASSERT_EQ(session.initializePackage("driving.roadnetwork").errorId(), "ok");
    EXPECT_EQ(registry.size(), 6u);
  }
  EXPECT_EQ(registry.size(), 0u);
  void* const still = dlopen(ROADNETWORK_PRODUCT, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(still, nullptr) << "the library stayed mapped";
  if (still != nullptr) {
    dlclose(still);
  }
  host::HostSession again(ROADNETWORK_PRODUCT);
  EXPECT_EQ(again.initialize().errorId(), "ok");
  EXPECT_EQ(registry.size(), 6u);
}

}  // namespace
