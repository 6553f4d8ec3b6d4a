// libFuzzer target for the API token file reader and the command that hands the token to the
// page. The input is the file's content. The token must be exactly the file's text less the
// Unicode white space at its ends (nothing when the file is not UTF-8), and the page must
// read back the very same token from the command's JSON.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/api_token.h"
#include "fuzz_check.h"
#include "host/bridge.h"
#include "json.h"
#include "url/unicode.h"

namespace {

namespace fs = std::filesystem;
using kelva::fuzz::check;

// An Os whose one readable file is the token file with the fuzzer's bytes; everything else
// fails, so the reader can only have read what it was given.
class TokenFileOs : public kelva::Os {
 public:
  TokenFileOs(fs::path file, std::string_view content)
      : file_(std::move(file)), content_(content) {}
  bool asked = false;

  std::optional<std::string> read_file(const fs::path& path) override {
    if (path != file_) return std::nullopt;
    asked = true;
    return std::string(content_);
  }
  std::optional<fs::path> executable_path() override { return std::nullopt; }
  std::optional<fs::path> current_directory() override { return std::nullopt; }
  std::optional<fs::path> temp_directory() override { return std::nullopt; }
  std::optional<std::string> environment(const std::string&) override { return std::nullopt; }
  bool is_regular_file(const fs::path& path) override { return path == file_; }
  bool others_can_change(const fs::path&) override { return true; }
  bool append_file(const fs::path&, std::string_view) override { return false; }
  kelva::SpawnResult spawn(const kelva::SpawnRequest&) override { return {nullptr, "no"}; }
  std::vector<fs::path> interpreter_candidates() override { return {}; }
  std::string interpreter_fallback() override { return {}; }
  std::unique_ptr<kelva::TcpStream> tcp_connect(const std::string&, std::uint16_t,
                                                kelva::Millis) override {
    return nullptr;
  }
  std::int64_t utc_seconds() override { return 0; }
  kelva::Millis monotonic_now() override { return kelva::Millis(0); }
  void sleep_for(kelva::Millis) override {}
  kelva::InstanceResult claim_instance(const std::string&, std::function<void()>) override {
    return {};
  }
  void write_stderr(std::string_view) override {}
  bool open_in_browser(const std::string&) override { return false; }

 private:
  fs::path file_;
  std::string_view content_;
};

// Unicode's White_Space property, as listed in PropList.txt.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Well-formed UTF-8 is exactly what decodes without a replacement and encodes back the same.
bool is_utf8(std::string_view bytes) {
  return kelva::url_detail::utf8_encode(kelva::url_detail::utf8_decode(bytes)) == bytes;
}

bool all_white_space(std::u32string_view text) {
  for (char32_t c : text) {
    if (!is_white_space(c)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const fs::path root = "project";
  TokenFileOs os(root / "data" / ".api_token", content);
  const std::string token = kelva::read_api_token(os, root);
  check(os.asked, "the reader did not read the token file", content);

  if (!is_utf8(content)) {
    check(token.empty(), "a token came from a file that is not UTF-8", content);
    return 0;
  }
  // The token sits in the file with white space only around it, and none at its own ends.
  const std::u32string text = kelva::url_detail::utf8_decode(content);
  const std::u32string taken = kelva::url_detail::utf8_decode(token);
  const std::size_t at = text.find(taken);
  check(is_utf8(token) && at != std::u32string::npos, "the token is not part of the file", content);
  check(all_white_space(std::u32string_view(text).substr(0, at)) &&
            all_white_space(std::u32string_view(text).substr(at + taken.size())),
        "the token lost more than the white space around it", content);
  check(taken.empty() || (!is_white_space(taken.front()) && !is_white_space(taken.back())),
        "the token keeps white space at an end", content);
  check(!taken.empty() || all_white_space(text), "a file with a token gave none", content);

  // The page gets the token as a JSON string and must read the same text from it.
  const std::string json = kelva::json_quote(token);
  const std::optional<kelva::test::Json> read = kelva::test::parse_json(json);
  check(read && read->kind == kelva::test::Json::Kind::String && read->string == token,
        "the page would not read the token back: " + json, content);
  return 0;
}
