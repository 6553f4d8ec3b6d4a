/*
 * Parses JSON text into a tree of Json values by recursive descent, with a single position moving
 * through the text. read_value chooses a branch by the next character and calls itself for members
 * and items; a failure at any depth comes back as nullopt and refuses the whole document. Strings
 * are stored decoded, with their escapes already turned into UTF-8. Reading a file loads it
 * completely and then takes the same path as parsing a string.
 */
#include "json.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "url/unicode.h"

namespace kelva::test {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<Json> document() {
    std::optional<Json> value = read_value();
    skip_space();
    // Only white space may follow the value: "1 2" is refused because the position stops at the 2.
    if (!value || pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }
  // Moves past c only if it is next; white space before it is skipped either way.
  bool take(char c) {
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Does not look at what follows the word. In "nullx" the x is left over and fails the next take
  // or the end check in document.
  bool take_word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  std::optional<Json> read_value() {
    skip_space();
    if (pos_ >= text_.size()) return std::nullopt;
    Json value;
    char c = text_[pos_];
    if (c == '{') {
      ++pos_;
      value.kind = Json::Kind::Object;
      // The loop below needs at least one member, so the empty object ends here. For the same
      // reason a comma before the closing brace fails: no key follows it.
      if (take('}')) return value;
      do {
        skip_space();
        std::optional<std::string> key = read_string();
        if (!key || !take(':')) return std::nullopt;
        std::optional<Json> member = read_value();
        if (!member) return std::nullopt;
        // Repeated keys are all kept in the order of the text; find returns the first.
        value.members.emplace_back(std::move(*key), std::move(*member));
      } while (take(','));
      if (!take('}')) return std::nullopt;
    } else if (c == '[') {
      ++pos_;
      value.kind = Json::Kind::Array;
      if (take(']')) return value;
      do {
        std::optional<Json> item = read_value();
        if (!item) return std::nullopt;
        value.items.push_back(std::move(*item));
      } while (take(','));
      if (!take(']')) return std::nullopt;
    } else if (c == '"') {
      std::optional<std::string> text = read_string();
      if (!text) return std::nullopt;
      value.kind = Json::Kind::String;
      value.string = std::move(*text);
    } else if (take_word("null")) {
      value.kind = Json::Kind::Null;
    } else if (take_word("true")) {
      value.kind = Json::Kind::Bool;
      value.boolean = true;
    } else if (take_word("false")) {
      value.kind = Json::Kind::Bool;
    } else {
      // Takes the whole run of number characters. A character that starts no value, such as the
      // bracket in "[1,]", gives an empty run and fails here.
      size_t end = text_.find_first_not_of("+-0123456789.eE", pos_);
      if (end == pos_) return std::nullopt;
      if (end == std::string_view::npos) end = text_.size();
      value.kind = Json::Kind::Number;
      // Copied into a string because strtod needs a terminating NUL, which a view does not
      // promise.
      value.number = std::strtod(std::string(text_.substr(pos_, end - pos_)).c_str(), nullptr);
      pos_ = end;
    }
    return value;
  }

  std::optional<unsigned> read_hex4() {
    // Checked once for all four digits, so the loop can read without further bounds checks.
    if (pos_ + 4 > text_.size()) return std::nullopt;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      char h = text_[pos_++];
      value <<= 4;
      if (h >= '0' && h <= '9') {
        value |= static_cast<unsigned>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        value |= static_cast<unsigned>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        value |= static_cast<unsigned>(h - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    return value;
  }

  std::optional<std::string> read_string() {
    if (pos_ >= text_.size() || text_[pos_] != '"') return std::nullopt;
    ++pos_;
    std::string out;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      char e = text_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::optional<unsigned> unit = read_hex4();
          if (!unit) return std::nullopt;
          char32_t code_point = *unit;
          if (*unit >= 0xD800 && *unit <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
            size_t saved = pos_;
            pos_ += 2;
            std::optional<unsigned> low = read_hex4();
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
              // For D83D and DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
              code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
            } else {
              pos_ = saved;
            }
          }
          // A lone surrogate is what a string of scalar values holds as U+FFFD.
          if (code_point >= 0xD800 && code_point <= 0xDFFF) code_point = 0xFFFD;
          url_detail::utf8_append(out, code_point);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    // The text ended before a closing quote.
    return std::nullopt;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

Json::Json() = default;
Json::Json(const Json&) = default;
Json::Json(Json&&) noexcept = default;
Json& Json::operator=(const Json&) = default;
Json& Json::operator=(Json&&) noexcept = default;
Json::~Json() = default;

// Returns null for a value without members too. The pointer leads into this object and is good
// only while its members stay unchanged.
const Json* Json::find(std::string_view key) const {
  for (const auto& [name, value] : members) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::optional<Json> parse_json(std::string_view text) { return Reader(text).document(); }

// A file that cannot be opened, an empty one and a malformed one all give nullopt, so the caller
// cannot tell them apart.
std::optional<Json> read_json_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream content;
  content << file.rdbuf();
  return parse_json(content.str());
}

}  // namespace kelva::test
