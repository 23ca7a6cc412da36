// The host of the tests that link the product: the library opened as the host does, its
// package initialised, and the test wrappers' classes registered and built.
#pragma once

#include <gtest/gtest.h>

#include <platform/probe/host_session.hpp>
#include <vobj/classes.hpp>

#include "wrappers.hpp"

namespace host_test {

inline platform::probe::host::HostSession* openHostWithWrappers() {
  using vobj::internal::makeInterned;
  auto* session = new platform::probe::host::HostSession(ROADNETWORK_PRODUCT);
  EXPECT_TRUE(session->initialize().ok());
  EXPECT_EQ(session->initializePackage("driving.roadnetwork").errorId(), "ok");
  vobj::KLSPackage* package = vobj::KLSPackage::getPackage(makeInterned("driving.roadnetwork"));
  driving::roadnetwork::vi::GeoReferenceWrapper::registerClass(package);
  driving::roadnetwork::vi::RoadNetworkWrapper::registerClass(package);
  vobj::KLSClass::getClass(makeInterned("driving.roadnetwork.GeoReference"));
  vobj::KLSClass::getClass(makeInterned("driving.roadnetwork.RoadNetwork"));
  return session;
}

// One host for the suite, and a new "tq.kelv.Model" object for each test.
class HostFixture : public ::testing::Test {
 public:
  static void SetUpTestSuite() { session = openHostWithWrappers(); }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  void SetUp() override {
    platform::probe::host::Outcome made = session->construct("tq.kelv.Model", {});
    ASSERT_EQ(made.errorId(), "ok");
    model = std::move(made.outs.front());
  }

  static inline platform::probe::host::HostSession* session = nullptr;
  matrix::from_veltra model;
};

}  // namespace host_test
