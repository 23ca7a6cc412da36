/*
 * Routes the replaced global operator new and delete through one malloc/free pair that keeps
 * atomic counts of live and total allocations, and holds the countdown that FailingAllocation arms
 * to make one later allocation throw.
 */
#include "allocation_probe.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> live{0};
std::atomic<long> made{0};
std::atomic<long> countdown{0};  // 0: disarmed
std::atomic<bool> reached{false};

void* allocate(std::size_t size) {
  // With the countdown at 3, two allocations lower it to 1; the third gets 1 back from fetch_sub
  // and throws. At 0 nothing is subtracted.
  if (countdown.load() > 0 && countdown.fetch_sub(1) == 1) {
    reached.store(true);
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would be taken for exhaustion.
  void* const p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  ++live;
  ++made;
  return p;
}

void release(void* p) noexcept {
  if (p != nullptr) {
    --live;
    std::free(p);
  }
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}

namespace rntest {

long liveAllocations() {
  return live.load();
}

long allocationsMade() {
  return made.load();
}

FailingAllocation::FailingAllocation(long nth) {
  reached.store(false);
  countdown.store(nth);
}

FailingAllocation::~FailingAllocation() {
  countdown.store(0);
}

bool FailingAllocation::fired() const {
  return reached.load();
}

}  // namespace rntest
