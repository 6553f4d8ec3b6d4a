// urlcheck: what the shell makes of an address. Reads one address per line on standard
// input and prints, per line, "ok " and the serialised href or "err " and the parser's
// error text.
#include <iostream>
#include <string>

#include "url/url.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    kelva::UrlParseResult result = kelva::parse_url(line);
    if (result.url) {
      std::cout << "ok " << result.url->href() << '\n';
    } else {
      std::cout << "err " << result.error << '\n';
    }
  }
  return 0;
}
