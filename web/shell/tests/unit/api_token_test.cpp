/*
 * Checks which token the page is given. A value cached in AppState wins; otherwise data/.api_token
 * is read afresh on each call, under the root stored in the state or, without one, a root found
 * from the working directory. Tests that go through register_shell and the fake host also cover
 * the JSON form and the effect of backend_state on the answer. The last test reads token files
 * through the real OS and fixes what trimming may remove.
 */
#include "core/api_token.h"

#include <gtest/gtest.h>

#include "core/launch.h"
#include "support.h"

namespace kelva::test {
namespace {

TEST(GetApiToken, FollowsTheFileUntilATokenIsCached) {
  TempDir root;
  root.write("run.py", "");
  TestOs os;
  os.cwd = root.path();
  AppState state;

  EXPECT_EQ(get_api_token(os, state), "");  // the backend has not written it yet
  root.write("data/.api_token", "first\r\n");
  EXPECT_EQ(get_api_token(os, state), "first");
  root.write("data/.api_token", "second");
  EXPECT_EQ(get_api_token(os, state), "second");
  EXPECT_EQ(state.api_token, "");  // fresh reads are never stored

  state.api_token = "cached";
  root.write("data/.api_token", "third");
  EXPECT_EQ(get_api_token(os, state), "cached");
}

TEST(GetApiToken, ReadsInTheRootTheSupervisorFound) {
  TempDir found, other;
  found.write("run.py", "");
  found.write("data/.api_token", "from-the-supervisors-root");
  other.write("run.py", "");
  other.write("data/.api_token", "from-a-fresh-search");
  TestOs os;
  os.cwd = other.path();
  AppState state;
  EXPECT_EQ(get_api_token(os, state), "from-a-fresh-search");
  // Both directories hold run.py and a token, so the changed answer can come only from the stored
  // root taking precedence over the search from cwd.
  state.project_root = found.path();
  EXPECT_EQ(get_api_token(os, state), "from-the-supervisors-root");
}

TEST(GetApiToken, EmptyWithoutAProjectRoot) {
  TempDir nowhere;
  TestOs os;
  os.cwd = nowhere.path();
  os.exe = nowhere.path() / "kelva";
  AppState state;
  EXPECT_EQ(get_api_token(os, state), "");
}

TEST(GetApiToken, ReachesThePageAsAJsonString) {
  ShellFixture f;
  TempDir root;
  root.write("run.py", "");
  root.write("data/.api_token", " to\"ken\n");
  f.os.cwd = root.path();
  register_shell(f.shell);
  std::vector<std::string> names;
  for (const auto& [name, handler] : f.host.commands) names.push_back(name);
  // The list is compared whole, so a command added to or dropped from register_shell fails here
  // until the test is changed with it.
  EXPECT_EQ(names, (std::vector<std::string>{"backend_state", "get_api_token", "request_attention",
                                             "retry_backend"}));
  // The argument has no effect. The file's leading space and line feed are trimmed, leaving
  // to"ken, and the inner quote is then escaped for JSON.
  EXPECT_EQ(f.host.commands["get_api_token"]("{\"ignored\":1}"), "\"to\\\"ken\"");
  EXPECT_EQ(f.host.commands["backend_state"]("null"), R"({"state":"starting"})");
}

TEST(GetApiToken, GivesNothingOnceThePortIsAnotherUsers) {
  ShellFixture f;
  TempDir root;
  root.write("run.py", "");
  root.write("data/.api_token", "secret");
  f.os.cwd = root.path();
  register_shell(f.shell);
  // The file stays the same throughout, so the empty answer comes from the state alone. It is
  // looked at on each call: setting Ready brings the token back.
  f.state.backend_state = BackendState::ForeignPeer;
  EXPECT_EQ(f.host.commands["get_api_token"]("null"), "\"\"");
  EXPECT_EQ(f.host.commands["backend_state"]("null"), R"({"state":"foreign_peer"})");
  f.state.backend_state = BackendState::Ready;
  EXPECT_EQ(f.host.commands["get_api_token"]("null"), "\"secret\"");
}

TEST(ReadApiToken, TrimsUnicodeWhiteSpaceOnly) {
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
  TempDir empty;
  // A missing file reads the same as an empty or undecodable one, so callers see one "no token"
  // value.
  EXPECT_EQ(read_api_token(system_os(), empty.path()), "");
}

}  // namespace
}  // namespace kelva::test
