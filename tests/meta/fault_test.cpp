// A framework call failing anywhere in the build leaves nothing behind, no type name
// included: the error reaches the caller, and a later call builds the whole table from the
// start and registers every name again.
#include <gtest/gtest.h>

#include <platform/probe/faults.hpp>
#include <stdexcept>
#include <string>

#include "expected_slots.hpp"

namespace {

using driving::roadnetwork::MetaPackageZorvani;
using platform::probe::Point;
using platform::probe::ScopedFault;

TEST(MetamodelBuildFault, EachFailingStepLeavesNothingAndTheBuildIsRepeatable) {
  tq::kelv::meta::MetaRegistry::getInstance();
  std::size_t const baseline = platform::probe::liveMetaElements();
  int const lastCreate = meta_test::kCreatedThroughInterface;

  struct Case {
    Point point;
    int nth;
    char const* what;
  };
  Case const cases[] = {
      {Point::RegistryLock, 1, "the lock of the build"},
      {Point::RegistryLock, 2, "the lock of the first create pass"},
      {Point::RegistryLock, 3, "the lock of the second create pass"},
      {Point::Modifying, 1, "the imported URIs of the root package"},
      {Point::MetaCreate, 1, "package driving"},
      {Point::MetaCreate, 50, "an element of the second pass"},
      {Point::MetaCreate, 200, "an element of the second pass"},
      {Point::MetaCreate, lastCreate, "the last literal"},
      {Point::RegistryTypeNames, 1, "the names of the first class"},
      {Point::RegistryTypeNames, 2, "the names of the second class"},
      {Point::RegistryTypeNames, 39, "the names of the first enumeration"},
      {Point::RegistryTypeNames, 44, "the names of the last enumeration"},
      {Point::TxCommit, 1, "the commit of the build"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " (pass " + std::to_string(c.nth) + ")");
    {
      ScopedFault fault(c.point, c.nth);
      EXPECT_THROW(MetaPackageZorvani::getInstance(), std::runtime_error);
    }
    meta_test::expectNothingLeft(baseline);
  }

  // The build makes exactly that many elements and registers 44 types by name: a fault armed
  // one later never fires.
  ScopedFault beyond(Point::MetaCreate, lastCreate + 1);
  ScopedFault beyondNames(Point::RegistryTypeNames, 45);
  auto const& table = MetaPackageZorvani::getInstance();
  meta_test::expectFixedUuids(table);
  meta_test::expectTypeNames(table);
  EXPECT_TRUE(tq::kelv::meta::MetaRegistry::getInstance().getRootPackage(meta_test::rootUri()) ==
              table.pkg_root);
  EXPECT_EQ(platform::probe::liveMetaElements(), baseline + meta_test::kSlotCount - 1);
}

}  // namespace
