/*
 * Checks how the origins in KELVA_DEV_ORIGINS and the defaults are merged into one comma-separated
 * string: the variable's entries come first, trimmed, and a repeated origin keeps only its first
 * place.
 */
#include "core/dev_origins.h"

#include <gtest/gtest.h>

#include "support.h"

namespace kelva::test {
namespace {

TEST(DevOrigins, MergesTheShellListWithTheDefaults) {
  const std::vector<std::string> defaults = {"http://kelva.localhost", "https://kelva.localhost",
                                             "http://localhost:5173"};
  const std::string all = "http://kelva.localhost,https://kelva.localhost,http://localhost:5173";
  struct Case {
    std::optional<std::string> env;
    std::string expected;
  } cases[] = {
      {std::nullopt, all},
      {"", all},
      {",, , ,", all},
      {" http://a.test , ,http://b.test,http://a.test,  ", "http://a.test,http://b.test," + all},
      {"http://localhost:5173,http://x.test",
       "http://localhost:5173,http://x.test,http://kelva.localhost,https://kelva.localhost"},
      {"\xC2\xA0http://a.test\xE2\x80\x83", "http://a.test," + all},
      {"HTTP://A.test,http://a.test", "HTTP://A.test,http://a.test," + all},
      {"http://a.test,\xff", all},  // not valid Unicode: ignored whole
  };
  for (const Case& c : cases) {
    TestOs os;
    os.env["KELVA_DEV_ORIGINS"] = c.env;
    EXPECT_EQ(dev_origins(os, defaults), c.expected) << c.env.value_or("(unset)");
  }
}

TEST(DevOrigins, LinuxAppOriginStandsForBothForms) {
  TestOs os;
  os.env["KELVA_DEV_ORIGINS"] = std::nullopt;
  EXPECT_EQ(dev_origins(os, {"kelva://localhost", "http://localhost:5173"}),
            "kelva://localhost,http://localhost:5173");
}

}  // namespace
}  // namespace kelva::test
