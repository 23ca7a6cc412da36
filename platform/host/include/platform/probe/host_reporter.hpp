// Test probe: what the host's error reporter received, and whether it returns or throws.
#pragma once

#include <cstddef>
#include <foundation/core/except/except.hpp>
#include <memory>
#include <vector>

namespace platform::probe::host {

class Reporter {
 public:
  enum class Mode { Return, Throw };

  // Return (the default) hands control back to the raiser; Throw rethrows the error itself.
  void setMode(Mode mode) { mode_ = mode; }
  Mode mode() const { return mode_; }

  // Copies of the errors received, in order.
  std::vector<std::shared_ptr<foundation::core::except::IMsgIDException const>> const& calls()
      const {
    return calls_;
  }
  void clear() { calls_.clear(); }

  void receive(foundation::core::except::IMsgIDException const& error);

 private:
  Mode mode_ = Mode::Return;
  std::vector<std::shared_ptr<foundation::core::except::IMsgIDException const>> calls_;
};

Reporter& reporter();

}  // namespace platform::probe::host
