#include "matrix/detail/vx_error.hpp"

#include <bx/i18n.hpp>
#include <platform/probe/journal.hpp>
#include <roadnetwork/runtime/message.hpp>

#include "platform/probe/host_reporter.hpp"

namespace platform::probe::host {

ErrorRecord recordOf(foundation::core::except::IMsgIDException const& error) {
  struct Convert {
    ErrorArgument operator()(long value) const { return value; }
    ErrorArgument operator()(std::string const& text) const { return text; }
    ErrorArgument operator()(std::u16string const& text) const { return bx::i18n::to_utf8(text); }
  };
  ErrorRecord record{error.GetID(), error.what(), {}};
  for (resource_core::MessageArgument const& a : error.GetBaseMsgIDObj().arguments) {
    if (!a.valueless_by_exception()) {
      record.arguments.push_back(std::visit(Convert{}, a));
    }
  }
  return record;
}

// The reporter keeps the error's record, never the error: the error's type and code may
// belong to a library that is unloaded before the reporter lets go of what it holds.
void Reporter::receive(foundation::core::except::IMsgIDException const& error) {
  calls_.push_back(std::make_shared<ErrorRecord const>(recordOf(error)));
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
