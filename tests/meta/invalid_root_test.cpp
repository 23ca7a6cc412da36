// An element of the root uuid whose valid flag is clear is left in place; the build goes on
// and its new root package takes the uuid and the URI over.
#include <gtest/gtest.h>

#include <algorithm>
#include <platform/probe/journal.hpp>

#include "expected_slots.hpp"

namespace {

using driving::roadnetwork::MetaPackageZorvani;
using platform::probe::Ev;
using platform::probe::journal;

TEST(MetamodelStaleRoot, AnInvalidOneIsLeftInPlace) {
  auto& registry = tq::kelv::meta::MetaRegistry::getInstance();
  tq::kelv::meta::Package const stale = meta_test::seedRootPackage();
  platform::probe::invalidate(stale);
  ASSERT_FALSE(stale.impl()->isValid());

  platform::probe::JournalScope scope;
  auto const& table = MetaPackageZorvani::getInstance();

  // Not destroyed: still in the model's index, with its URI, and no removal transaction ran.
  auto const elements = registry.getModel()->getElements();
  EXPECT_NE(std::find(elements.begin(), elements.end(), stale), elements.end());
  EXPECT_EQ(journal().count(Ev::Destroyed, stale.impl<tq::kelv::ModelElement::Impl>()), 0u);
  EXPECT_EQ(journal().count(Ev::TxBegin), 1u);
  EXPECT_EQ(stale->getUri(), meta_test::rootUri());

  EXPECT_FALSE(table.pkg_root == stale);
  EXPECT_TRUE(registry.getRootPackage(meta_test::rootUri()) == table.pkg_root);
  EXPECT_TRUE(registry.getModel()->findElement(driving::roadnetwork::identity::rootUuid,
                                               tq::kelv::FIND_VALID_ONLY) == table.pkg_root);
  meta_test::expectFixedUuids(table);
}

}  // namespace
