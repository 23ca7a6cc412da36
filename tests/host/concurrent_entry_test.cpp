// Two threads call the entry point at once: one registers the package while the other waits
// for it, and the package is registered once.
#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <platform/probe/host_session.hpp>
#include <thread>
#include <vobj/classes.hpp>

namespace {

namespace host = platform::probe::host;

TEST(ConcurrentEntry, TwoThreadsRegisterThePackageOnce) {
  host::HostSession session(ROADNETWORK_PRODUCT);
  std::array<host::Outcome, 2> outcomes;
  std::latch start(outcomes.size());
  {
    std::array<std::jthread, 2> threads;
    for (std::size_t i = 0; i < threads.size(); ++i) {
      threads[i] = std::jthread([&, i] {
        start.arrive_and_wait();
        outcomes[i] = session.initialize();
      });
    }
  }
  for (host::Outcome const& outcome : outcomes) {
    EXPECT_EQ(outcome.errorId(), "ok");
  }
  vobj::KLSPackage* driving = vobj::KLSPackage::getPackage(vobj::internal::makeInterned("driving"));
  ASSERT_NE(driving, nullptr);
  ASSERT_EQ(driving->subPackages().size(), 1u);
  EXPECT_EQ(driving->subPackages().front()->qualifiedName(), "driving.roadnetwork");
}

}  // namespace
