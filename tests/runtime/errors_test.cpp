// The error family as callers see it: every message with its component, key and arguments,
// raised, caught, copied, cloned and rethrown.
#include <gtest/gtest.h>

#include <boost/exception/errinfo_api_function.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/exception_ptr.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <platform/probe/host_reporter.hpp>
#include <platform/probe/journal.hpp>
#include <roadnetwork/runtime/host_error.hpp>
#include <roadnetwork/runtime/messages.hpp>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace except = foundation::core::except;
using resource_core::BaseMsgID;
using resource_core::MessageArgument;
using Factor = roadnetwork::exceptions::invalidDimensionsForArgumentsFactor;
using FactorError = except::Exception<Factor, std::exception, void>;

// The class a raised tag is caught as: the foundation template over the tag, with std::exception
// as the standard base.
template <class Tag>
using ErrorOf = except::Exception<Tag, std::exception, void>;

// Raises the tag through the library's raising function and returns the record of the error
// caught as that tag's error class; a throw of any other type fails the test.
template <class Tag>
BaseMsgID raiseAndCatch(Tag const& tag) {
  // The handler holds the one return statement, so the helper depends on the raising call not
  // coming back. An exception of another type is not caught here and leaves through the caller.
  try {
    tq::kelv::reportException(tag);
  } catch (ErrorOf<Tag> const& error) {
    // The identifier joins component and key with a colon: "tqk:query" and "NoModel" give
    // "tqk:query:NoModel".
    EXPECT_EQ(error.GetID(), tag.component + ":" + tag.key);
    // Copied out by value, because the exception object does not outlive the handler.
    return error.GetBaseMsgIDObj();
  }
}

// This error is raised through vxErrMsgId instead of reportException, so it has its own helper;
// taking no arguments and returning the record, it fits Row::raise directly.
BaseMsgID raiseHostAndCatch() {
  try {
    vxErrMsgId(component_VELTRA::catalog_class::key_InvalidHandle());
  } catch (ErrorOf<component_VELTRA::catalog_class::key_InvalidHandle> const& error) {
    return error.GetBaseMsgIDObj();
  }
}

// One message of the table: the expected component, key and arguments, and a call that raises it.
// The throw is deferred to that call, so a failure falls under the trace that names the key.
struct Row {
  char const* component;
  char const* key;
  std::vector<MessageArgument> arguments;
  std::function<BaseMsgID()> raise;
};

// Tag is named by the caller and A is deduced from the trailing values, which go to the tag's
// constructor; arguments is what the record must then hold.
template <class Tag, class... A>
Row row(char const* component, char const* key, std::vector<MessageArgument> arguments,
        A const&... values) {
  // The capture by value copies even a string literal as a whole array, so the tag can be built
  // after row() has returned and its reference parameters are gone.
  return Row{component, key, std::move(arguments), [=] { return raiseAndCatch(Tag(values...)); }};
}

namespace rn = roadnetwork::exceptions;
namespace msg = tqk::messages;
namespace query = tqk::query;

TEST(ErrorFamily, EveryMessageHasItsComponentKeyAndArguments) {
  // The same text in both encodings, so the two CannotCastIncompatibleTypes rows differ only in
  // the kind of string that is passed and expected back.
  std::u16string const wide_name = u"driving.roadnetwork.TaperType";
  std::string const narrow_name = "driving.roadnetwork.TaperType";
  // A row states what goes into the tag and what must come out of the record. For
  // invalidDimensionsForArgumentsFactor the values "position", 3 and "ids" must come back as a
  // narrow string, the long 3L and a narrow string, in that order. Tags built without values must
  // leave the arguments empty.
  Row const rows[] = {
      row<rn::invalidLatitude>("roadnetwork:exceptions", "invalidLatitude", {}),
      row<rn::invalidLongitude>("roadnetwork:exceptions", "invalidLongitude", {}),
      row<rn::invalidColor>("roadnetwork:exceptions", "invalidColor", {}),
      row<rn::invalidPosition>("roadnetwork:exceptions", "invalidPosition", {}),
      row<rn::invalidPositionVector>("roadnetwork:exceptions", "invalidPositionVector", {}),
      row<rn::invalidRoadSegmentNodes>("roadnetwork:exceptions", "invalidRoadSegmentNodes", {}),
      row<rn::invalidRoadGeometry>("roadnetwork:exceptions", "invalidRoadGeometry", {}),
      row<rn::invalidRoadNodes>("roadnetwork:exceptions", "invalidRoadNodes", {}),
      row<rn::invalidDimensionsForArguments>("roadnetwork:exceptions",
                                             "invalidDimensionsForArguments", {}),
      row<rn::invalidDimensionsForArgumentsFactor>(
          "roadnetwork:exceptions", "invalidDimensionsForArgumentsFactor",
          {std::string("position"), 3L, std::string("ids")}, "position", 3, "ids"),
      row<rn::invalidRoadSegmentGeometry>("roadnetwork:exceptions", "invalidRoadSegmentGeometry",
                                          {}),
      row<msg::UniquenessConstraint>("tqk:messages", "UniquenessConstraint", {}),
      row<msg::CannotCreateCrossModelAssociation>("tqk:messages",
                                                  "CannotCreateCrossModelAssociation", {}),
      row<msg::CannotModifyProxy>("tqk:messages", "CannotModifyProxy", {}),
      row<msg::CannotSetReadOnlyProperty>("tqk:messages", "CannotSetReadOnlyProperty",
                                          {std::u16string(u"driving.roadnetwork.LaneDriving.Type")},
                                          u"driving.roadnetwork.LaneDriving.Type"),
      row<msg::CannotAddIncompatibleTypes>("tqk:messages", "CannotAddIncompatibleTypes",
                                           {std::u16string(u"driving.roadnetwork.Node"),
                                            std::u16string(u"driving.roadnetwork.Road")},
                                           std::u16string(u"driving.roadnetwork.Node"),
                                           std::u16string(u"driving.roadnetwork.Road")),
      row<msg::CannotAddSecondObject>("tqk:messages", "CannotAddSecondObject", {}),
      row<msg::CannotAddNonExistentObject>("tqk:messages", "CannotAddNonExistentObject", {}),
      // A value check names the type in UTF-16, an enumeration marshaler in narrow text.
      row<msg::CannotCastIncompatibleTypes>("tqk:messages", "CannotCastIncompatibleTypes",
                                            {wide_name}, wide_name),
      row<msg::CannotCastIncompatibleTypes>("tqk:messages", "CannotCastIncompatibleTypes",
                                            {narrow_name}, narrow_name),
      row<msg::InvalidValue>("tqk:messages", "InvalidValue", {}),
      // Exactly the ten characters of the literal, without its terminator.
      row<msg::NoSuchType>("tqk:messages", "NoSuchType", {std::u16string(u"UInteger64")},
                           u"UInteger64"),
      row<msg::CannotCreateWithoutModel>("tqk:messages", "CannotCreateWithoutModel", {}),
      row<query::NoModel>("tqk:query", "NoModel", {}),
      row<query::NoDataSourceForQuery>("tqk:query", "NoDataSourceForQuery", {}),
      Row{"VELTRA:class", "InvalidHandle", {}, raiseHostAndCatch},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.key);
    BaseMsgID const record = r.raise();
    EXPECT_EQ(record.component, r.component);
    EXPECT_EQ(record.key, r.key);
    EXPECT_EQ(record.arguments, r.arguments);
    if (r.arguments.empty()) {
      EXPECT_EQ(record.arguments.capacity(), 0u) << "a message without arguments allocates none";
    }
  }
}

// The checks here are static assertions, so a constructor that accepts too much or too little
// stops the build instead of failing at run time.
TEST(ErrorFamily, TagsAcceptOnlyTheirArgumentKinds) {
  static_assert(std::is_default_constructible_v<rn::invalidLatitude>);
  static_assert(!std::is_constructible_v<rn::invalidLatitude, int>);
  static_assert(std::is_constructible_v<Factor, char const*, int, std::string>);
  // The number of values alone does not decide: an int in place of the first text is refused. The
  // next line leaves out the last value and is refused as well.
  static_assert(!std::is_constructible_v<Factor, int, int, int>);
  static_assert(!std::is_constructible_v<Factor, char const*, int>);
  static_assert(!std::is_default_constructible_v<msg::NoSuchType>);
  // NoSuchType refuses narrow text, while CannotCastIncompatibleTypes below takes either encoding
  // but no number.
  static_assert(!std::is_constructible_v<msg::NoSuchType, std::string>);
  static_assert(std::is_constructible_v<msg::CannotCastIncompatibleTypes, std::string>);
  static_assert(std::is_constructible_v<msg::CannotCastIncompatibleTypes, std::u16string>);
  static_assert(!std::is_constructible_v<msg::CannotCastIncompatibleTypes, long>);
  static_assert(std::is_base_of_v<BaseMsgID, msg::InvalidValue>);
  // Equal size means that copying a tag as its BaseMsgID base leaves no data behind.
  static_assert(sizeof(msg::InvalidValue) == sizeof(BaseMsgID), "a tag adds no data");
}

// Must match what RaisedFactorError::raise() passes; the int 3 given there is recorded as a long.
std::vector<MessageArgument> const kFactorArguments{std::string("position"), 3L,
                                                    std::string("ids")};

// Takes the interface, so the caught original, a copy, a clone and a rethrown error go through the
// same checks.
void expectFactorError(except::IMsgIDException const& error) {
  EXPECT_EQ(error.GetID(), "roadnetwork:exceptions:invalidDimensionsForArgumentsFactor");
  auto const& record = error.GetBaseMsgIDObj();
  EXPECT_EQ(record.component, "roadnetwork:exceptions");
  EXPECT_EQ(record.key, "invalidDimensionsForArgumentsFactor");
  EXPECT_EQ(record.arguments, kFactorArguments);
}

// Tells whether raise() throws something that a handler for Handler accepts. False covers both a
// throw of another type, swallowed by the second handler, and no throw at all.
template <class Handler>
bool caughtAs(std::function<void()> const& raise) {
  try {
    raise();
  } catch (Handler const&) {
    return true;
  } catch (...) {
  }
  return false;
}

// Fixture for one error with three arguments. The journal scope spans a test, because the copy
// test counts ErrorId events and must see those of its own raise alone.
class RaisedFactorError : public ::testing::Test {
 protected:
  // Static, so that the tests can pass it by name where a std::function is expected.
  static void raise() { tq::kelv::reportException(Factor("position", 3, "ids")); }
  platform::probe::JournalScope journal_;
};

TEST_F(RaisedFactorError, IsCaughtAsTheTemplateTheStandardBaseAndTheFoundationInterfaces) {
  // A handler for a base class matches only if that base is public and unambiguous, so these lines
  // also check that the error does not inherit one of them twice over.
  EXPECT_TRUE(caughtAs<FactorError>(raise));
  EXPECT_TRUE(caughtAs<std::exception>(raise));
  EXPECT_TRUE(caughtAs<except::IMsgIDException>(raise));
  EXPECT_TRUE(caughtAs<except::IUserException>(raise));
  EXPECT_TRUE(caughtAs<except::IException>(raise));
  EXPECT_TRUE(caughtAs<boost::exception>(raise));
  // The counter-check: the same template over another tag is an unrelated type, although both are
  // instances of one family.
  EXPECT_FALSE(caughtAs<ErrorOf<rn::invalidLatitude>>(raise));
}

TEST_F(RaisedFactorError, CopyCloneAndRethrowKeepEveryArgumentAndTheIdentifier) {
  // Declared outside the try block, as the copies and pointers are examined after the handler has
  // ended.
  std::unique_ptr<FactorError> copy;
  std::unique_ptr<boost::exception_detail::clone_base const> clone;
  std::exception_ptr std_pointer;
  boost::exception_ptr boost_pointer;
  try {
    raise();
  } catch (FactorError const& error) {
    expectFactorError(error);
    copy = std::make_unique<FactorError>(error);
    // clone() hands over a new object, which the unique_ptr owns from here on.
    clone.reset(error.clone());
    // std::current_exception gives a null pointer when nothing is being handled, so the pointers
    // are taken inside the handler.
    std_pointer = std::current_exception();
    boost_pointer = boost::current_exception();
  }
  expectFactorError(*copy);
  // clone() returns a base pointer, and the cast succeeds only if the clone has kept the full
  // type.
  auto const* cloned = dynamic_cast<FactorError const*>(clone.get());
  ASSERT_NE(cloned, nullptr);
  expectFactorError(*cloned);

  // Counts the handlers reached. A path that came back without throwing would otherwise go
  // unnoticed; one that threw another type would escape the loop and fail the test.
  int rethrown = 0;
  for (auto const& again : std::vector<std::function<void()>>{
           [&] { copy->rethrow(); },
           [&] { std::rethrow_exception(std_pointer); },
           [&] { boost::rethrow_exception(boost_pointer); },
       }) {
    try {
      again();
    } catch (FactorError const& error) {
      expectFactorError(error);
      ++rethrown;
    }
  }
  EXPECT_EQ(rethrown, 3);
  // The identifier was computed once, when the error was raised.
  EXPECT_EQ(platform::probe::journal().count(platform::probe::Ev::ErrorId), 1u);
}

// Boost keeps attached information in a container that copies share, so a copy made after the <<
// still finds it once the handler has ended.
TEST_F(RaisedFactorError, CopiesShareBoostInformationThatOutlivesTheOriginal) {
  std::unique_ptr<FactorError> copy;
  try {
    raise();
  } catch (FactorError& error) {
    // get_error_info returns null for an item that was not attached, here the throw line.
    EXPECT_EQ(boost::get_error_info<boost::throw_line>(error), nullptr)
        << "raised without location";
    error << boost::errinfo_api_function("createAllNodes");
    copy = std::make_unique<FactorError>(error);
  }
  // The item holds a char const*, so the result points to a pointer and is dereferenced once for
  // the text comparison.
  auto const* function = boost::get_error_info<boost::errinfo_api_function>(*copy);
  ASSERT_NE(function, nullptr);
  EXPECT_STREQ(*function, "createAllNodes");
}

// expected is the UTF-8 text that what() must give for the error thrown by raise.
struct WhatCase {
  std::function<void()> raise;
  char const* expected;
};

TEST(ErrorText, IsTheIdentifierFollowedByTheArguments) {
  // Without arguments the text is the bare identifier; with them they follow in parentheses,
  // joined by a comma and a space. The last row checks the conversion from UTF-16: U+00DF becomes
  // the two bytes C3 9F. Its literal is split before the final e because a hex escape takes in
  // every hex digit that follows, so "\x9Fe" would be read as one number.
  WhatCase const cases[] = {
      {[] { tq::kelv::reportException(rn::invalidLatitude()); },
       "roadnetwork:exceptions:invalidLatitude"},
      {[] { tq::kelv::reportException(Factor("position", 3, "ids")); },
       "roadnetwork:exceptions:invalidDimensionsForArgumentsFactor(position, 3, ids)"},
      {[] { tq::kelv::reportException(msg::NoSuchType(u"UInteger64")); },
       "tqk:messages:NoSuchType(UInteger64)"},
      {[] { tq::kelv::reportException(msg::CannotSetReadOnlyProperty(u"Stra\u00DFe")); },
       "tqk:messages:CannotSetReadOnlyProperty(Stra\xC3\x9F"
       "e)"},
  };
  for (auto const& c : cases) {
    try {
      c.raise();
      ADD_FAILURE() << "not raised: " << c.expected;
    } catch (except::IMsgIDException const& error) {
      // Asked through the interface and through std::exception, what() must give the same text,
      // whichever base a handler names.
      EXPECT_STREQ(error.what(), c.expected);
      EXPECT_STREQ(dynamic_cast<std::exception const&>(error).what(), c.expected);
      // The expected text is widened by the error's own convert_str, which compares the narrow and
      // the wide form after one conversion.
      EXPECT_EQ(error.GetUnicodeMessageTxt(), error.convert_str(std::string(c.expected)));
      EXPECT_EQ(error.ToUstringImpl(), error.GetUnicodeMessageTxt());
    }
  }
}

// The reporter is shared by the whole process. Other tests raise host errors too, so recorded
// calls are cleared before a test as well as after it.
class HostError : public ::testing::Test {
 protected:
  void SetUp() override { platform::probe::host::reporter().clear(); }
  void TearDown() override {
    // The test below ends with Mode::Throw set; without this reset, later tests that raise host
    // errors would run in that mode.
    platform::probe::host::reporter().setMode(platform::probe::host::Reporter::Mode::Return);
    platform::probe::host::reporter().clear();
  }
};

using InvalidHandleError = ErrorOf<component_VELTRA::catalog_class::key_InvalidHandle>;

// Whether the host's reporter returns or throws, the caller never continues, and the host has
// seen the error before any exception left the raiser.
TEST_F(HostError, ReachesTheReporterBeforeItIsThrown) {
  using Mode = platform::probe::host::Reporter::Mode;
  for (Mode mode : {Mode::Return, Mode::Throw}) {
    // Cleared for each mode, since the handler expects exactly one recorded call.
    platform::probe::host::reporter().clear();
    platform::probe::host::reporter().setMode(mode);
    bool continued = false;
    try {
      vxErrMsgId(component_VELTRA::catalog_class::key_InvalidHandle());
      // Reached only if vxErrMsgId came back to its caller.
      continued = true;
    } catch (InvalidHandleError const& error) {
      EXPECT_EQ(error.GetID(), "VELTRA:class:InvalidHandle");
      EXPECT_TRUE(error.GetBaseMsgIDObj().arguments.empty());
      // Checked inside the handler: a call already recorded here shows that the reporter ran
      // first. The assertion also guards the access to calls()[0].
      ASSERT_EQ(platform::probe::host::reporter().calls().size(), 1u);
      EXPECT_EQ(platform::probe::host::reporter().calls()[0]->GetID(), error.GetID());
    }
    EXPECT_FALSE(continued);
  }
}

// Running out of memory stands apart from the message errors: a handler for std::bad_alloc gets
// it, one for IMsgIDException does not.
TEST(OutOfMemory, IsAStandardBadAllocWithoutMessageRecord) {
  std::exception_ptr std_pointer;
  boost::exception_ptr boost_pointer;
  try {
    throw except::bad_alloc();
  } catch (std::bad_alloc const& error) {
    EXPECT_EQ(dynamic_cast<except::IMsgIDException const*>(&error), nullptr);
    // A cast across the class from the standard base to bad_alloc_impl, through which the
    // foundation error is reached.
    auto const* impl = dynamic_cast<except::detail::bad_alloc_impl const*>(&error);
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->error().ToUstringImpl(), u"std::bad_alloc");
    EXPECT_STREQ(impl->error().what(), static_cast<std::bad_alloc const&>(impl->error()).what());
    std_pointer = std::current_exception();
    boost_pointer = boost::current_exception();
  }
  // EXPECT_THROW also accepts classes derived from std::bad_alloc, so the rethrown object need not
  // be of exactly that type.
  EXPECT_THROW(std::rethrow_exception(std_pointer), std::bad_alloc);
  EXPECT_THROW(boost::rethrow_exception(boost_pointer), std::bad_alloc);
}

}  // namespace
