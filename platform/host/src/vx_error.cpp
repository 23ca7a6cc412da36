#include "matrix/detail/vx_error.hpp"

#include <platform/probe/journal.hpp>

#include "platform/probe/host_reporter.hpp"

namespace platform::probe::host {

void Reporter::receive(foundation::core::except::IMsgIDException const& error) {
  auto const* copy = dynamic_cast<foundation::core::except::IMsgIDException const*>(error.clone());
  calls_.emplace_back(copy);
  journal().record(Ev::ReporterCalled, &error, error.GetID());
  if (mode_ == Mode::Throw) {
    error.rethrow();
  }
}

Reporter& reporter() {
  static Reporter instance;
  return instance;
}

}  // namespace platform::probe::host

namespace matrix::detail {

void do_legacy_vx_error(foundation::core::except::IMsgIDException const& error) {
  platform::probe::host::reporter().receive(error);
}

}  // namespace matrix::detail
