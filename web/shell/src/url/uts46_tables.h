// UTS #46 on tables of our own, for builds without ICU (Windows). The tables come from the
// build machine's ICU at build time (uts46_tables_tool); normalisation to NFC is the one
// piece taken from the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelva::url_detail::uts46_tables {

enum Status : std::uint8_t { kValid = 0, kIgnored = 1, kMapped = 2, kDisallowed = 3 };

// Bidi classes (ICU's numbering) and joining types that the checks use.
enum Bidi : std::uint8_t {
  kL = 0,
  kR = 1,
  kEN = 2,
  kES = 3,
  kET = 4,
  kAN = 5,
  kCS = 6,
  kB = 7,
  kS = 8,
  kWS = 9,
  kON = 10,
  kLRE = 11,
  kLRO = 12,
  kAL = 13,
  kRLE = 14,
  kRLO = 15,
  kPDF = 16,
  kNSM = 17,
  kBN = 18,
};
enum Joining : std::uint8_t {
  kNonJoining = 0,
  kJoinCausing = 1,
  kDual = 2,
  kLeft = 3,
  kRight = 4,
  kTransparent = 5
};

struct Range {
  char32_t first, last;
  std::uint8_t value;
};
struct Mapping {
  char32_t code_point;
  std::uint32_t offset, length;  // into the mapping text
};

// Range lists are sorted and hold only code points whose value differs from the default
// (valid, non-joining, no virama, no mark); every code point has a bidi class.
struct Tables {
  std::span<const Mapping> mappings;
  const char32_t* mapping_text;
  std::span<const Range> status;
  std::span<const Range> bidi;
  std::span<const Range> joining;
  std::span<const Range> virama;
  std::span<const Range> marks;
  int unicode_version;
};

// The generated data (uts46_tables_data.cpp in the build tree).
extern const Tables kTables;

// The system's canonical composition (NFC); nothing when it fails.
std::optional<std::u32string> nfc(std::u32string_view text);

}  // namespace kelva::url_detail::uts46_tables
