/*
 * Keeps the events in one vector behind a mutex and hands readers a copy or a count, so that no
 * reader holds a reference into the vector while other threads append.
 */
#include "platform/probe/journal.hpp"

#include <algorithm>

namespace platform::probe {

void Journal::append(Event event) noexcept {
  std::lock_guard lock(mutex_);
  try {
    events_.push_back(std::move(event));
  } catch (...) {
    overflowed_ = true;
  }
}

std::vector<Event> Journal::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::size_t Journal::count(Ev kind, void const* subject) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(events_.begin(), events_.end(), [&](Event const& e) {
        return e.kind == kind && (subject == nullptr || e.subject == subject);
      }));
}

void Journal::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
  overflowed_ = false;
}

// Built on the first call, and only once even if threads race to it.
Journal& journal() {
  static Journal instance;
  return instance;
}

}  // namespace platform::probe
