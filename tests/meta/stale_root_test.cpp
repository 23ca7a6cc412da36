// A valid root package left in the registry's model by an earlier build is unregistered and
// destroyed in a committed transaction of its own before the new one, of the same uuid, is
// made.
#include <gtest/gtest.h>

#include <platform/probe/journal.hpp>

#include "expected_slots.hpp"

namespace {

using driving::roadnetwork::MetaPackageZorvani;
using platform::probe::Ev;
using platform::probe::journal;

TEST(MetamodelStaleRoot, AValidOneIsReplacedByTheNewRootPackage) {
  auto& registry = tq::kelv::meta::MetaRegistry::getInstance();
  tq::kelv::meta::Package const stale = meta_test::seedRootPackage();
  ASSERT_TRUE(registry.getRootPackage(meta_test::rootUri()) == stale);

  platform::probe::JournalScope scope;
  auto const& table = MetaPackageZorvani::getInstance();

  EXPECT_FALSE(stale.impl()->isValid());
  EXPECT_FALSE(table.pkg_root == stale);
  EXPECT_EQ(table.pkg_root.impl()->getUuid(), stale.impl()->getUuid());
  EXPECT_TRUE(registry.getRootPackage(meta_test::rootUri()) == table.pkg_root);
  EXPECT_TRUE(registry.getModel()->findElement(driving::roadnetwork::identity::rootUuid,
                                               tq::kelv::FIND_INCLUDING_INVALID) == table.pkg_root);
  // The removal and the build each ran in a transaction of their own, both committed.
  EXPECT_EQ(journal().count(Ev::Destroyed, stale.impl<tq::kelv::ModelElement::Impl>()), 1u);
  EXPECT_EQ(journal().count(Ev::TxBegin), 2u);
  EXPECT_EQ(journal().count(Ev::TxCommit), 2u);
  meta_test::expectFixedUuids(table);
}

}  // namespace
