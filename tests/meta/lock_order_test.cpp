// A thread that holds the registry's lock asks for the handle table while another thread has
// already started the first build and waits for that lock: both end, with the table of one
// build. Taking the two locks in opposite orders would leave both waiting for ever, so a
// watchdog ends the process if they do not finish in time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <platform/probe/journal.hpp>
#include <string>
#include <thread>

#include "expected_slots.hpp"

namespace {

using namespace std::chrono_literals;
using driving::roadnetwork::MetaPackageZorvani;
using platform::probe::Ev;
using platform::probe::journal;

// Ends the process unless it is dismissed within the given time.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return dismissed_; })) {
            std::fputs("deadlock: the lock holder and the first build wait for each other\n",
                       stderr);
            std::_Exit(EXIT_FAILURE);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard const lock(mutex_);
      dismissed_ = true;
    }
    done_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool dismissed_ = false;
  std::thread thread_;
};

// The scheduler state of a thread of this process ('R' running, 'S' sleeping, ...).
char stateOf(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto const end = line.rfind(')');
  return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

// Whether the thread went to sleep (it blocks on a lock) within the limit; seen on several
// polls in a row so that a passing sleep does not count.
bool blocks(pid_t thread, std::chrono::seconds limit) {
  auto const until = std::chrono::steady_clock::now() + limit;
  int asleep = 0;
  while (asleep < 5 && std::chrono::steady_clock::now() < until) {
    asleep = stateOf(thread) == 'S' ? asleep + 1 : 0;
    std::this_thread::sleep_for(2ms);
  }
  return asleep == 5;
}

TEST(MetamodelLockOrder, ALockHolderAndAStartedFirstBuildBothEnd) {
  auto& registry = tq::kelv::meta::MetaRegistry::getInstance();
  std::size_t const baseline = platform::probe::liveMetaElements();
  platform::probe::JournalScope scope;
  Watchdog const watchdog(30s);

  MetaPackageZorvani const* built = nullptr;
  MetaPackageZorvani const* held = nullptr;
  auto lock = registry.lock();
  std::atomic<pid_t> builderId{0};
  std::thread builder([&] {
    builderId.store(gettid());
    built = &MetaPackageZorvani::getInstance();
  });
  while (builderId.load() == 0) {
    std::this_thread::yield();
  }
  EXPECT_TRUE(blocks(builderId.load(), 10s)) << "the first build never waited for the lock";
  held = &MetaPackageZorvani::getInstance();
  lock.unlock();
  builder.join();

  ASSERT_NE(held, nullptr);
  EXPECT_EQ(built, held);
  // The holder's lock and the three of one build; one transaction.
  EXPECT_EQ(journal().count(Ev::RegistryLock), 4u);
  EXPECT_EQ(journal().count(Ev::TxBegin), 1u);
  EXPECT_EQ(platform::probe::liveMetaElements(), baseline + meta_test::kSlotCount - 1);
  EXPECT_TRUE(registry.getRootPackage(meta_test::rootUri()) == held->pkg_root);
}

}  // namespace
