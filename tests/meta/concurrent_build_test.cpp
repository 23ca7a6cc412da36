// Two threads that ask for the handle table first, at the same moment, share one build.
#include <gtest/gtest.h>

#include <barrier>
#include <platform/probe/journal.hpp>
#include <thread>

#include "expected_slots.hpp"

namespace {

using driving::roadnetwork::MetaPackageZorvani;
using platform::probe::Ev;
using platform::probe::journal;

TEST(MetamodelConcurrency, TwoFirstCallersGetTheTableOfOneBuild) {
  auto& registry = tq::kelv::meta::MetaRegistry::getInstance();
  std::size_t const baseline = platform::probe::liveMetaElements();
  platform::probe::JournalScope scope;

  std::barrier start(2);
  MetaPackageZorvani const* seen[2] = {nullptr, nullptr};
  auto call = [&](int i) {
    start.arrive_and_wait();
    seen[i] = &MetaPackageZorvani::getInstance();
  };
  std::thread first(call, 0);
  std::thread second(call, 1);
  first.join();
  second.join();

  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  // One build: the lock of initialize and of its two create passes, one transaction, and one
  // element per slot but the registry's primitive type.
  EXPECT_EQ(journal().count(Ev::RegistryLock), 3u);
  EXPECT_EQ(journal().count(Ev::TxBegin), 1u);
  EXPECT_EQ(journal().count(Ev::TxCommit), 1u);
  EXPECT_EQ(platform::probe::liveMetaElements(), baseline + meta_test::kSlotCount - 1);
  EXPECT_TRUE(registry.getRootPackage(meta_test::rootUri()) == seen[0]->pkg_root);
}

}  // namespace
