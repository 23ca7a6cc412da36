// In the host's USM mode every call of the entry point registers the package again.
#include <gtest/gtest.h>

#include <platform/probe/host.hpp>
#include <platform/probe/host_session.hpp>
#include <vobj/classes.hpp>

namespace {

TEST(Usm, EachCallRegistersThePackageAgain) {
  platform::probe::host::setUsm(true);
  platform::probe::host::HostSession session(ROADNETWORK_PRODUCT);
  for (std::size_t calls = 1; calls <= 3; ++calls) {
    ASSERT_TRUE(session.initialize().ok());
    vobj::KLSPackage* driving =
        vobj::KLSPackage::getPackage(vobj::internal::makeInterned("driving"));
    ASSERT_NE(driving, nullptr);
    EXPECT_EQ(driving->subPackages().size(), calls);
  }
  platform::probe::host::setUsm(false);
}

}  // namespace
