// A marshaler registration that fails while the library loads: the load returns, the
// marshalers registered before it stay, and the entry point raises the failure on each call.
#include <gtest/gtest.h>

#include <optional>
#include <platform/probe/faults.hpp>
#include <platform/probe/host_session.hpp>
#include <stdexcept>
#include <tq/kelv/vi/marshaler.hpp>
#include <vobj/classes.hpp>

namespace {

TEST(FailedLoad, TheEntryPointRaisesWhatTheLoadRaised) {
  std::optional<platform::probe::host::HostSession> session;
  {
    platform::probe::ScopedFault const fault(platform::probe::Point::RegisterMarshaler, 3, [] {
      throw std::runtime_error("third registration");
    });
    session.emplace(ROADNETWORK_PRODUCT);
  }
  EXPECT_EQ(tq::kelv::vi::MetaMarshalerRegistry::getInstance().size(), 2u);
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(session->initialize().errorId(), "std:third registration");
  }
  EXPECT_EQ(vobj::KLSPackage::getPackage(vobj::internal::makeInterned("driving")), nullptr);
}

}  // namespace
