// Test probe: a process-wide journal of what the stand-in platform was asked to do.
// Components record into it; tests read it to see call counts and orders that leave no
// other trace (for instance how often an error identifier was computed).
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace platform::probe {

enum class Ev {
  ErrorId,         // foundation: an error identifier was computed from a message record
  ReporterCalled,  // host: the error reporter received an error
};

struct Event {
  Ev kind;
  void const* subject = nullptr;
  std::string text;
};

class Journal {
 public:
  void record(Ev kind, void const* subject = nullptr, std::string text = {});
  std::vector<Event> events() const;
  // Events of one kind; with a subject, only those about it.
  std::size_t count(Ev kind, void const* subject = nullptr) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

Journal& journal();

// Clears the journal on entry and on exit, so a test sees only its own events.
struct JournalScope {
  JournalScope() { journal().clear(); }
  ~JournalScope() { journal().clear(); }
  JournalScope(JournalScope const&) = delete;
  JournalScope& operator=(JournalScope const&) = delete;
};

}  // namespace platform::probe
