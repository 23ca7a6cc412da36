// The error template that carries a message record, the out-of-memory error, and the
// functions through which errors are raised.
#pragma once

#include <exception>
#include <foundation/core/except/except.hpp>
#include <new>
#include <string>

#include "roadnetwork/runtime/message.hpp"

namespace foundation::core::except {
template <class Tag, class StdBase, class Extra>
class Exception;
}

namespace tq::kelv {
template <class Tag>
[[noreturn]] void reportException(Tag const& tag);
}

template <class Tag>
[[noreturn]] void vxErrMsgId(Tag const& tag);

namespace foundation::core::except {

// An error of one message tag. Only the raising functions make it from a tag; afterwards it
// is copied (the identifier is copied, not computed again), cloned and rethrown.
template <class Tag>
class Exception<Tag, std::exception, void> : public IMsgIDException, public std::exception {
 public:
  Exception(Exception const&) = default;
  Exception& operator=(Exception const&) = delete;
  ~Exception() noexcept override = default;

  boost::exception_detail::clone_base const* clone() const override { return new Exception(*this); }
  [[noreturn]] void rethrow() const override { throw *this; }
  char const* what() const noexcept override { return IException::what(); }
  std::string GetID() const override { return id_; }
  resource_core::BaseMsgID const& GetBaseMsgIDObj() const override { return record_; }

 private:
  // Empty Boost information (throw line -1), a copy of the record, and the identifier
  // computed from the caller's tag.
  explicit Exception(Tag const& tag) : record_(tag), id_(get_error_id(tag)) {}

  friend void tq::kelv::reportException<Tag>(Tag const&);
  friend void ::vxErrMsgId<Tag>(Tag const&);

  resource_core::BaseMsgID record_;
  std::string id_;
};

// The internal error inside the out-of-memory error; it has no message record.
template <>
class Exception<IInternalException, std::bad_alloc, void> : public IInternalException,
                                                            public std::bad_alloc {
 public:
  char const* what() const noexcept override { return IException::what(); }
  // The UTF-16 form of the standard library's own bad_alloc text.
  std::u16string ToUstringImpl() const override {
    return convert_str(std::string(std::bad_alloc::what()));
  }
};

namespace detail {

// The out-of-memory error: caught as std::bad_alloc, copied by exception pointers through
// Boost's cloning wrapper that bad_alloc() returns it in.
class bad_alloc_impl : public std::bad_alloc {
 public:
  class internal : public Exception<IInternalException, std::bad_alloc, void> {
   public:
    boost::exception_detail::clone_base const* clone() const override {
      return new internal(*this);
    }
    [[noreturn]] void rethrow() const override { throw *this; }
  };

  internal const& error() const noexcept { return internal_; }

 private:
  internal internal_;
};

}  // namespace detail
}  // namespace foundation::core::except

namespace tq::kelv {

// Raises the error of a message tag; never returns.
template <class Tag>
[[noreturn]] void reportException(Tag const& tag) {
  throw foundation::core::except::Exception<Tag, std::exception, void>(tag);
}

}  // namespace tq::kelv
