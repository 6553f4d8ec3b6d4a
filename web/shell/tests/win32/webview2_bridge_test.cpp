// The text side of the WebView2 host: which requests belong to the app origin, the framing
// of bridge calls, and the replies.
#include "host/webview2/webview2_bridge.h"

#include <gtest/gtest.h>

namespace kelva {
namespace {

// There is no trailing slash, matching the form origin_of returns, so a path taken after it keeps
// its leading slash.
constexpr const char* kOrigin = "http://kelva.localhost";

TEST(WebView2Bridge, OriginOfAnAddress) {
  EXPECT_EQ(origin_of("http://kelva.localhost/index.html?x=1"), "http://kelva.localhost");
  EXPECT_EQ(origin_of("http://localhost:5173/"), "http://localhost:5173");
  // The authority ends at the "#", so an app origin placed in the fragment does not count.
  EXPECT_EQ(origin_of("https://evil.example#http://kelva.localhost/"), "https://evil.example");
  EXPECT_EQ(origin_of("about:blank"), "");
}

TEST(WebView2Bridge, AppPathsStayInsideTheOrigin) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  } cases[] = {
      {"http://kelva.localhost/index.html", "/index.html"},
      {"http://kelva.localhost/assets/index-1a2b.js?v=2#top", "/assets/index-1a2b.js"},
      {"http://kelva.localhost", "/"},
      {"http://kelva.localhost/", "/"},
      {"http://kelva.localhost.evil.example/index.html", std::nullopt},
      {"http://kelva.localhost:8080/index.html", std::nullopt},
      {"http://user@kelva.localhost/index.html", std::nullopt},
      {"https://kelva.localhost/index.html", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(app_path(c.uri, kOrigin), c.path) << c.uri;
}

TEST(WebView2Bridge, CallsAreFramedByLineFeeds) {
  // The "\\n" inside the arguments is a backslash and an n, a JSON escape that must come through
  // undecoded.
  std::optional<WebView2Call> call = parse_bridge_call("k3y\n12\nget_api_token\n{\"a\":\"x\\ny\"}");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->key, "k3y");
  EXPECT_EQ(call->id, "12");
  EXPECT_EQ(call->command, "get_api_token");
  EXPECT_EQ(call->arguments, "{\"a\":\"x\\ny\"}");

  // Arguments may hold raw line feeds too: they are the rest of the message.
  EXPECT_EQ(parse_bridge_call("k\n1\ncmd\nnull\nmore")->arguments, "null\nmore");

  // The first two lack a field. The others have a bad id: empty, not all digits, signed, sixteen
  // digits long, or with a leading zero. Replies carry the id as a bare JSON number, where "07"
  // would be invalid.
  for (const char* bad :
       {"", "k\n1\ncmd", "k\n\ncmd\nnull", "k\n1x\ncmd\nnull", "k\n-1\ncmd\nnull",
        "k\n1234567890123456\ncmd\nnull", "k\n07\ncmd\nnull", "k\n00\ncmd\nnull"}) {
    EXPECT_FALSE(parse_bridge_call(bad)) << bad;
  }
}

TEST(WebView2Bridge, Replies) {
  // The value is already JSON and goes in as it stands, while the error below is plain text that
  // gets quoted and escaped.
  EXPECT_EQ(bridge_result("3", "\"t0ken\""), R"({"kelva":{"id":3,"ok":true,"value":"t0ken"}})");
  EXPECT_EQ(bridge_error("4", "unknown \"command\""),
            R"({"kelva":{"id":4,"ok":false,"error":"unknown \"command\""}})");
}

TEST(WebView2Bridge, ScriptChecksTheDocumentBeforeItHoldsTheKey) {
  const std::string script = webview2_bridge_script("abc123", {"http://kelva.localhost"});
  const std::size_t check = script.find("window !== window.top");
  const std::size_t origins =
      script.find(R"(["http://kelva.localhost"].includes(location.origin))");
  const std::size_t key = script.find("\"abc123\"");
  // npos is the largest size_t, so a missing key would satisfy the order checks below unless ruled
  // out here.
  ASSERT_NE(check, std::string::npos);
  ASSERT_NE(origins, std::string::npos);
  ASSERT_NE(key, std::string::npos);
  EXPECT_LT(check, key);
  EXPECT_LT(origins, key);
  EXPECT_NE(script.find("__HOST__"), std::string::npos);
}

}  // namespace
}  // namespace kelva
