// uts46_to_ascii on ICU's UTS #46 implementation.
#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <climits>

#include "url/uts46.h"

namespace kelva::url_detail {

namespace {

// Converts a domain through one ICU handle, opened on first use and kept from then on; a failed
// open is kept too, so each later call gives nothing. uts46_to_ascii lets ICU write into a guessed
// buffer, tries once more at the reported size, then decides which of ICU's complaints count.
const UIDNA* uts46() {
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* created = uidna_openUTS46(
        UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
    return U_SUCCESS(status) ? created : nullptr;
  }();
  return idna;
}

// ICU reports these as errors; with CheckHyphens and VerifyDnsLength off they are not.
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  // The division keeps both the cast of the size and the doubled buffer size below within int32_t.
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return std::nullopt;
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<size_t>(length), '\0');
      continue;
    }
    // ICU reports faults in the domain through info.errors while status still says success, so
    // both must be tested.
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
  }
  return std::nullopt;
}

int uts46_unicode_version() {
  UVersionInfo version;
  u_getUnicodeVersion(version);
  return version[0];
}

}  // namespace kelva::url_detail
