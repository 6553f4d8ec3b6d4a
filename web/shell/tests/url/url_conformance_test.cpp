// The URL Standard's own conformance cases (urltestdata.json and toascii.json in data/),
// one test per case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json.h"
#include "url/url.h"
#include "url/uts46.h"

namespace kelva {
namespace {

const std::string kDataDir = KELVA_URL_TESTDATA;

// Shows control and non-ASCII bytes of an input readably in a failure message.
std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out + "\"";
}

struct UrlCase {
  size_t number = 0;  // position among the cases of the file, for the test name
  test::Json data;
  std::string input;
  std::optional<std::string> base;
  bool failure = false;
};

void PrintTo(const UrlCase& c, std::ostream* out) { *out << printable(c.input); }

std::vector<UrlCase> load_url_cases() {
  std::vector<UrlCase> cases;
  std::optional<test::Json> doc = test::read_json_file(kDataDir + "/urltestdata.json");
  if (!doc) return cases;
  for (const test::Json& item : doc->items) {
    if (item.kind != test::Json::Kind::Object) continue;  // comments
    UrlCase c;
    c.number = cases.size();
    c.data = item;
    c.input = item.find("input")->string;
    const test::Json* base = item.find("base");
    if (base != nullptr && base->kind == test::Json::Kind::String) c.base = base->string;
    const test::Json* failure = item.find("failure");
    c.failure = failure != nullptr && failure->boolean;
    cases.push_back(std::move(c));
  }
  return cases;
}

const std::vector<UrlCase>& url_cases() {
  static const std::vector<UrlCase> cases = load_url_cases();
  return cases;
}

// The case's URL, or the parse failure.
UrlParseResult parse_case(const UrlCase& c) {
  if (!c.base) return parse_url(c.input);
  UrlParseResult base = parse_url(*c.base);
  if (!base.url) return {std::nullopt, "base did not parse"};
  return parse_url(c.input, &*base.url);
}

class UrlTestData : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlTestData, Parses) {
  const UrlCase& c = GetParam();
  SCOPED_TRACE("input " + printable(c.input) + " base " + (c.base ? printable(*c.base) : "none"));
  UrlParseResult result = parse_case(c);
  if (c.failure) {
    EXPECT_FALSE(result.url) << "parsed as " << result.url->href();
    return;
  }
  ASSERT_TRUE(result.url) << "failed: " << result.error;
  const Url& url = *result.url;
  auto expect = [&](const char* key, const std::string& actual) {
    const test::Json* expected = c.data.find(key);
    if (expected != nullptr) EXPECT_EQ(actual, expected->string) << key;
  };
  expect("href", url.href());
  expect("origin", url.origin());
  expect("protocol", url.protocol());
  expect("username", url.username);
  expect("password", url.password);
  expect("host", url.host_and_port());
  expect("hostname", url.hostname());
  expect("port", url.port_text());
  expect("pathname", url.pathname());
  expect("search", url.search());
  expect("hash", url.hash());
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestData, testing::ValuesIn(url_cases()),
                         [](const testing::TestParamInfo<UrlCase>& info) {
                           return "Case" + std::to_string(info.param.number);
                         });

// An href read back gives the same href: the shell logs and navigates to the serialised
// form, so it must mean the same URL.
TEST(UrlTestDataRoundTrip, HrefReparsesToItself) {
  for (const UrlCase& c : url_cases()) {
    UrlParseResult first = parse_case(c);
    if (!first.url) continue;
    std::string href = first.url->href();
    UrlParseResult again = parse_url(href);
    ASSERT_TRUE(again.url) << printable(href) << ": " << again.error;
    EXPECT_EQ(again.url->href(), href) << "from input " << printable(c.input);
  }
}

struct HostCase {
  size_t number = 0;
  std::string input;
  std::optional<std::string> output;  // none: the host must be rejected
};

void PrintTo(const HostCase& c, std::ostream* out) { *out << printable(c.input); }

std::vector<HostCase> load_host_cases() {
  std::vector<HostCase> cases;
  std::optional<test::Json> doc = test::read_json_file(kDataDir + "/toascii.json");
  if (!doc) return cases;
  for (const test::Json& item : doc->items) {
    if (item.kind != test::Json::Kind::Object) continue;
    HostCase c;
    c.number = cases.size();
    c.input = item.find("input")->string;
    const test::Json* output = item.find("output");
    if (output->kind == test::Json::Kind::String) c.output = output->string;
    cases.push_back(std::move(c));
  }
  return cases;
}

// Hosts whose expected form comes from the IDNA mapping table of Unicode 16 (UTS #46
// revision 33), which turned some disallowed code points into ignored or mapped ones and maps
// U+1E9E to U+00DF instead of "ss". An older table gives another, equally deliberate answer.
bool needs_unicode_16_idna(std::string_view input) {
  static const std::string_view kInputs[] = {
      "look\xE1\xA0\x8Eout.net",  // U+180E MONGOLIAN VOWEL SEPARATOR: ignored
      "look\xE2\x81\xABout.net",  // U+206B ACTIVATE SYMMETRIC SWAPPING: ignored
      "\xD3\x80.com",             // U+04C0 CYRILLIC LETTER PALOCHKA: mapped
      "\xF0\xAF\xA1\xA8.com",     // U+2F868 CJK COMPATIBILITY IDEOGRAPH: mapped
      "\xE2\x86\x83.com",         // U+2183 ROMAN NUMERAL REVERSED ONE HUNDRED: mapped
      "\xE1\xBA\x9E.com",         // U+1E9E LATIN CAPITAL LETTER SHARP S: mapped to U+00DF
      "\xE1\xBA\x9E.foo.com",
  };
  for (std::string_view known : kInputs) {
    if (input == known) return true;
  }
  return false;
}

class ToAsciiData : public testing::TestWithParam<HostCase> {};

TEST_P(ToAsciiData, ParsesAsHost) {
  const HostCase& c = GetParam();
  if (url_detail::uts46_unicode_version() < 16 && needs_unicode_16_idna(c.input)) {
    GTEST_SKIP() << printable(c.input) << " needs the IDNA table of Unicode 16; this ICU has "
                 << url_detail::uts46_unicode_version();
  }
  UrlParseResult result = parse_url("https://" + c.input + "/x");
  if (!c.output) {
    EXPECT_FALSE(result.url) << printable(c.input) << " parsed as " << result.url->href();
    return;
  }
  ASSERT_TRUE(result.url) << printable(c.input) << " failed: " << result.error;
  EXPECT_EQ(result.url->host_and_port(), *c.output) << printable(c.input);
  EXPECT_EQ(result.url->hostname(), *c.output) << printable(c.input);
  EXPECT_EQ(result.url->pathname(), "/x") << printable(c.input);
  EXPECT_EQ(result.url->href(), "https://" + *c.output + "/x") << printable(c.input);
}

INSTANTIATE_TEST_SUITE_P(Wpt, ToAsciiData, testing::ValuesIn(load_host_cases()),
                         [](const testing::TestParamInfo<HostCase>& info) {
                           return "Case" + std::to_string(info.param.number);
                         });

}  // namespace
}  // namespace kelva
