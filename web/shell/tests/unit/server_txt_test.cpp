// Reading server.txt: which lines count and how they end.
#include "core/server_txt.h"

#include <gtest/gtest.h>

namespace kelva::test {
namespace {

TEST(ReadServerTxt, LinesAndTheirEnds) {
  const struct {
    std::optional<std::string> bytes;
    ServerTxtState state;
    std::string address;
  } cases[] = {
      {std::nullopt, ServerTxtState::Unreadable, ""},
      {"\xC0\xAF", ServerTxtState::Unreadable, ""},  // overlong: not UTF-8
      {"", ServerTxtState::Empty, ""},
      {"\r\n\r\n \n", ServerTxtState::Empty, ""},
      {"a\rb\r\n", ServerTxtState::Found, "a\rb"},  // only a line feed ends a line
      {"\n\nlast line without an end", ServerTxtState::Found, "last line without an end"},
      {"\xE2\x80\x8Bx", ServerTxtState::Found, "\xE2\x80\x8Bx"},  // U+200B is not white space
  };
  for (const auto& c : cases) {
    const ServerTxt read = read_server_txt(c.bytes);
    EXPECT_EQ(read.state, c.state) << c.bytes.value_or("(none)");
    EXPECT_EQ(read.address, c.address) << c.bytes.value_or("(none)");
  }
}

}  // namespace
}  // namespace kelva::test
