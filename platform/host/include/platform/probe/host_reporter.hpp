// Test probe: what the host's error reporter received, and whether it returns or throws.
#pragma once

#include <cstddef>
#include <foundation/core/except/except.hpp>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform::probe::host {

// An argument of a message record: an integer or a text (UTF-8).
using ErrorArgument = std::variant<long, std::string>;

// An error as the host received it: "component:key" for errors with a message record, with
// the record's arguments in order; "host:<kind>" for the host's own ("host:Unknown" for a
// thrown value that is no exception), else "std:<what>" ("std:bad_alloc" for out of memory). Plain
// data, so it outlives the library that raised the error.
struct ErrorRecord {
  std::string id;
  std::string what;
  std::vector<ErrorArgument> arguments;

  std::string const& GetID() const { return id; }
};

// The record of an error with a message record.
ErrorRecord recordOf(foundation::core::except::IMsgIDException const& error);

class Reporter {
 public:
  enum class Mode { Return, Throw };

  // Return (the default) hands control back to the raiser; Throw rethrows the error itself.
  void setMode(Mode mode) { mode_ = mode; }
  Mode mode() const { return mode_; }

  // The records of the errors received, in order.
  std::vector<std::shared_ptr<ErrorRecord const>> const& calls() const { return calls_; }
  void clear() { calls_.clear(); }

  void receive(foundation::core::except::IMsgIDException const& error);

 private:
  Mode mode_ = Mode::Return;
  std::vector<std::shared_ptr<ErrorRecord const>> calls_;
};

Reporter& reporter();

}  // namespace platform::probe::host
