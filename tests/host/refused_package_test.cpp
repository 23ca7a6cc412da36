// A host that refuses the package: the entry point returns without error and registers
// nothing. The call completed, so the once-only registration is spent and a later call
// does not try again.
#include <gtest/gtest.h>

#include <platform/probe/host.hpp>
#include <platform/probe/host_session.hpp>
#include <vobj/classes.hpp>

namespace {

namespace host = platform::probe::host;
using vobj::internal::makeInterned;

TEST(RefusedPackage, TheEntryPointReturnsAndALaterCallDoesNotRegister) {
  host::HostSession session(ROADNETWORK_PRODUCT);
  host::setAddPackageFails(true);
  EXPECT_EQ(session.initialize().errorId(), "ok");
  host::setAddPackageFails(false);
  EXPECT_EQ(vobj::KLSPackage::getPackage(makeInterned("driving")), nullptr);
  EXPECT_EQ(session.initialize().errorId(), "ok");
  EXPECT_EQ(vobj::KLSPackage::getPackage(makeInterned("driving")), nullptr);
}

}  // namespace
