// uts46_to_ascii on our own tables (UTS #46 ToASCII with the URL Standard's options:
// non-transitional, CheckBidi and CheckJoiners on, CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength off).
#include "url/uts46_tables.h"

#include <algorithm>
#include <vector>

#include "url/uts46.h"

namespace kelva::url_detail {
namespace {

using namespace uts46_tables;

// Converts a domain to its ASCII form with binary searches over sorted tables and a hand-written
// Punycode coder. uts46_to_ascii drives the rest: it decodes the UTF-8, maps each code point by
// its status, normalises the whole text, splits it at dots, checks the labels in their Unicode
// form and writes them out. A failing step gives nothing for the whole domain, not just for one
// label. The Bidi Rule waits until the labels are decoded, because one right-to-left label puts
// the others under it too.
std::uint8_t lookup(std::span<const Range> ranges, char32_t c, std::uint8_t fallback) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t v, const Range& r) { return v < r.first; });
  if (it == ranges.begin()) return fallback;
  --it;
  return c <= it->last ? it->value : fallback;
}

Status status_of(char32_t c) { return static_cast<Status>(lookup(kTables.status, c, kValid)); }
std::uint8_t bidi_of(char32_t c) { return lookup(kTables.bidi, c, kL); }
std::uint8_t joining_of(char32_t c) { return lookup(kTables.joining, c, kNonJoining); }
bool is_virama(char32_t c) { return lookup(kTables.virama, c, 0) != 0; }
bool is_mark(char32_t c) { return lookup(kTables.marks, c, 0) != 0; }

// The entry holds a place in the shared mapping text, so the view copies nothing. A code point
// with no entry gives an empty view.
std::u32string_view mapping_of(char32_t c) {
  auto it = std::lower_bound(kTables.mappings.begin(), kTables.mappings.end(), c,
                             [](const Mapping& m, char32_t v) { return m.code_point < v; });
  if (it == kTables.mappings.end() || it->code_point != c) return {};
  return {kTables.mapping_text + it->offset, it->length};
}

std::optional<std::u32string> utf8_to_code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t length = b0 < 0x80             ? 1
                         : (b0 & 0xE0) == 0xC0 ? 2
                         : (b0 & 0xF0) == 0xE0 ? 3
                         : (b0 & 0xF8) == 0xF0 ? 4
                                               : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    char32_t c = length == 1 ? b0 : b0 & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // The minimum turns away overlong sequences: C0 80 has the two-byte shape but decodes to 0,
    // below 0x80. Surrogates and values past U+10FFFF fail here too, so the result holds only
    // Unicode scalar values.
    if (c < kMinimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    out.push_back(c);
    i += length;
  }
  return out;
}

// ---- Punycode (RFC 3492)

constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700,
                        kInitialBias = 72, kInitialN = 128;

// Sets the bias that fixes the digit thresholds of the next number, from the size of the one just
// coded. Encoder and decoder must pass the same values or they fall out of step. For a first delta
// of 745 with 6 points, 745 / 700 gives 1, 1 / 6 adds 0, and 36 * 1 / 39 rounds down to a bias of
// 0.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

char digit_char(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); }

// Writes the ASCII characters first, then one variable-length number for each other code point, in
// order of value. For "bücher" the basic part is "bcher-" and delta starts at (252 - 128) * 6 =
// 744, raised to 745 by the b before the ü; its digits 10, 21 and 0 come out as "kva".
std::optional<std::string> punycode_encode(std::u32string_view input) {
  std::string out;
  for (char32_t c : input) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
  }
  const std::uint32_t basic = static_cast<std::uint32_t>(out.size());
  if (basic > 0) out.push_back('-');
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias, handled = basic;
  while (handled < input.size()) {
    char32_t m = 0x10FFFF + 1;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    // Dividing first tests the product and sum below without overflowing 32 bits.
    if ((m - n) > (UINT32_MAX - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      // Each smaller code point passed is one more insertion place for the decoder to step over; a
      // wrap to 0 means delta overflowed.
      if (c < n && ++delta == 0) return std::nullopt;
      if (c != n) continue;
      std::uint32_t q = delta;
      for (std::uint32_t k = kBase;; k += kBase) {
        const std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
        if (q < t) break;
        out.push_back(digit_char(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(digit_char(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

// Undoes punycode_encode: each number says how far to advance through the pairs of code point and
// position. In "bcher-kva" the number is 10 + 21 * 35 = 745; with 6 possible positions that is 124
// full rounds, so n becomes 252, and the remainder 1 puts the ü after the b.
std::optional<std::u32string> punycode_decode(std::u32string_view input) {
  std::u32string out;
  // The last hyphen is the delimiter, so hyphens before it are literal text. Without one, the
  // whole input is numbers.
  const std::size_t dash = input.rfind(U'-');
  if (dash != std::u32string_view::npos) {
    for (char32_t c : input.substr(0, dash)) {
      if (c >= 0x80) return std::nullopt;
      out.push_back(c);
    }
    input.remove_prefix(dash + 1);
  }
  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  while (!input.empty()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (input.empty()) return std::nullopt;
      const char32_t c = input.front();
      input.remove_prefix(1);
      std::uint32_t d;
      if (c >= U'a' && c <= U'z') {
        d = c - U'a';
      } else if (c >= U'A' && c <= U'Z') {
        d = c - U'A';
      } else if (c >= U'0' && c <= U'9') {
        d = c - U'0' + 26;
      } else {
        return std::nullopt;
      }
      if (d > (UINT32_MAX - i) / w) return std::nullopt;
      i += d * w;
      const std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
      if (d < t) break;
      if (w > UINT32_MAX / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    const auto count = static_cast<std::uint32_t>(out.size() + 1);
    // i is at least 1 after an insertion, so old_i is 0 in the first round alone, which matches
    // the encoder's test of handled against basic.
    bias = adapt(i - old_i, count, old_i == 0);
    if (i / count > UINT32_MAX - n) return std::nullopt;
    n += i / count;
    i %= count;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + i, n);
    ++i;
  }
  return out;
}

// ---- Validity

// RFC 5892, appendix A.1 and A.2: a joiner needs a virama before it, or (ZWNJ only) joining
// letters on both sides, with transparent ones between.
bool joiners_ok(const std::u32string& label) {
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char32_t c = label[i];
    if (c != 0x200C && c != 0x200D) continue;
    if (i > 0 && is_virama(label[i - 1])) continue;
    if (c == 0x200D) return false;
    std::size_t before = i;
    while (before > 0 && joining_of(label[before - 1]) == kTransparent) --before;
    std::size_t after = i + 1;
    while (after < label.size() && joining_of(label[after]) == kTransparent) ++after;
    // A scan that reached the edge of the label found no letter, so the bounds tests make a ZWNJ
    // without a neighbour on either side fail.
    const bool left = before > 0 && (joining_of(label[before - 1]) == kLeft ||
                                     joining_of(label[before - 1]) == kDual);
    const bool right = after < label.size() &&
                       (joining_of(label[after]) == kRight || joining_of(label[after]) == kDual);
    if (!left || !right) return false;
  }
  return true;
}

// RFC 5893, section 2: the Bidi Rule for one label of a bidi domain name.
bool bidi_ok(const std::u32string& label) {
  if (label.empty()) return true;
  const std::uint8_t first = bidi_of(label.front());
  if (first != kL && first != kR && first != kAL) return false;
  const bool rtl = first != kL;
  // Trailing nonspacing marks do not count as the ending, so the last character is looked for
  // before them.
  std::size_t end = label.size();
  while (end > 0 && bidi_of(label[end - 1]) == kNSM) --end;
  if (end == 0) return false;
  const std::uint8_t last = bidi_of(label[end - 1]);
  bool en = false, an = false;
  for (char32_t c : label) {
    const std::uint8_t b = bidi_of(c);
    en |= b == kEN;
    an |= b == kAN;
    const bool common =
        b == kEN || b == kES || b == kCS || b == kET || b == kON || b == kBN || b == kNSM;
    if (rtl ? !(common || b == kR || b == kAL || b == kAN) : !(common || b == kL)) return false;
  }
  if (rtl) return (last == kR || last == kAL || last == kEN || last == kAN) && !(en && an);
  return last == kL || last == kEN;
}

// A label that was not Punycode has already been mapped and normalised by uts46_to_ascii. A
// decoded one skipped those steps, so the flag asks for the NFC and status checks here. Empty
// labels pass, as in "a..b".
bool valid_label(const std::u32string& label, bool decoded) {
  if (label.empty()) return true;
  if (decoded) {
    // A Punycode label must decode to a normalised label of valid code points only.
    const std::optional<std::u32string> normal = nfc(label);
    if (!normal || *normal != label) return false;
    for (char32_t c : label) {
      if (c == U'.' || status_of(c) != kValid) return false;
    }
  }
  if (is_mark(label.front())) return false;
  return joiners_ok(label);
}

bool starts_with_ace(std::u32string_view label) {
  return label.size() >= 4 && label.substr(0, 4) == U"xn--";
}

}  // namespace

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  const std::optional<std::u32string> input = utf8_to_code_points(domain);
  if (!input) return std::nullopt;

  // Map, then normalise.
  std::u32string mapped;
  for (char32_t c : *input) {
    switch (status_of(c)) {
      case kValid:
        mapped.push_back(c);
        break;
      case kIgnored:
        break;
      case kMapped:
        mapped += mapping_of(c);
        break;
      case kDisallowed:
        return std::nullopt;
    }
  }
  const std::optional<std::u32string> normal = nfc(mapped);
  if (!normal) return std::nullopt;

  // Break into labels; decode Punycode labels; check each.
  std::vector<std::u32string> labels;
  for (std::size_t start = 0;;) {
    const std::size_t dot = normal->find(U'.', start);
    // When dot is npos the length still exceeds what remains, so substr runs to the end. "a."
    // gives "a" and an empty label, which keeps the trailing dot in the output.
    labels.push_back(normal->substr(start, dot - start));
    if (dot == std::u32string::npos) break;
    start = dot + 1;
  }
  // Punycode labels are checked in their decoded form and written back unchanged.
  std::vector<std::u32string> unicode = labels;
  bool bidi_domain = false;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const bool ace = starts_with_ace(labels[i]);
    if (ace) {
      std::optional<std::u32string> decoded =
          punycode_decode(std::u32string_view(labels[i]).substr(4));
      // A Punycode label must stand for something that needs it.
      if (!decoded ||
          std::all_of(decoded->begin(), decoded->end(), [](char32_t c) { return c < 0x80; })) {
        // A bare "xn--" ends here too, because all_of is true for an empty text.
        return std::nullopt;
      }
      unicode[i] = std::move(*decoded);
    }
    if (!valid_label(unicode[i], ace)) return std::nullopt;
    for (char32_t c : unicode[i]) {
      const std::uint8_t b = bidi_of(c);
      bidi_domain |= b == kR || b == kAL || b == kAN;
    }
  }
  if (bidi_domain) {
    for (const std::u32string& label : unicode) {
      if (!bidi_ok(label)) return std::nullopt;
    }
  }

  // Back to ASCII.
  std::string out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out.push_back('.');
    const std::u32string& label = labels[i];
    // Punycode labels take this path as well: labels still holds their ASCII form, so they are not
    // encoded a second time.
    if (std::all_of(label.begin(), label.end(), [](char32_t c) { return c < 0x80; })) {
      for (char32_t c : label) out.push_back(static_cast<char>(c));
      continue;
    }
    std::optional<std::string> encoded = punycode_encode(label);
    if (!encoded) return std::nullopt;
    out += "xn--" + *encoded;
  }
  return out;
}

int uts46_unicode_version() { return kTables.unicode_version; }

}  // namespace kelva::url_detail
