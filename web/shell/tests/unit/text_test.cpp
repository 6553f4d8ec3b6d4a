/*
 * Pins down which byte strings count as UTF-8 and what read_api_token makes of a token file's
 * bytes. The two meet in one case: a file that is not valid UTF-8 gives an empty token.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include "core/api_token.h"
#include "support.h"

namespace kelva::test {
namespace {

TEST(Utf8, AcceptsWellFormedAndRejectsTheRest) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("HTTP/1.0 200 OK — готов \xF0\x9F\x98\x80"));
  for (const char* bad : {"\xff", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                          "\xE2\x82", "a\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

TEST(ReadApiToken, TrimsUnicodeWhiteSpaceOnly) {
  // Some literals are split because a hex escape takes in every hex digit after it: "\xBF"
  // followed directly by "abc" would be read as one escape.
  struct Case {
    const char* content;
    const char* token;
  } cases[] = {
      {"abc123\r\n", "abc123"},
      {"  \t abc123 \n\n", "abc123"},
      {" \n \n\t\r\n ", ""},
      {"", ""},
      {"inner  space\tkept\n", "inner  space\tkept"},
      {"\xEF\xBB\xBF"
       "abc\n",
       "\xEF\xBB\xBF"
       "abc"},  // the BOM is not white space
      {"\xC2\xA0"
       "abc\xE3\x80\x80\xE2\x80\xA8",
       "abc"},            // NBSP, ideographic space, LS
      {"abc\xff\n", ""},  // not UTF-8
  };
  for (const Case& c : cases) {
    TempDir root;
    root.write("data/.api_token", c.content);
    EXPECT_EQ(read_api_token(system_os(), root.path()), c.token) << c.content;
  }
  // A missing file gives the same empty string as a blank or invalid one, so callers cannot tell
  // them apart.
  TempDir empty;
  EXPECT_EQ(read_api_token(system_os(), empty.path()), "");
}

}  // namespace
}  // namespace kelva::test
