/*
 * Builds one comma-joined list in which an origin keeps the place where it first appeared.
 */
#include "core/dev_origins.h"

#include <algorithm>

#include "core/text.h"

namespace kelva {

std::string dev_origins(Os& os, const std::vector<std::string>& default_origins) {
  std::vector<std::string> list;
  auto add = [&list](std::string_view origin) {
    if (!origin.empty() && std::find(list.begin(), list.end(), origin) == list.end()) {
      list.emplace_back(origin);
    }
  };
  if (auto value = os.environment("KELVA_DEV_ORIGINS"); value && is_valid_utf8(*value)) {
    std::string_view rest = *value;
    while (true) {
      const std::size_t comma = rest.find(',');
      // For "a, ,b,a" this adds a, skips the blank, adds b and skips the second a. The last piece
      // has no comma, so substr takes all that is left.
      add(trim_unicode_space(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  for (const std::string& origin : default_origins) add(origin);

  std::string joined;
  for (const std::string& origin : list) {
    if (!joined.empty()) joined += ',';
    joined += origin;
  }
  return joined;
}

}  // namespace kelva
