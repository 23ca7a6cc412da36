/*
 * Checks the conversion between UTF-8 and UTF-16 with tables of named cases: valid text must
 * survive both directions, and malformed input must turn into U+FFFD instead of failing.
 */
#include <gtest/gtest.h>

#include <bx/i18n.hpp>
#include <string>

namespace {

struct Conversion {
  char const* name;
  std::string utf8;
  std::u16string utf16;
};

// Valid text converts both ways unchanged.
TEST(TextConversion, ValidTextRoundTrips) {
  // The literal with C3 9F is split before its "e", because a hex escape takes every hex digit
  // that follows and would read \x9Fe as one value.
  Conversion const cases[] = {
      {"empty", "", u""},
      {"ascii", "driving.roadnetwork.Road", u"driving.roadnetwork.Road"},
      {"two bytes",
       "Stra\xC3\x9F"
       "e",
       u"Stra\u00DFe"},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
      {"four bytes", "\xF0\x9F\x9A\x97", u"\U0001F697"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(bx::i18n::to_utf16(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(bx::i18n::to_utf8(c.utf16), c.utf8) << c.name;
  }
}

TEST(TextConversion, MalformedInputBecomesReplacementCharacter) {
  struct Narrow {
    char const* name;
    std::string input;
    std::u16string expected;
  };
  // A whole malformed sequence yields one replacement: the four bytes F4 90 80 80 become a single
  // U+FFFD, and the valid "!" after FF is kept.
  Narrow const narrow[] = {
      {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
      {"truncated sequence", "a\xE2\x82", u"a\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
      {"invalid lead byte", "\xFF!", u"\uFFFD!"},
  };
  for (auto const& c : narrow) {
    EXPECT_EQ(bx::i18n::to_utf16(c.input), c.expected) << c.name;
  }
  std::u16string const lone_high{u'a', char16_t(0xD83D), u'b'};
  std::u16string const lone_low{char16_t(0xDE97)};
  EXPECT_EQ(bx::i18n::to_utf8(lone_high),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(bx::i18n::to_utf8(lone_low), "\xEF\xBF\xBD");
}

}  // namespace
