// Exception bases of the host's foundation library.
//
// Every error carries Boost's cloning interface (so exception pointers can copy and rethrow
// it) and Boost's error information. Errors with a message record derive from
// IMsgIDException; the record type itself belongs to the code that raises the errors and is
// only named here.
#pragma once

#include <atomic>
#include <boost/exception/exception.hpp>
#include <mutex>
#include <string>

namespace resource_core {
class BaseMsgID;
}

namespace foundation::core::except {

class IException : public boost::exception_detail::clone_base, public boost::exception {
 public:
  // A deterministic text: "component:key(arg, ...)" for errors with a message record, the
  // class name otherwise. Built once per error object, on the first call, and cached; one
  // error may be read from several threads at once (an exception pointer rethrown in each).
  // When the text cannot be built, a fixed text is returned and the next call tries again.
  virtual char const* what() const noexcept;
  virtual std::u16string convert_str(std::u16string const& text) const;
  // UTF-8 to UTF-16.
  virtual std::u16string convert_str(std::string const& text) const;
  virtual std::u16string ToUstringImpl() const = 0;

 protected:
  IException() = default;
  // The copy carries the text when the original has built it already.
  IException(IException const& other);
  IException& operator=(IException const&) = delete;
  ~IException() noexcept override = default;

 private:
  // what_ is written once, under textMutex_, before textBuilt_ is set; afterwards it is
  // only read.
  mutable std::mutex textMutex_;
  mutable std::atomic<bool> textBuilt_{false};
  mutable std::string what_;
};

class IUserException : public IException {
 public:
  // The UTF-16 form of what().
  std::u16string ToUstringImpl() const override;

 protected:
  using IException::IException;
};

class IMsgIDException : public IUserException {
 public:
  virtual std::string GetID() const = 0;
  // The UTF-16 form of what().
  virtual std::u16string GetUnicodeMessageTxt() const;
  virtual resource_core::BaseMsgID const& GetBaseMsgIDObj() const = 0;

  // The error identifier of a record: component + ":" + key.
  std::string get_error_id(resource_core::BaseMsgID const& record) const;

 protected:
  using IUserException::IUserException;
};

class IInternalException : public IException {
 protected:
  using IException::IException;
};

namespace detail {
class bad_alloc_impl;
}

// Makes the out-of-memory error; the raiser throws the returned object, so it is built
// directly in the exception area: `throw foundation::core::except::bad_alloc();`.
boost::exception_detail::clone_impl<detail::bad_alloc_impl> bad_alloc();

}  // namespace foundation::core::except
