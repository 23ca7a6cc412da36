#include "foundation/core/except/except.hpp"

#include <boost/core/demangle.hpp>
#include <platform/probe/journal.hpp>
#include <roadnetwork/runtime/error.hpp>
#include <typeinfo>

#include "bx/i18n.hpp"

namespace foundation::core::except {
namespace {

void appendArgument(std::string& out, resource_core::MessageArgument const& argument) {
  struct Append {
    std::string& out;
    void operator()(long value) const { out += std::to_string(value); }
    void operator()(std::string const& text) const { out += text; }
    void operator()(std::u16string const& text) const { out += bx::i18n::to_utf8(text); }
  };
  if (!argument.valueless_by_exception()) {
    std::visit(Append{out}, argument);
  }
}

}  // namespace

char const* IException::what() const noexcept {
  if (what_.empty()) {
    try {
      if (auto const* message = dynamic_cast<IMsgIDException const*>(this)) {
        std::string text = message->GetID();
        auto const& arguments = message->GetBaseMsgIDObj().arguments;
        if (!arguments.empty()) {
          text += '(';
          for (std::size_t i = 0; i < arguments.size(); ++i) {
            if (i > 0) {
              text += ", ";
            }
            appendArgument(text, arguments[i]);
          }
          text += ')';
        }
        what_ = std::move(text);
      } else {
        what_ = boost::core::demangle(typeid(*this).name());
      }
    } catch (...) {
      return "foundation::core::except::IException";
    }
  }
  return what_.c_str();
}

std::u16string IException::convert_str(std::u16string const& text) const {
  return text;
}

std::u16string IException::convert_str(std::string const& text) const {
  return bx::i18n::to_utf16(text);
}

std::u16string IUserException::ToUstringImpl() const {
  return convert_str(std::string(what()));
}

std::u16string IMsgIDException::GetUnicodeMessageTxt() const {
  return convert_str(std::string(what()));
}

std::string IMsgIDException::get_error_id(resource_core::BaseMsgID const& record) const {
  platform::probe::journal().record(platform::probe::Ev::ErrorId, &record);
  return record.component + ":" + record.key;
}

boost::exception_detail::clone_impl<detail::bad_alloc_impl> bad_alloc() {
  return boost::exception_detail::clone_impl<detail::bad_alloc_impl>(detail::bad_alloc_impl());
}

}  // namespace foundation::core::except
