// libFuzzer target for the API token file reader and the command that hands the token to the
// page. The input is the file's content. The token must be exactly the file's text less the
// Unicode white space at its ends (nothing when the file is not UTF-8), and the page must
// read back the very same token from the command's JSON.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/api_token.h"
#include "fuzz_check.h"
#include "fuzz_os.h"
#include "host/bridge.h"
#include "json.h"
#include "url/unicode.h"

namespace {

using kelva::fuzz::check;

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
  // A token file of this user's alone, in a project folder that is too.
  const std::filesystem::path root = "/home/user/project";
  kelva::fuzz::FuzzOs os;
  os.file = root / "data" / ".api_token";
  os.resolved = os.file;
  os.content = content;
  const std::string token = kelva::read_api_token(os, root);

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
