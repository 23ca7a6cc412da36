// Test probe: the test binary replaces the global operator new and delete, so that tests can
// count live allocations and make one chosen allocation fail.
#pragma once

#include <cstddef>

namespace rntest {

// Allocations made through operator new and not yet given back.
long liveAllocations();
// Allocations made through operator new since the program started.
long allocationsMade();

// While it lives, the nth allocation (1-based) from its construction throws std::bad_alloc,
// once; later allocations succeed.
class FailingAllocation {
 public:
  explicit FailingAllocation(long nth);
  ~FailingAllocation();
  FailingAllocation(FailingAllocation const&) = delete;
  FailingAllocation& operator=(FailingAllocation const&) = delete;
  // Whether the chosen allocation has been reached.
  bool fired() const;
};

}  // namespace rntest
