// The registration of host packages, called straight from the library: a dotted path creates
// its missing parents top-level first, and a registration that fails leaves the host without
// the package and lets the next one register.
#include <gtest/gtest.h>

#include <new>
#include <platform/probe/faults.hpp>
#include <platform/probe/host.hpp>
#include <platform/probe/journal.hpp>
#include <roadnetwork/host/names.hpp>
#include <roadnetwork/host/package.hpp>
#include <stdexcept>
#include <string>
#include <vector>
#include <vobj/classes.hpp>

namespace {

namespace probe = platform::probe;
using tq::kelv::vi::EmptyParentPackage;
using vobj::internal::makeInterned;

using Calls = std::vector<std::string>;

// The packages the host was handed since the journal was last cleared, in call order.
Calls hostCalls() {
  Calls calls;
  for (probe::Event const& e : probe::journal().events()) {
    if (e.kind == probe::Ev::HostCall) {
      calls.push_back(e.text);
    }
  }
  return calls;
}

std::size_t subPackagesOf(char const* name) {
  vobj::KLSPackage* p = vobj::KLSPackage::getPackage(makeInterned(name));
  return p != nullptr ? p->subPackages().size() : 0;
}

class PackageRegistration : public ::testing::Test {
 protected:
  void SetUp() override { probe::host::resetPackages(); }
  void TearDown() override {
    probe::host::setAddPackageFails(false);
    probe::host::resetPackages();
  }
  probe::JournalScope journal_;
};

TEST_F(PackageRegistration, ADottedPathRegistersItsMissingParentsTopLevelFirst) {
  struct Step {
    char const* path;
    Calls calls;
  };
  Step const steps[] = {
      {"a.b.c", {"addPackage a", "addSubPackage a.b", "addSubPackage a.b.c"}},
      {"a.b.d", {"addSubPackage a.b.d"}},
      {"e", {"addPackage e"}},
  };
  for (Step const& step : steps) {
    probe::journal().clear();
    auto* package = roadnetwork::host::zeroFilled<EmptyParentPackage>(step.path);
    ASSERT_TRUE(package->registerPackage()) << step.path;
    EXPECT_EQ(hostCalls(), step.calls) << step.path;
    vobj::KLSPackage* registered = vobj::KLSPackage::getPackage(makeInterned(step.path));
    ASSERT_NE(registered, nullptr) << step.path;
    EXPECT_EQ(registered->info(), package) << step.path;
  }
  EXPECT_EQ(subPackagesOf("a.b"), 2u);
}

// A look-up failing while parents are created frees the parents not yet handed to the host;
// the package itself stays with the caller.
TEST_F(PackageRegistration, AFailedLookUpFreesTheParentsNotYetHanded) {
  struct Case {
    int nth;
    Calls handed;
  };
  Case const cases[] = {
      {1, {}}, {2, {}}, {3, {"addPackage a"}}, {4, {"addPackage a", "addSubPackage a.b"}}};
  for (Case const& c : cases) {
    probe::host::resetPackages();
    probe::journal().clear();
    auto* package = roadnetwork::host::zeroFilled<EmptyParentPackage>("a.b.c");
    {
      probe::ScopedFault const fault(probe::Point::GetPackage, c.nth);
      EXPECT_THROW(package->registerPackage(), std::runtime_error) << c.nth;
    }
    EXPECT_EQ(hostCalls(), c.handed) << c.nth;
    EXPECT_TRUE(package->registerPackage()) << c.nth;
    EXPECT_EQ(subPackagesOf("a.b"), 1u) << c.nth;
  }
}

TEST_F(PackageRegistration, AParentTheHostRefusesEndsTheRegistrationWithoutASubPackageCall) {
  probe::host::setAddPackageFails(true);
  EXPECT_FALSE(roadnetwork::host::registerHostPackage());
  auto* package = roadnetwork::host::zeroFilled<EmptyParentPackage>("a.b.c");
  EXPECT_FALSE(package->registerPackage());
  delete package;
  EXPECT_EQ(hostCalls(), Calls{});
  EXPECT_EQ(vobj::KLSPackage::getPackage(makeInterned("driving")), nullptr);

  probe::host::setAddPackageFails(false);
  EXPECT_TRUE(roadnetwork::host::registerHostPackage());
  EXPECT_EQ(subPackagesOf("driving"), 1u);
}

// Each failure passes out of the registration and frees what the host was not handed; the
// parent handed before a failing look-up stays with the host, and the next registration
// reuses it.
TEST_F(PackageRegistration, AFailedRegistrationPassesItsErrorAndTheNextRegisters) {
  struct Case {
    char const* what;
    probe::Point point;
    int nth;
    bool outOfMemory;
    Calls handed;
  };
  Case const cases[] = {
      {"the argument class is missing", probe::Point::GetClass, 1, false, {}},
      {"no memory for the package", probe::Point::Calloc, 1, true, {}},
      {"no memory for its parent", probe::Point::Calloc, 2, true, {}},
      {"the parent's look-up fails", probe::Point::GetPackage, 1, false, {}},
      {"the created parent's look-up fails",
       probe::Point::GetPackage,
       2,
       false,
       {"addPackage driving"}},
  };
  for (Case const& c : cases) {
    probe::host::resetPackages();
    probe::journal().clear();
    {
      probe::ScopedFault const fault(c.point, c.nth);
      if (c.outOfMemory) {
        EXPECT_THROW(roadnetwork::host::registerHostPackage(), std::bad_alloc) << c.what;
      } else {
        EXPECT_THROW(roadnetwork::host::registerHostPackage(), std::runtime_error) << c.what;
      }
    }
    EXPECT_EQ(hostCalls(), c.handed) << c.what;
    EXPECT_EQ(vobj::KLSPackage::getPackage(makeInterned("driving.roadnetwork")), nullptr) << c.what;
    EXPECT_TRUE(roadnetwork::host::registerHostPackage()) << c.what;
    EXPECT_EQ(subPackagesOf("driving"), 1u) << c.what;
  }
}

}  // namespace
