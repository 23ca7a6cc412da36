// The stand-in's journal in a program that is no test: it records nothing unless asked to.
// This program keeps the plain test main, which leaves the journal as the platform ships it.
#include <gtest/gtest.h>

#include <platform/probe/journal.hpp>
#include <tq/kelv/meta/registry.hpp>

namespace {

using platform::probe::Ev;
using platform::probe::journal;

TEST(QuietJournal, RecordsNothingUntilSwitchedOnAndAScopeRecordsOnlyWhileItLives) {
  auto& registry = tq::kelv::meta::MetaRegistry::getInstance();
  (void)registry.lock();
  (void)registry.getType(u"Real");
  EXPECT_FALSE(journal().enabled());
  EXPECT_TRUE(journal().events().empty());
  {
    platform::probe::JournalScope const scope;
    (void)registry.lock();
    EXPECT_EQ(journal().count(Ev::RegistryLock, &registry), 1u);
  }
  EXPECT_FALSE(journal().enabled()) << "a scope leaves the journal as it found it";
  (void)registry.lock();
  EXPECT_TRUE(journal().events().empty());
}

}  // namespace
