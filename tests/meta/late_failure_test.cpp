// A build that fails after its commit, as it registers the root package, leaves no type name
// and no root package registered and keeps nothing of the build alive; a type registered apart
// from the package keeps its name, and the next call builds the whole table again.
#include <gtest/gtest.h>

#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <platform/probe/test_meta_package.hpp>
#include <stdexcept>

#include "expected_slots.hpp"

namespace {

using driving::roadnetwork::MetaPackageZorvani;
using platform::probe::Ev;
using platform::probe::journal;
using platform::probe::Point;

TEST(MetamodelLateFailure, RegisteringTheRootPackageFailsAfterTheCommit) {
  auto& registry = tq::kelv::meta::MetaRegistry::getInstance();
  platform::probe::TestMetaPackage const doubles;
  tq::kelv::meta::Enum const outside = doubles.makeEnum("test.Outside", {{u"One", 1}});
  std::size_t const baseline = platform::probe::liveMetaElements();
  {
    platform::probe::JournalScope scope;
    platform::probe::ScopedFault fault(Point::RegistryRootPackage, 1);
    EXPECT_THROW(MetaPackageZorvani::getInstance(), std::runtime_error);
    // The weave registered every name and the build committed before the failure.
    EXPECT_EQ(journal().count(Ev::RegistryTypeNames), 44u);
    EXPECT_EQ(journal().count(Ev::TxCommit), 1u);
    EXPECT_EQ(journal().count(Ev::TxAbort), 0u);
  }
  meta_test::expectNothingLeft(baseline);
  EXPECT_TRUE(registry.getType(u"test.Outside") == outside);

  auto const& table = MetaPackageZorvani::getInstance();
  EXPECT_TRUE(registry.getRootPackage(meta_test::rootUri()) == table.pkg_root);
  meta_test::expectFixedUuids(table);
  meta_test::expectTypeNames(table);
  EXPECT_EQ(platform::probe::liveMetaElements(), baseline + meta_test::kSlotCount - 1);
}

}  // namespace
