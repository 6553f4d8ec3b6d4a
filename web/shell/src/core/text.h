// Small text helpers shared by the core: UTF-8 checks, trimming, and durations and paths
// as text.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelva {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Removes Unicode White_Space characters from both ends of valid UTF-8 text. The byte-order
// mark is not white space and stays.
std::string_view trim_unicode_space(std::string_view text);

// A non-negative duration in seconds as a log line writes it: "30", "1,5" (decimal comma, no
// trailing zeros).
std::string seconds_text(std::chrono::milliseconds duration);

// A path as UTF-8 text, for log lines.
std::string path_text(const std::filesystem::path& path);

}  // namespace kelva
