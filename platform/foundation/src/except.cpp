/*
 * Builds the texts of the foundation errors and caches them. what asks textOf for the text on
 * first use and stores it in the error; the UTF-16 forms start from what, so they carry the same
 * text. The flag textBuilt_ lets later readers and the copy constructor read what_ without taking
 * the mutex.
 */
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
  // std::visit throws on a valueless variant; such an argument adds no text, though its separator
  // stays.
  if (!argument.valueless_by_exception()) {
    std::visit(Append{out}, argument);
  }
}

std::string textOf(IException const& error) {
  // An id "c:k" with the arguments 3 and "x" gives "c:k(3, x)"; without arguments it stays "c:k".
  if (auto const* message = dynamic_cast<IMsgIDException const*>(&error)) {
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
    return text;
  }
  return boost::core::demangle(typeid(error).name());
}

}  // namespace

IException::IException(IException const& other)
    : boost::exception_detail::clone_base(other), boost::exception(other) {
  // Pairs with the release store in what: once the flag reads true, other.what_ is complete and no
  // longer changes, so no lock is needed.
  if (other.textBuilt_.load(std::memory_order_acquire)) {
    try {
      what_ = other.what_;
      // Relaxed is enough, as no other thread can see the object under construction yet.
      textBuilt_.store(true, std::memory_order_relaxed);
    } catch (...) {
      // Without room for the text the copy builds its own on its first what().
    }
  }
}

char const* IException::what() const noexcept {
  if (!textBuilt_.load(std::memory_order_acquire)) {
    try {
      std::lock_guard const guard(textMutex_);
      // Another thread may have built the text while this one waited; assigning again could
      // invalidate the pointer that thread was given.
      if (!textBuilt_.load(std::memory_order_relaxed)) {
        what_ = textOf(*this);
        textBuilt_.store(true, std::memory_order_release);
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
