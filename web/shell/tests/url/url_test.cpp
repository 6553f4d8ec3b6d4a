// Which failure gives which error text, the addresses users put in server.txt, and the
// urlcheck tool.
#include "url/url.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(__unix__)
#include <stdlib.h>
#include <sys/mman.h>
#endif

namespace kelva {
namespace {

struct ErrorCase {
  const char* input;
  std::string_view error;
};

TEST(UrlErrors, EachFailureHasItsText) {
  const ErrorCase cases[] = {
      // no scheme, or a bad one, and no base
      {"", kUrlErrorRelativeWithoutBase},
      {"example.com/path", kUrlErrorRelativeWithoutBase},
      {"127.0.0.1:8000", kUrlErrorRelativeWithoutBase},
      {"1http://example.com/", kUrlErrorRelativeWithoutBase},
      {"# http://example.com/", kUrlErrorRelativeWithoutBase},
      {"\xEF\xBB\xBFhttp://example.com/", kUrlErrorRelativeWithoutBase},  // byte-order mark
      {"//example.com/", kUrlErrorRelativeWithoutBase},
      // special URLs without a host
      {"http://user@/", kUrlErrorEmptyHost},
      {"http://user:secret@", kUrlErrorEmptyHost},
      {"http://a@b@/x", kUrlErrorEmptyHost},
      {"http://:8080/", kUrlErrorEmptyHost},
      {"http://", kUrlErrorEmptyHost},
      {"https:?x", kUrlErrorEmptyHost},
      {"https://\xC2\xAD/", kUrlErrorEmptyHost},  // a soft hyphen maps to nothing
      // domain to ASCII
      {"http://xn--a.\xC3\x9F/", kUrlErrorInvalidDomainName},
      {"http://\xE2\x80\x8D.example/", kUrlErrorInvalidDomainName},  // zero-width joiner
      {"http://%ef%bf%bd.com/", kUrlErrorInvalidDomainName},         // U+FFFD
      {"http://a%80b/", kUrlErrorInvalidDomainName},                 // not UTF-8
      // forbidden code points
      {"http://exa mple.com/", kUrlErrorInvalidDomainCharacter},
      {"http://a<b/", kUrlErrorInvalidDomainCharacter},
      {"http://ex%25ample/", kUrlErrorInvalidDomainCharacter},
      {"http://\xC3\xA9%00/", kUrlErrorInvalidDomainCharacter},  // after IDNA
      {"http://a%7Cb/", kUrlErrorInvalidDomainCharacter},
      {"foo://a b/", kUrlErrorInvalidDomainCharacter},  // opaque host
      {"foo://a^b/", kUrlErrorInvalidDomainCharacter},
      // IPv4
      {"http://1.2.3.4.5/", kUrlErrorInvalidIpv4},
      {"http://256.0.0.1/", kUrlErrorInvalidIpv4},
      {"http://1.2.3.09/", kUrlErrorInvalidIpv4},
      {"http://example.1/", kUrlErrorInvalidIpv4},
      {"http://1.2.65536/", kUrlErrorInvalidIpv4},
      {"http://4294967296/", kUrlErrorInvalidIpv4},
      {"http://0x100000000/", kUrlErrorInvalidIpv4},
      {"http://99999999999999999999999/", kUrlErrorInvalidIpv4},
      // IPv6
      {"http://[::1/", kUrlErrorInvalidIpv6},
      {"http://[::1", kUrlErrorInvalidIpv6},
      {"http://[1:2:3:4:5:6:7:8:9]/", kUrlErrorInvalidIpv6},
      {"http://[1::2::3]/", kUrlErrorInvalidIpv6},
      {"http://[::1.2.3.256]/", kUrlErrorInvalidIpv6},
      {"http://[::01.2.3.4]/", kUrlErrorInvalidIpv6},
      {"http://[g::]/", kUrlErrorInvalidIpv6},
      {"foo://[:]/", kUrlErrorInvalidIpv6},
      // port
      {"http://example.com:65536/", kUrlErrorInvalidPort},
      {"http://example.com:99999999999999999999/", kUrlErrorInvalidPort},
      {"http://example.com:80a/", kUrlErrorInvalidPort},
      {"http://example.com:-1/", kUrlErrorInvalidPort},
      {"foo://example.com:8 0/", kUrlErrorInvalidPort},
  };
  for (const ErrorCase& c : cases) {
    UrlParseResult result = parse_url(c.input);
    EXPECT_FALSE(result.url) << c.input << " parsed as " << result.url->href();
    EXPECT_EQ(result.error, c.error) << c.input;
  }
}

struct HrefCase {
  const char* input;
  const char* href;
};

TEST(UrlParse, ServerAddresses) {
  const HrefCase cases[] = {
      {"http://127.0.0.1:8000/", "http://127.0.0.1:8000/"},
      {"  https://Kelva.Example.COM:443/app/./x/../  ", "https://kelva.example.com/app/"},
      {"http://localhost:8000", "http://localhost:8000/"},
      // a host name and a port without a scheme reads as a scheme and an opaque path
      {"localhost:8000", "localhost:8000"},
      {"kelva-server.local:8080", "kelva-server.local:8080"},
      {"http://0x7F.1:65535/", "http://127.0.0.1:65535/"},
      {"http://[0:0:0:0:0:ffff:192.168.0.1]:8000/api", "http://[::ffff:c0a8:1]:8000/api"},
      {"http://\xD0\xBA\xD0\xB5\xD0\xBB\xD1\x8C\xD0\xB2\xD0\xB0.\xD1\x80\xD1\x84/",
       "http://xn--80aditg6h.xn--p1ai/"},
      {"HTTP://server/a b?c d#e f", "http://server/a%20b?c%20d#e%20f"},
      {"http://user:p@ss@server/", "http://user:p%40ss@server/"},
      {"http://server\\path\\file", "http://server/path/file"},
      {"file:///C|/kelva", "file:///C:/kelva"},
      {"http://ex%41mple.com/", "http://example.com/"},
      {"http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/"},
  };
  for (const HrefCase& c : cases) {
    UrlParseResult result = parse_url(c.input);
    ASSERT_TRUE(result.url) << c.input << ": " << result.error;
    EXPECT_EQ(result.url->href(), c.href) << c.input;
  }
}

TEST(UrlParse, RelativeToBase) {
  UrlParseResult base = parse_url("http://server:8000/app/index.html?x#y");
  ASSERT_TRUE(base.url);
  const HrefCase cases[] = {
      {"", "http://server:8000/app/index.html?x"},
      {"api", "http://server:8000/app/api"},
      {"/api/health", "http://server:8000/api/health"},
      {"../../../a", "http://server:8000/a"},
      {"?q", "http://server:8000/app/index.html?q"},
      {"#f", "http://server:8000/app/index.html?x#f"},
      {"//other/", "http://other/"},
      {"https:x", "https://x/"},
  };
  for (const HrefCase& c : cases) {
    UrlParseResult result = parse_url(c.input, &*base.url);
    ASSERT_TRUE(result.url) << c.input << ": " << result.error;
    EXPECT_EQ(result.url->href(), c.href) << c.input;
  }
}

#if defined(__unix__)
// An input over 4 GiB is refused before it is read: the mapping is reserved, never touched.
TEST(UrlParse, RefusesInputsOver4GiB) {
  size_t size = static_cast<size_t>(kUrlMaxLength) + 1;
  void* memory = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  UrlParseResult result = parse_url(std::string_view(static_cast<const char*>(memory), size));
  munmap(memory, size);
  EXPECT_FALSE(result.url);
  EXPECT_EQ(result.error, kUrlErrorTooLong);
}

// The tool is built for the build machine only.
TEST(Urlcheck, PrintsOneVerdictPerLine) {
  std::string dir = (std::filesystem::temp_directory_path() / "kelva-urlcheck-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::filesystem::path input = std::filesystem::path(dir) / "input";
  std::ofstream(input, std::ios::binary) << "http://Example.com:80/a/../b\r\n"
                                            "127.0.0.1:8000\n"
                                            "\n"
                                            "http://example.com:70000\n"
                                            "localhost:8000";
  std::string command = std::string("\"") + KELVA_URLCHECK + "\" < \"" + input.string() + "\"";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  int status = pclose(pipe);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output,
            "ok http://example.com/b\n"
            "err relative URL without a base\n"
            "err relative URL without a base\n"
            "err invalid port number\n"
            "ok localhost:8000\n");
}
#endif

}  // namespace
}  // namespace kelva
