// The page bridge both hosts share: who gets an answer, and the texts it is made of.
#include "host/bridge.h"

#include <gtest/gtest.h>

namespace kelva::test {
namespace {

// Pins down the bridge's JSON quoting, its decision to answer or refuse a call, and the order of
// the text in the script it generates. The calls run against a small command map with an echo
// handler, so an accepted call can be told by its own arguments coming back.
TEST(JsonQuote, EscapesWhatJsonRequires) {
  EXPECT_EQ(json_quote("abc"), "\"abc\"");
  EXPECT_EQ(json_quote("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
  EXPECT_EQ(json_quote("токен"), "\"токен\"");
}

TEST(Bridge, AnswersOnlyTheKeyHolderOfABridgeOrigin) {
  const std::vector<std::string> origins = bridge_origins("kelva://localhost", false);
  std::map<std::string, CommandHandler> commands{
      {"echo", [](std::string_view args) { return std::string(args); }}};
  const std::string key = "k3y";
  struct Case {
    BridgeCall call;
    const char* origin;
    bool ok;
    const char* text;
  } cases[] = {
      {{"k3y", "echo", "[1]"}, "kelva://localhost", true, "[1]"},
      {{"k3y", "other", "null"}, "kelva://localhost", false, "unknown command"},
      {{"k3x", "echo", "null"}, "kelva://localhost", false, "refused"},
      {{"", "echo", "null"}, "kelva://localhost", false, "refused"},
      {{"k3y", "echo", "null"}, "http://localhost:5173", false, "refused"},
      {{"k3y", "echo", "null"}, "kelva://localhost.evil", false, "refused"},
      {{"k3y", "echo", "null"}, "", false, "refused"},
  };
  for (const Case& c : cases) {
    const BridgeAnswer answer = answer_bridge_call(c.call, c.origin, origins, key, commands);
    EXPECT_EQ(answer.ok, c.ok) << c.call.command << " from " << c.origin;
    EXPECT_EQ(answer.text, c.text) << c.call.command << " from " << c.origin;
  }
  // A development build adds the development server.
  EXPECT_TRUE(answer_bridge_call({"k3y", "echo", "2"}, "http://localhost:5173",
                                 bridge_origins("kelva://localhost", true), key, commands)
                  .ok);
}

TEST(Bridge, ScriptChecksTheDocumentBeforeItHoldsTheKey) {
  const std::string script =
      bridge_script("abc123", {"kelva://localhost"}, "return (k, c, a) => post(k, c, a);");
  const std::size_t check = script.find("window !== window.top");
  const std::size_t origins = script.find(R"(["kelva://localhost"].includes(location.origin))");
  const std::size_t channel = script.find("return (k, c, a) => post(k, c, a);");
  const std::size_t key = script.find("\"abc123\"");
  // npos is the largest size_t, so with the key missing the comparisons below would pass for
  // nothing. A missing check needs no such guard, since its npos fails EXPECT_LT.
  ASSERT_NE(key, std::string::npos);
  EXPECT_LT(check, key);
  EXPECT_LT(origins, key);
  EXPECT_LT(channel, key);
}

}  // namespace
}  // namespace kelva::test
