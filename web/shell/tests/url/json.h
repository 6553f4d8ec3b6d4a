// A small JSON reader for the conformance data: enough of JSON to read the test files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelva::test {

struct Json {
  // Defined where Json is complete: a vector of pairs that hold Json needs that with clang.
  Json();
  Json(const Json&);
  Json(Json&&) noexcept;
  Json& operator=(const Json&);
  Json& operator=(Json&&) noexcept;
  ~Json();

  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string string;  // UTF-8; a lone surrogate escape reads as U+FFFD
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  // The member with this key, or nullptr.
  const Json* find(std::string_view key) const;
};

// Parses a whole JSON text; nothing when it is not valid JSON.
std::optional<Json> parse_json(std::string_view text);

// Reads and parses a file; nothing when it cannot be read or parsed.
std::optional<Json> read_json_file(const std::string& path);

}  // namespace kelva::test
