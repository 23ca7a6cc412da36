// A build that fails on the missing primitive type "UInteger64" leaves nothing behind, and
// the next call builds the whole table again.
#include <gtest/gtest.h>

#include <platform/probe/hidden_types.hpp>
#include <platform/probe/journal.hpp>
#include <roadnetwork/runtime/messages.hpp>

#include "expected_slots.hpp"

namespace {

using driving::roadnetwork::MetaPackageZorvani;
using NoSuchTypeError =
    foundation::core::except::Exception<tqk::messages::NoSuchType, std::exception, void>;
using platform::probe::Ev;
using platform::probe::journal;

TEST(MetamodelBuildFailure, MissingUInteger64LeavesNothingAndTheNextCallBuilds) {
  auto& registry = tq::kelv::meta::MetaRegistry::getInstance();
  std::size_t const baseline = platform::probe::liveMetaElements();
  ASSERT_FALSE(tq::kelv::meta::StandardTypes::integerMeta);

  platform::probe::setPrimitiveTypeHidden(u"UInteger64", true);
  {
    platform::probe::JournalScope scope;
    try {
      MetaPackageZorvani::getInstance();
      ADD_FAILURE() << "the build did not fail";
    } catch (NoSuchTypeError const& error) {
      auto const& record = error.GetBaseMsgIDObj();
      EXPECT_EQ(error.GetID(), "tqk:messages:NoSuchType");
      ASSERT_EQ(record.arguments.size(), 1u);
      auto const* name = std::get_if<std::u16string>(&record.arguments[0]);
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(*name, u"UInteger64");
      EXPECT_EQ(name->size(), 10u);
    }
    // Raised after every class, property, operation and argument (slots 0 to 307) was made
    // and before any enumeration; all of them were rolled back with the build transaction.
    EXPECT_EQ(journal().count(Ev::Born), 308u);
    EXPECT_EQ(journal().count(Ev::TxAbort), 1u);
    EXPECT_EQ(journal().count(Ev::TxCommit), 0u);
  }
  meta_test::expectNothingLeft(baseline);
  // The weave did not run.
  EXPECT_FALSE(tq::kelv::meta::StandardTypes::integerMeta);

  platform::probe::setPrimitiveTypeHidden(u"UInteger64", false);
  auto const& table = MetaPackageZorvani::getInstance();
  meta_test::expectFixedUuids(table);
  EXPECT_TRUE(table.t_UInteger64 == registry.getPrimitiveType(u"UInteger64"));
  EXPECT_TRUE(registry.getRootPackage(meta_test::rootUri()) == table.pkg_root);
  EXPECT_EQ(platform::probe::liveMetaElements(), baseline + meta_test::kSlotCount - 1);
  // The weave filled the shared standard handle it found empty.
  EXPECT_TRUE(tq::kelv::meta::StandardTypes::integerMeta);
  EXPECT_TRUE(table.e_LaneType->getUnderlyingType() == tq::kelv::meta::StandardTypes::integerMeta);
}

}  // namespace
