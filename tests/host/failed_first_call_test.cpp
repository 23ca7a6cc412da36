// First calls of the entry point that fail register nothing and leave the registration to
// the next call, which registers the package once.
#include <gtest/gtest.h>

#include <platform/probe/faults.hpp>
#include <platform/probe/host_session.hpp>
#include <vobj/classes.hpp>

namespace {

namespace probe = platform::probe;
using vobj::internal::makeInterned;

TEST(FailedFirstCall, TheNextCallRegistersThePackageOnce) {
  probe::host::HostSession session(ROADNETWORK_PRODUCT);
  struct Failure {
    probe::Point point;
    char const* errorId;
  };
  Failure const failures[] = {{probe::Point::GetClass, "std:injected fault"},
                              {probe::Point::Calloc, "std:bad_alloc"},
                              {probe::Point::GetPackage, "std:injected fault"}};
  for (Failure const& f : failures) {
    {
      probe::ScopedFault const fault(f.point, 1);
      EXPECT_EQ(session.initialize().errorId(), f.errorId) << probe::name(f.point);
    }
    EXPECT_EQ(vobj::KLSPackage::getPackage(makeInterned("driving")), nullptr)
        << probe::name(f.point);
  }
  for (int call = 0; call < 2; ++call) {
    ASSERT_TRUE(session.initialize().ok());
    vobj::KLSPackage* driving = vobj::KLSPackage::getPackage(makeInterned("driving"));
    ASSERT_NE(driving, nullptr);
    EXPECT_EQ(driving->subPackages().size(), 1u);
  }
}

}  // namespace
