/*
 * Keeps one countdown per fault point and runs a thrower when it reaches zero. A ScopedFault fills
 * the slot of its point and raises the count of armed points; its destructor empties the slot and
 * lowers the count again. In between, each pass through hit for that point takes one off the
 * countdown. Slots are read and written only under one mutex.
 */
#include "platform/probe/faults.hpp"

#include <array>
#include <atomic>
#include <iterator>
#include <mutex>

namespace platform::probe {
namespace {

struct Armed {
  int remaining = 0;  // 0: not armed
  std::function<void()> thrower;
};

std::mutex& faultsMutex() {
  static std::mutex m;
  return m;
}

// Points armed now; an unarmed platform pays one load per point and takes no lock.
std::atomic<int> armedPoints{0};

std::array<Armed, static_cast<std::size_t>(Point::Count)>& armed() {
  static std::array<Armed, static_cast<std::size_t>(Point::Count)> points;
  return points;
}

}  // namespace

void hit(Point point) {
  if (armedPoints.load(std::memory_order_acquire) == 0) {
    return;
  }
  std::function<void()> thrower;
  {
    std::lock_guard lock(faultsMutex());
    Armed& a = armed()[static_cast<std::size_t>(point)];
    // With nth 3, the first two passes leave 2 and 1 and return; the third leaves 0 and goes on to
    // the thrower. Later passes find 0 and return, so a fault fires once per arming.
    if (a.remaining == 0 || --a.remaining > 0) {
      return;
    }
    // Copied so that it can run after the lock is released: a thrower that itself reaches a point
    // would otherwise block on this mutex.
    thrower = a.thrower;
  }
  thrower();
}

char const* name(Point point) {
  static constexpr char const* names[] = {"RegistryLock",
                                          "MetaCreate",
                                          "TxCommit",
                                          "Modifying",
                                          "CheckCompatibleModel",
                                          "InverseAddThis",
                                          "InverseRemoveThis",
                                          "SetContainedByThis",
                                          "BasicSetContainer",
                                          "ResolveProxy",
                                          "NotifyModifying",
                                          "QueryExecute",
                                          "CursorNext",
                                          "NotifyCreated",
                                          "RegistryTypeNames",
                                          "RegistryRootPackage",
                                          "AddBuilder",
                                          "EnterModel",
                                          "DataSourceCreate",
                                          "RegistryType",
                                          "SetInvoker",
                                          "RegistrySerializer",
                                          "Calloc",
                                          "RegisterMarshaler",
                                          "GetPackage",
                                          "GetClass",
                                          "IndexRefresh"};
  // Catches a missing or surplus name but not a swapped one: the names must stay in the order of
  // the enumerators.
  static_assert(std::size(names) == static_cast<std::size_t>(Point::Count));
  return names[static_cast<std::size_t>(point)];
}

ScopedFault::ScopedFault(Point point, int nth, std::function<void()> thrower) : point_(point) {
  std::lock_guard lock(faultsMutex());
  // A point has a single slot, so a second scope on the same point replaces the countdown and
  // thrower of the first.
  armed()[static_cast<std::size_t>(point)] = Armed{nth, std::move(thrower)};
  armedPoints.fetch_add(1);
}

ScopedFault::~ScopedFault() {
  std::lock_guard lock(faultsMutex());
  // Needed when fewer than nth passes came, or the leftover countdown could fire after the scope.
  armed()[static_cast<std::size_t>(point_)] = Armed{};
  armedPoints.fetch_sub(1);
}

}  // namespace platform::probe
