// The basic URL parser as the URL Standard's state machine, and the URL serializer.
#include "url/url.h"

#include <cstddef>

#include "url/host_parser.h"
#include "url/percent_encode.h"
#include "url/unicode.h"

namespace kelva {

using namespace url_detail;

namespace {

// Fed to the state machine once the input is used up, so that a state can finish its pending text.
// It is not a valid code point, so decoded input cannot contain it.
constexpr char32_t kEof = 0xFFFFFFFF;

// Gives no value for "file", which is why is_special_scheme has to name that scheme separately.
std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "file" || default_port(scheme).has_value();
}

// Accepts "C|" as well as "C:"; the Path state rewrites the first form to the second when it
// stores the segment.
bool is_windows_drive_letter(std::u32string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
         (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

// The drive letter must be a whole segment: "C:/x" and "C|" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::u32string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  char32_t third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) !=
        ascii_lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Segments arrive already percent-encoded, but encoding leaves '%' alone, so a "%2E" written in
// the input is still visible here and counts as a dot.
bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
  return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") ||
         equals_ignoring_ascii_case(segment, "%2e.") ||
         equals_ignoring_ascii_case(segment, "%2e%2e");
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }

bool is_tab_or_newline(char32_t c) { return c == '\t' || c == '\n' || c == '\r'; }

// Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
std::u32string preprocess(std::string_view input) {
  std::u32string decoded = utf8_decode(input);
  size_t begin = 0;
  size_t end = decoded.size();
  while (begin < end && is_c0_control_or_space(decoded[begin])) ++begin;
  while (end > begin && is_c0_control_or_space(decoded[end - 1])) --end;
  std::u32string out;
  out.reserve(end - begin);
  // With these removed before parsing, no state has to handle them, and a scheme or host broken by
  // a newline is read as one piece.
  for (size_t i = begin; i < end; ++i) {
    if (!is_tab_or_newline(decoded[i])) out.push_back(decoded[i]);
  }
  return out;
}

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Reads the input one code point at a time: step() acts on the current one according to state_,
// and run() then moves on by one. A state that leaves its code point to the next state lowers
// pointer_ first, so that the same one is read again. buffer_ collects a scheme, authority, host
// or port until its end is known. base_ is not owned and must outlive the parser. A parser serves
// one input only, since run() resets neither the flags nor url_.
class Parser {
 public:
  Parser(std::u32string input, const Url* base) : input_(std::move(input)), base_(base) {}

  // Runs the state machine; returns the error text, or empty when url() holds the result.
  std::string_view run() {
    for (;; ++pointer_) {
      std::string_view error = step(at(pointer_));
      if (!error.empty()) return error;
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return {};
    }
  }

  Url& url() { return url_; }

 private:
  char32_t at(std::ptrdiff_t i) const {
    return i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size()) ? input_[i] : kEof;
  }
  // The text after the current code point.
  std::u32string_view remaining() const {
    std::u32string_view all = input_;
    size_t next = static_cast<size_t>(pointer_ + 1);
    return next < all.size() ? all.substr(next) : std::u32string_view{};
  }
  std::u32string_view from_pointer() const {
    std::u32string_view all = input_;
    size_t here = static_cast<size_t>(pointer_);
    return here < all.size() ? all.substr(here) : std::u32string_view{};
  }
  // Depends on url_.scheme, so the answer means something only once the scheme has been stored.
  bool special() const { return url_.is_special(); }
  // The end of an authority, a host or a port.
  bool ends_authority(char32_t c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }
  // Needs a base; the relative states that call it are entered only when there is one.
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }
  void start_query() {
    url_.query = "";
    state_ = State::Query;
  }
  void start_fragment() {
    url_.fragment = "";
    state_ = State::Fragment;
  }

  std::string_view step(char32_t c);

  std::u32string input_;
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  std::ptrdiff_t pointer_ = 0;
  std::u32string buffer_;
  std::string segment_;  // the path segment being read, already percent-encoded
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  // Set at the first ':' of the user information; everything after it, further colons included,
  // goes to the password.
  bool password_token_seen_ = false;
};

std::string_view Parser::step(char32_t c) {
  switch (state_) {
    // The URL Standard's scheme start state.
    case State::SchemeStart:
      if (is_ascii_alpha(c)) {
        buffer_.push_back(ascii_lower(c));
        state_ = State::Scheme;
      } else {
        state_ = State::NoScheme;
        --pointer_;
      }
      return {};

    // The URL Standard's scheme state.
    case State::Scheme:
      if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
        buffer_.push_back(ascii_lower(c));
      } else if (c == ':') {
        url_.scheme = utf8_encode(buffer_);
        buffer_.clear();
        // "file" is tested first because it is special too but has states of its own. A special
        // scheme equal to that of the base may still be relative: "http:x" on an http base
        // resolves against the base, while "https:x" on the same base takes x as the host.
        if (url_.scheme == "file") {
          state_ = State::File;
        } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
          state_ = State::SpecialRelativeOrAuthority;
        } else if (special()) {
          state_ = State::SpecialAuthoritySlashes;
        } else if (!remaining().empty() && remaining()[0] == '/') {
          state_ = State::PathOrAuthority;
          ++pointer_;
        } else {
          url_.has_opaque_path = true;
          // The OpaquePath state appends to path[0], so this one segment has to exist first.
          url_.path.assign(1, "");
          state_ = State::OpaquePath;
        }
      } else {
        // Not a scheme after all: start over without one.
        buffer_.clear();
        state_ = State::NoScheme;
        // run() adds one, so the next step reads the first code point again.
        pointer_ = -1;
      }
      return {};

    // The URL Standard's no scheme state.
    case State::NoScheme:
      // A base with an opaque path, such as a mailto URL, has no segments to resolve against, so
      // only a fragment can be put on it.
      if (base_ == nullptr || (base_->has_opaque_path && c != '#')) {
        return kUrlErrorRelativeWithoutBase;
      }
      if (base_->has_opaque_path) {
        url_.scheme = base_->scheme;
        url_.path = base_->path;
        url_.has_opaque_path = true;
        url_.query = base_->query;
        start_fragment();
      } else {
        state_ = base_->scheme == "file" ? State::File : State::Relative;
        --pointer_;
      }
      return {};

    // The URL Standard's special relative or authority state.
    case State::SpecialRelativeOrAuthority:
      if (c == '/' && !remaining().empty() && remaining()[0] == '/') {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++pointer_;
      } else {
        state_ = State::Relative;
        --pointer_;
      }
      return {};

    // The URL Standard's path or authority state.
    case State::PathOrAuthority:
      if (c == '/') {
        state_ = State::Authority;
      } else {
        // The slash before c is already used up, so c begins the first segment: "web+demo:/x"
        // gives the single segment x and no host.
        state_ = State::Path;
        --pointer_;
      }
      return {};

    // The URL Standard's relative state.
    case State::Relative:
      url_.scheme = base_->scheme;
      if (c == '/' || (special() && c == '\\')) {
        state_ = State::RelativeSlash;
      } else {
        copy_authority_from_base();
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (c != kEof) {
          // A new path discards the query and the last segment of the base: "c" on "/a/b?q" gives
          // "/a/c". With an empty input or just a fragment, both are kept.
          url_.query.reset();
          shorten_path(url_);
          state_ = State::Path;
          --pointer_;
        }
      }
      return {};

    // The URL Standard's relative slash state.
    case State::RelativeSlash:
      if (special() && (c == '/' || c == '\\')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
      } else if (c == '/') {
        state_ = State::Authority;
      } else {
        copy_authority_from_base();
        state_ = State::Path;
        --pointer_;
      }
      return {};

    // The URL Standard's special authority slashes state.
    case State::SpecialAuthoritySlashes:
      state_ = State::SpecialAuthorityIgnoreSlashes;
      if (c == '/' && !remaining().empty() && remaining()[0] == '/') {
        ++pointer_;
      } else {
        --pointer_;
      }
      return {};

    // The URL Standard's special authority ignore slashes state.
    case State::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::Authority;
        --pointer_;
      }
      return {};

    // The URL Standard's authority state.
    case State::Authority:
      if (c == '@') {
        // The earlier '@' turned out to be part of the user information, so it is put back in
        // encoded form. In "a@b@h" the user name is first "a", then "%40b" is appended, and h is
        // left as the host.
        if (at_sign_seen_) buffer_.insert(0, U"%40");
        at_sign_seen_ = true;
        for (char32_t code_point : buffer_) {
          if (code_point == ':' && !password_token_seen_) {
            password_token_seen_ = true;
            continue;
          }
          std::string& target = password_token_seen_ ? url_.password : url_.username;
          percent_encode_append(target, code_point, EncodeSet::Userinfo);
        }
        buffer_.clear();
      } else if (ends_authority(c)) {
        // After an '@' the host may not be missing, not even in a non-special scheme, where an
        // empty host is otherwise allowed.
        if (at_sign_seen_ && buffer_.empty()) return kUrlErrorEmptyHost;
        // Read the same text again as the host.
        pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::Host;
      } else {
        buffer_.push_back(c);
      }
      return {};

    // The URL Standard's host state (and hostname state: no state override here).
    case State::Host:
      if (c == ':' && !inside_brackets_) {
        if (buffer_.empty()) return kUrlErrorEmptyHost;
        HostParse host = parse_host(buffer_, !special());
        if (!host.error.empty()) return host.error;
        url_.host = std::move(host.host);
        buffer_.clear();
        state_ = State::Port;
      } else if (ends_authority(c)) {
        --pointer_;
        if (special() && buffer_.empty()) return kUrlErrorEmptyHost;
        HostParse host = parse_host(buffer_, !special());
        if (!host.error.empty()) return host.error;
        url_.host = std::move(host.host);
        buffer_.clear();
        state_ = State::PathStart;
      } else {
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_.push_back(c);
      }
      return {};

    // The URL Standard's port state.
    case State::Port:
      if (is_ascii_digit(c)) {
        buffer_.push_back(c);
      } else if (ends_authority(c)) {
        if (!buffer_.empty()) {
          uint32_t port = 0;
          for (char32_t digit : buffer_) {
            port = port * 10 + (digit - '0');
            // Tested after each digit, so port cannot overflow however many digits follow.
            if (port > 65535) return kUrlErrorInvalidPort;
          }
          if (default_port(url_.scheme) == port) {
            url_.port.reset();
          } else {
            url_.port = static_cast<uint16_t>(port);
          }
          buffer_.clear();
        }
        state_ = State::PathStart;
        --pointer_;
      } else {
        return kUrlErrorInvalidPort;
      }
      return {};

    // The URL Standard's file state.
    case State::File:
      url_.scheme = "file";
      url_.host = "";
      if (c == '/' || c == '\\') {
        state_ = State::FileSlash;
      } else if (base_ != nullptr && base_->scheme == "file") {
        url_.host = base_->host;
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (c != kEof) {
          url_.query.reset();
          if (!starts_with_windows_drive_letter(from_pointer())) {
            shorten_path(url_);
          } else {
            url_.path.clear();
          }
          state_ = State::Path;
          --pointer_;
        }
      } else {
        state_ = State::Path;
        --pointer_;
      }
      return {};

    // The URL Standard's file slash state.
    case State::FileSlash:
      if (c == '/' || c == '\\') {
        state_ = State::FileHost;
      } else {
        if (base_ != nullptr && base_->scheme == "file") {
          url_.host = base_->host;
          if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
              is_normalized_windows_drive_letter(base_->path[0])) {
            url_.path.push_back(base_->path[0]);
          }
        }
        state_ = State::Path;
        --pointer_;
      }
      return {};

    // The URL Standard's file host state.
    case State::FileHost:
      if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
        --pointer_;
        if (is_windows_drive_letter(std::u32string_view(buffer_))) {
          // "file://C:/" : the drive letter is the first path segment, not a host.
          segment_ = utf8_encode(buffer_);
          buffer_.clear();
          state_ = State::Path;
        } else if (buffer_.empty()) {
          url_.host = "";
          state_ = State::PathStart;
        } else {
          HostParse host = parse_host(buffer_, false);
          if (!host.error.empty()) return host.error;
          url_.host = host.host == "localhost" ? "" : std::move(host.host);
          buffer_.clear();
          state_ = State::PathStart;
        }
      } else {
        buffer_.push_back(c);
      }
      return {};

    // The URL Standard's path start state.
    case State::PathStart:
      if (special()) {
        state_ = State::Path;
        if (c != '/' && c != '\\') --pointer_;
      } else if (c == '?') {
        start_query();
      } else if (c == '#') {
        start_fragment();
      } else if (c != kEof) {
        state_ = State::Path;
        if (c != '/') --pointer_;
      }
      return {};

    // The URL Standard's path state.
    case State::Path: {
      bool slash = c == '/' || (special() && c == '\\');
      if (c == kEof || slash || c == '?' || c == '#') {
        if (is_double_dot_segment(segment_)) {
          shorten_path(url_);
          // A dot segment at the end still names a directory, so an empty segment is added for the
          // trailing slash: "/a/b/.." leaves a and an empty segment, written "/a/". When a slash
          // follows, the next segment does this.
          if (!slash) url_.path.emplace_back();
        } else if (is_single_dot_segment(segment_)) {
          if (!slash) url_.path.emplace_back();
        } else {
          if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(segment_)) {
            // shorten_path and the FileSlash state recognise a stored drive letter only in this
            // form.
            segment_[1] = ':';
          }
          url_.path.push_back(std::move(segment_));
        }
        // A moved-from string has an unspecified value, and a dot segment was not moved at all, so
        // the next segment needs this to start empty.
        segment_.clear();
        if (c == '?') start_query();
        if (c == '#') start_fragment();
      } else {
        percent_encode_append(segment_, c, EncodeSet::Path);
      }
      return {};
    }

    // The URL Standard's opaque path state.
    case State::OpaquePath:
      if (c == '?') {
        start_query();
      } else if (c == '#') {
        start_fragment();
      } else if (c == ' ') {
        // A space right before the query or fragment is encoded, so that the href reads
        // back the same.
        char32_t next = at(pointer_ + 1);
        url_.path[0] += (next == '?' || next == '#') ? "%20" : " ";
      } else if (c != kEof) {
        percent_encode_append(url_.path[0], c, EncodeSet::C0Control);
      }
      return {};

    // The URL Standard's query state.
    case State::Query:
      if (c == '#') {
        start_fragment();
      } else if (c != kEof) {
        // start_query() has set the optional before this state is entered, so it can be
        // dereferenced.
        percent_encode_append(*url_.query, c,
                              special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
      }
      return {};

    // The URL Standard's fragment state.
    case State::Fragment:
      if (c != kEof) percent_encode_append(*url_.fragment, c, EncodeSet::Fragment);
      return {};
  }
  return {};
}

}  // namespace

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host_and_port();
  } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
    // Without this, "web+demo:/.//p" would read back with "p" as its host.
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    UrlParseResult inner = parse_url(pathname());
    if (inner.url && (inner.url->scheme == "http" || inner.url->scheme == "https")) {
      return inner.url->origin();
    }
    return "null";
  }
  if (!is_special() || scheme == "file") return "null";
  return scheme + "://" + host_and_port();
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_and_port() const {
  if (!host) return "";
  return port ? *host + ":" + std::to_string(*port) : *host;
}

std::string Url::hostname() const { return host.value_or(""); }

std::string Url::port_text() const { return port ? std::to_string(*port) : ""; }

// An opaque path is written as it is, without a leading slash. Otherwise a slash goes before each
// segment, so an empty last segment shows as a trailing slash and no segments give an empty
// string.
std::string Url::pathname() const {
  if (has_opaque_path) return path.empty() ? "" : path[0];
  std::string out;
  for (const std::string& segment : path) out += "/" + segment;
  return out;
}

// A query that is set but empty gives "" here, although href() still writes its '?'.
std::string Url::search() const { return query && !query->empty() ? "?" + *query : ""; }

std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : ""; }

UrlParseResult parse_url(std::string_view input, const Url* base) {
  if (input.size() > kUrlMaxLength) return {std::nullopt, kUrlErrorTooLong};
  Parser parser(preprocess(input), base);
  std::string_view error = parser.run();
  if (!error.empty()) return {std::nullopt, error};
  // Percent-encoding can turn one byte into three, and a base adds its own parts, so an input
  // within the limit can still give a URL beyond it.
  if (parser.url().href().size() > kUrlMaxLength) return {std::nullopt, kUrlErrorTooLong};
  return {std::move(parser.url()), {}};
}

}  // namespace kelva
