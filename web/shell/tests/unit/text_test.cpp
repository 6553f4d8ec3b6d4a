/*
 * Feeds fixed strings to the UTF-8 check and fixed durations to the seconds formatter, comparing
 * each answer with a literal.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include "support.h"

namespace kelva::test {
namespace {

TEST(Utf8, AcceptsWellFormedAndRejectsTheRest) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("HTTP/1.0 200 OK — готов \xF0\x9F\x98\x80"));
  // In order: a byte UTF-8 never uses, two overlong slashes, a surrogate, a value above U+10FFFF,
  // a cut sequence, a stray continuation byte.
  for (const char* bad : {"\xff", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                          "\xE2\x82", "a\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

TEST(SecondsText, WholeSecondsAndDecimalCommaFractions) {
  const struct {
    Millis duration;
    const char* text;
  } cases[] = {
      {Millis{30000}, "30"},   {Millis{1500}, "1,5"}, {Millis{250}, "0,25"},
      {Millis{1001}, "1,001"}, {Millis{0}, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(seconds_text(c.duration), c.text) << c.text;
}

}  // namespace
}  // namespace kelva::test
