/*
 * Turns the host text of a URL into its serialised form or an error text. A leading bracket sends
 * it to the IPv6 parser, the opaque flag to plain percent-encoding, and everything else is a
 * domain. A domain is percent-decoded, converted to ASCII and checked for forbidden characters, in
 * that order; only then is its last label tested for being a number, which makes the whole domain
 * an IPv4 address or an error. Addresses pass through a binary form, so different spellings of one
 * address serialise alike.
 */
#include "url/host_parser.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "url/errors.h"
#include "url/percent_encode.h"
#include "url/unicode.h"
#include "url/uts46.h"

namespace kelva::url_detail {

namespace {

// Lies above the last Unicode code point, 0x10FFFF, so reading past the end cannot be confused
// with a real character.
constexpr char32_t kEof = 0xFFFFFFFF;

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Applied after percent-decoding, so a '%' still present, as when "%2541" has become "%41", is
// refused rather than decoded a second time.
bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv6

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::u32string_view input) {
  std::array<uint16_t, 8> address{};
  // piece is the index of the next 16-bit group to fill. compress is the index just after the zero
  // group that "::" stands for, or -1 while no "::" was seen.
  int piece = 0;
  int compress = -1;
  size_t pointer = 0;
  auto at = [&](size_t i) { return i < input.size() ? input[i] : kEof; };

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    compress = ++piece;
  }
  while (at(pointer) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(pointer) == ':') {
      if (compress != -1) return std::nullopt;
      ++pointer;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_ascii_hex_digit(at(pointer))) {
      char32_t c = ascii_lower(at(pointer));
      value = value * 16 + (is_ascii_digit(c) ? c - '0' : c - 'a' + 10);
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits were read as hex, so go back and read them again as decimal.
      pointer -= length;
      // Two pieces must still be free, so the address can start at piece 6 at the latest.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(pointer) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(pointer))) return std::nullopt;
        while (is_ascii_digit(at(pointer))) {
          int number = static_cast<int>(at(pointer) - '0');
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;  // no leading zeros
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // Two decimal numbers share a piece: "1.2" gives 1 * 0x100 + 2 = 0x0102. The index moves
        // on after the second and the fourth number.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      // A single trailing colon has no piece after it. A trailing "::" passes, because its second
      // colon is still to be read.
      if (at(pointer) == kEof) return std::nullopt;
    } else if (at(pointer) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the end and leaves zeros in the gap. For "::1", compress
    // is 1 and piece is 2, so one swap exchanges address[7] with address[1].
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1;
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int start = i;
    while (i < 8 && address[i] == 0) ++i;
    if (i - start > best) {
      best = i - start;
      compress = start;
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // The piece before has already written its own colon, so one more is enough except at the
      // very start.
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int digit = (address[i] >> shift) & 0xF;
      if (digit == 0 && leading && shift != 0) continue;
      leading = false;
      out.push_back(kHex[digit]);
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---- IPv4

// One part of an IPv4 address: decimal, octal with a leading 0, or hex with 0x. Values are
// capped just above 2^32, which is enough to tell that a part is too large.
std::optional<uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char ch : text) {
    unsigned digit;
    if (ch >= '0' && ch <= '9') {
      digit = static_cast<unsigned>(ch - '0');
    } else if (radix == 16 && ch >= 'a' && ch <= 'f') {
      digit = static_cast<unsigned>(ch - 'a' + 10);
    } else if (radix == 16 && ch >= 'A' && ch <= 'F') {
      digit = static_cast<unsigned>(ch - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // The cap also keeps value * radix + digit from overflowing 64 bits, however long the part is.
    if (value > (uint64_t{1} << 33)) value = uint64_t{1} << 33;
  }
  return value;
}

std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<uint32_t> parse_ipv4(std::string_view domain) {
  std::vector<std::string_view> parts = split_on_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    std::optional<uint64_t> number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills all the bytes that the earlier parts leave: with two parts it must be
  // below 2^24, with four below 2^8. So "127.1" is (127 << 24) + 1, which is 127.0.0.1.
  if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(address);
}

std::string serialize_ipv4(uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

// ---- opaque hosts and domains

HostParse parse_opaque_host(std::u32string_view input) {
  // An empty input is no error here and gives an empty host. A '%' passes through unchanged, since
  // it is neither forbidden nor in the encode set.
  HostParse result;
  for (char32_t c : input) {
    if (is_forbidden_host_code_point(c)) return {{}, kUrlErrorInvalidDomainCharacter};
    percent_encode_append(result.host, c, EncodeSet::C0Control);
  }
  return result;
}

HostParse parse_domain(std::u32string_view input) {
  // Escapes stand for bytes, not code points, so the text goes through UTF-8: the two escapes in
  // "%C3%A9" become one code point.
  std::u32string domain = utf8_decode(percent_decode(utf8_encode(input)));
  std::string ascii;
  if (is_ascii(domain)) {
    // ASCII domains are only lowercased: IDNA would reject some that the web relies on.
    for (char32_t c : domain) ascii.push_back(static_cast<char>(ascii_lower(c)));
  } else {
    std::optional<std::string> converted = uts46_to_ascii(utf8_encode(domain));
    if (!converted) return {{}, kUrlErrorInvalidDomainName};
    ascii = std::move(*converted);
  }
  if (ascii.empty()) return {{}, kUrlErrorEmptyHost};
  for (char c : ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return {{}, kUrlErrorInvalidDomainCharacter};
    }
  }
  if (ends_in_a_number(ascii)) {
    std::optional<uint32_t> address = parse_ipv4(ascii);
    if (!address) return {{}, kUrlErrorInvalidIpv4};
    return {serialize_ipv4(*address), {}};
  }
  return {std::move(ascii), {}};
}

}  // namespace

HostParse parse_host(std::u32string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return {{}, kUrlErrorInvalidIpv6};
    std::optional<std::array<uint16_t, 8>> address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return {{}, kUrlErrorInvalidIpv6};
    return {serialize_ipv6(*address), {}};
  }
  if (opaque) return parse_opaque_host(input);
  return parse_domain(input);
}

}  // namespace kelva::url_detail
