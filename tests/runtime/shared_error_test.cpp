// One error object read from two threads at once, as an exception pointer rethrown in each of
// them (std::shared_future::get does that) leaves it: both see the whole text, and a copy
// made meanwhile carries it.
#include <gtest/gtest.h>

#include <array>
#include <barrier>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <roadnetwork/runtime/messages.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace except = foundation::core::except;
using Factor = roadnetwork::exceptions::invalidDimensionsForArgumentsFactor;

struct SharedError {
  char const* name;
  std::function<void()> raise;
  char const* expected;  // the text of what()
};

std::exception_ptr captured(std::function<void()> const& raise) {
  try {
    raise();
  } catch (...) {
    return std::current_exception();
  }
  return {};
}

// The text read through the base that each kind of error is caught as.
std::string textOf(std::exception_ptr const& error) {
  try {
    std::rethrow_exception(error);
  } catch (except::IException const& caught) {
    return caught.what();
  } catch (except::detail::bad_alloc_impl const& caught) {
    return caught.error().what();
  }
}

std::vector<SharedError> sharedErrors() {
  return {
      {"message error with arguments",
       [] { tq::kelv::reportException(Factor("position", 3, "ids")); },
       "roadnetwork:exceptions:invalidDimensionsForArgumentsFactor(position, 3, ids)"},
      {"message error without arguments",
       [] { tq::kelv::reportException(roadnetwork::exceptions::invalidLatitude()); },
       "roadnetwork:exceptions:invalidLatitude"},
      {"out-of-memory error", [] { throw except::bad_alloc(); },
       "foundation::core::except::detail::bad_alloc_impl::internal"},
  };
}

// Runs `read` with 0 and 1 on two threads released together; returns what each produced.
std::array<std::string, 2> onTwoThreads(std::function<std::string(std::size_t)> const& read) {
  std::barrier start(2);
  std::array<std::string, 2> seen;
  auto run = [&](std::size_t i) {
    start.arrive_and_wait();
    seen[i] = read(i);
  };
  std::thread first(run, 0);
  std::thread second(run, 1);
  first.join();
  second.join();
  return seen;
}

TEST(SharedError, TwoThreadsReadingOneErrorSeeTheWholeText) {
  for (auto const& e : sharedErrors()) {
    std::exception_ptr const error = captured(e.raise);
    ASSERT_TRUE(error) << e.name;
    for (auto const& seen : onTwoThreads([&](std::size_t) { return textOf(error); })) {
      EXPECT_EQ(seen, e.expected) << e.name;
    }
  }
}

TEST(SharedError, TwoWaitersOnOneSharedFutureSeeTheWholeText) {
  for (auto const& e : sharedErrors()) {
    std::promise<int> promise;
    std::shared_future<int> const result = promise.get_future().share();
    promise.set_exception(captured(e.raise));
    auto const seen = onTwoThreads([&](std::size_t) {
      try {
        result.get();
      } catch (...) {
        return textOf(std::current_exception());
      }
      return std::string("no error");
    });
    for (auto const& text : seen) {
      EXPECT_EQ(text, e.expected) << e.name;
    }
  }
}

// One thread reads the text while the other copies the error: the copy has the same text,
// whether it was made before or after the text was built.
TEST(SharedError, ACopyMadeWhileAnotherThreadReadsCarriesTheText) {
  for (auto const& e : sharedErrors()) {
    std::exception_ptr const error = captured(e.raise);
    ASSERT_TRUE(error) << e.name;
    auto const seen = onTwoThreads([&](std::size_t i) -> std::string {
      if (i == 0) {
        return textOf(error);
      }
      try {
        std::rethrow_exception(error);
      } catch (boost::exception_detail::clone_base const& original) {
        std::unique_ptr<boost::exception_detail::clone_base const> const copy(original.clone());
        return textOf(captured([&] { copy->rethrow(); }));
      }
    });
    for (auto const& text : seen) {
      EXPECT_EQ(text, e.expected) << e.name;
    }
  }
}

}  // namespace
