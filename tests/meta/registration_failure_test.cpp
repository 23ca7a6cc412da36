// A build that fails at any of its registrations (a type's factories, an invoker, a
// serializer) leaves nothing behind, and the next build makes every registration again with
// the same identities.
#include <gtest/gtest.h>

#include <platform/probe/faults.hpp>
#include <platform/probe/journal.hpp>
#include <stdexcept>
#include <tq/kelv/meta/serializer.hpp>

#include "expected_registrations.hpp"
#include "expected_slots.hpp"

namespace {

using driving::roadnetwork::MetaPackageZorvani;
using platform::probe::Ev;
using platform::probe::journal;
using platform::probe::Point;

TEST(RegistrationFailure, AnyFailedRegistrationLeavesNothingAndTheNextBuildMakesThemAll) {
  // The registry's own elements (its bootstrap classes and primitive types) exist first.
  tq::kelv::meta::MetaRegistry::getInstance();
  std::size_t const baseline = platform::probe::liveMetaElements();
  struct Point_ {
    Point point;
    std::size_t passes;
  };
  Point_ const points[] = {{Point::RegistryType, 44},
                           {Point::SetInvoker, meta_test::attachedInvokers()},
                           {Point::RegistrySerializer, 18}};
  for (auto const& [point, passes] : points) {
    for (std::size_t nth = 1; nth <= passes; ++nth) {
      SCOPED_TRACE(std::string(platform::probe::name(point)) + " #" + std::to_string(nth));
      {
        platform::probe::JournalScope scope;
        platform::probe::ScopedFault fault(point, static_cast<int>(nth));
        EXPECT_THROW(MetaPackageZorvani::getInstance(), std::runtime_error);
        EXPECT_EQ(journal().count(Ev::TxAbort), 1u);
      }
      // Registrations, invokers and serializers each count their type or operation: with no
      // meta element of the build alive, none of them is left.
      meta_test::expectNothingLeft(baseline);
    }
  }

  platform::probe::JournalScope scope;
  auto const& table = MetaPackageZorvani::getInstance();
  EXPECT_EQ(journal().count(Ev::RegistryType), 44u);
  EXPECT_EQ(journal().count(Ev::RegistryTypeNames), 44u);
  EXPECT_EQ(journal().count(Ev::SetInvoker), meta_test::attachedInvokers());
  EXPECT_EQ(journal().count(Ev::RegistrySerializer), 18u);
  meta_test::expectFixedUuids(table);
  meta_test::expectTypeNames(table);
  for (auto const& row : meta_test::kExpectedInvokers) {
    auto const operation = tq::kelv::meta::Operation::of(table.slot(row.slot));
    EXPECT_EQ(operation->getInvoker() != nullptr, row.attached) << row.operation;
  }
  EXPECT_NE(tq::kelv::meta::PropertySerializerRegistry::getInstance().getPropertySerializer(
                table.e_TaperType, "PublicID"),
            nullptr);
  EXPECT_EQ(platform::probe::liveMetaElements(), baseline + meta_test::kSlotCount - 1);
}

}  // namespace
