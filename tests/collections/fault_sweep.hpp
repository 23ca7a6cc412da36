// Shows the strong guarantee of a collection operation: the operation runs once for every
// pass through every given fault point, each time in a fresh world, and the world after each
// failure must equal the world before it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <ostream>
#include <platform/probe/faults.hpp>
#include <stdexcept>
#include <string>

namespace collections_test {

// One row of a sweep: what the operation is, how to run it, and the world to run it in
// (empty: the suite's usual world).
template <class World>
struct FailingOperation {
  char const* what;
  std::function<void(World&)> run;
  std::function<void(World&)> setup = {};
};

template <class World>
void PrintTo(FailingOperation<World> const& op, std::ostream* os) {
  *os << op.what;
}

// `World` is default-constructible and describes itself with `state()`; `setup` links it
// before each run. Returns the number of failures provoked.
template <class World>
int sweepFaults(char const* what, std::initializer_list<platform::probe::Point> points,
                std::function<void(World&)> const& setup, std::function<void(World&)> const& run) {
  int failures = 0;
  for (platform::probe::Point const point : points) {
    for (int nth = 1;; ++nth) {
      World x;
      setup(x);
      std::string const before = x.state();
      bool failed = false;
      {
        platform::probe::ScopedFault const fault(point, nth);
        try {
          run(x);
        } catch (std::runtime_error const&) {
          failed = true;
        }
      }
      if (!failed) {
        break;
      }
      ++failures;
      EXPECT_EQ(x.state(), before)
          << what << ", failing at " << platform::probe::name(point) << " #" << nth;
    }
  }
  EXPECT_GT(failures, 0) << what << " passes no fault point";
  return failures;
}

}  // namespace collections_test
