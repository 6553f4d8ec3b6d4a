// The Windows build's UTS #46 (our own tables, uts46_tables.cpp) against ICU's on the build
// machine: every code point in a label, and many generated names. Here the tables' NFC step
// is ICU's too; on Windows it is the system's.
#include "url/uts46_tables.h"

#include <gtest/gtest.h>
#include <unicode/unorm2.h>

#include <random>
#include <string>
#include <vector>

#include "url/unicode.h"
#include "url/uts46.h"

// uts46_tables.cpp is compiled for this test with its functions renamed to these.
namespace kelva::url_detail {
std::optional<std::string> tables_to_ascii(std::string_view domain);
}  // namespace kelva::url_detail

namespace kelva::url_detail::uts46_tables {

std::optional<std::u32string> nfc(std::u32string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* normalizer = unorm2_getNFCInstance(&status);
  std::u16string in;
  for (char32_t c : text) {
    if (c >= 0x10000) {
      in.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      in.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      in.push_back(static_cast<char16_t>(c));
    }
  }
  std::u16string out(in.size() * 4 + 16, u'\0');
  const int32_t length = unorm2_normalize(normalizer, in.data(), static_cast<int32_t>(in.size()),
                                          out.data(), static_cast<int32_t>(out.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::u32string result;
  for (int32_t i = 0; i < length; ++i) {
    const char32_t unit = out[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
      result.push_back(0x10000 + ((unit - 0xD800) << 10) + (out[++i] - 0xDC00));
    } else {
      result.push_back(unit);
    }
  }
  return result;
}

}  // namespace kelva::url_detail::uts46_tables

namespace kelva::url_detail {
namespace {

std::string show(const std::optional<std::string>& result) { return result ? *result : "(error)"; }

TEST(Uts46Tables, EveryCodePointInALabelAgreesWithIcu) {
  int differences = 0;
  for (char32_t c = 0x80; c <= 0x10FFFF && differences < 20; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // Alone, after a letter, and in a label of its own.
    for (const std::u32string& name :
         {std::u32string{c}, U"a" + std::u32string{c} + U"b", U"x." + std::u32string{c}}) {
      const std::string input = utf8_encode(name);
      const std::optional<std::string> expected = uts46_to_ascii(input);
      const std::optional<std::string> actual = tables_to_ascii(input);
      if (actual != expected) {
        ++differences;
        ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << " in \"" << input
                      << "\": ICU " << show(expected) << ", tables " << show(actual);
      }
    }
  }
}

// Names drawn from code points that exercise the mapping, normalisation, joiners, bidi and
// Punycode labels.
TEST(Uts46Tables, GeneratedNamesAgreeWithIcu) {
  const std::vector<std::u32string> pieces = {
      U"a",       U"Z",      U"0",        U"9",          U"-",          U".",      U"xn--",
      U"xn--zca", U"xn--a",  U"xn--ls8h", U"\u00DF",     U"\u03C2",     U"\u03A3", U"\u200C",
      U"\u200D",  U"\u094D", U"\u0915",   U"\u0DCA",     U"\u0300",     U"\u0301", U"\u0338",
      U"=",       U"\u00AD", U"\u3002",   U"\uFF0E",     U"\uFF21",     U"\u05D0", U"\u05D1",
      U"\u0627",  U"\u0644", U"\u0661",   U"\u06F1",     U"\u0660",     U"\u0644", U"\u0628",
      U"\u064A",  U"\u0652", U"\u1100",   U"\u1161",     U"\u11A8",     U"\u2488", U"\u2163",
      U"\uFB01",  U"\u0130", U"\u1E9E",   U"\U0001F4A9", U"\U000E0001", U"\u0378", U"\uFFFD",
      U"\u0345",  U"\u0F73", U"\u1F80",   U"\u0385",     U"\U0002F868",
  };
  std::mt19937 random(20261215);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 8);
  int differences = 0;
  for (int i = 0; i < 30000 && differences < 20; ++i) {
    std::u32string name;
    for (int k = length(random); k > 0; --k) name += pieces[pick(random)];
    const std::string input = utf8_encode(name);
    const std::optional<std::string> expected = uts46_to_ascii(input);
    const std::optional<std::string> actual = tables_to_ascii(input);
    if (actual != expected) {
      ++differences;
      ADD_FAILURE() << "\"" << input << "\": ICU " << show(expected) << ", tables " << show(actual);
    }
  }
}

}  // namespace
}  // namespace kelva::url_detail
