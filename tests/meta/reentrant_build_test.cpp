// A call for the handle table from inside its own build (here from a framework call the build
// makes) raises instead of starting a second build within the first; the build fails, leaves
// nothing behind, and the next call builds.
#include <gtest/gtest.h>

#include <platform/probe/faults.hpp>
#include <stdexcept>

#include "expected_slots.hpp"

namespace {

using driving::roadnetwork::MetaPackageZorvani;
using platform::probe::Point;
using platform::probe::ScopedFault;

TEST(MetamodelReentry, ACallFromInsideTheBuildFailsItAndTheNextCallBuilds) {
  tq::kelv::meta::MetaRegistry::getInstance();
  std::size_t const baseline = platform::probe::liveMetaElements();
  {
    ScopedFault const inside(Point::MetaCreate, 1, [] { MetaPackageZorvani::getInstance(); });
    EXPECT_THROW(MetaPackageZorvani::getInstance(), std::logic_error);
  }
  meta_test::expectNothingLeft(baseline);

  auto const& table = MetaPackageZorvani::getInstance();
  EXPECT_EQ(&table, &MetaPackageZorvani::getInstance());
  EXPECT_EQ(platform::probe::liveMetaElements(), baseline + meta_test::kSlotCount - 1);
}

}  // namespace
