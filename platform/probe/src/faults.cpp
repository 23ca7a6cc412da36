#include "platform/probe/faults.hpp"

#include <array>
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

std::array<Armed, static_cast<std::size_t>(Point::Count)>& armed() {
  static std::array<Armed, static_cast<std::size_t>(Point::Count)> points;
  return points;
}

}  // namespace

void hit(Point point) {
  std::function<void()> thrower;
  {
    std::lock_guard lock(faultsMutex());
    Armed& a = armed()[static_cast<std::size_t>(point)];
    if (a.remaining == 0 || --a.remaining > 0) {
      return;
    }
    thrower = a.thrower;
  }
  thrower();
}

ScopedFault::ScopedFault(Point point, int nth, std::function<void()> thrower) : point_(point) {
  std::lock_guard lock(faultsMutex());
  armed()[static_cast<std::size_t>(point)] = Armed{nth, std::move(thrower)};
}

ScopedFault::~ScopedFault() {
  std::lock_guard lock(faultsMutex());
  armed()[static_cast<std::size_t>(point_)] = Armed{};
}

}  // namespace platform::probe
