// Prints the WebView2 bridge's texts for bridge_script_test.mjs, which runs the script in Node.
// usage: bridge_script_tool script KEY ORIGIN... | result ID JSON | error ID MESSAGE
//        | parse MESSAGE (prints key, id, command and arguments, one a line)
#include <cstdio>
#include <string>
#include <vector>

#include "host/webview2/webview2_bridge.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  std::string out;
  if (mode == "script" && argc >= 3) {
    out = kelva::webview2_bridge_script(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  } else if (mode == "result" && argc == 4) {
    out = kelva::bridge_result(argv[2], argv[3]);
  } else if (mode == "error" && argc == 4) {
    out = kelva::bridge_error(argv[2], argv[3]);
  } else if (mode == "parse" && argc == 3) {
    auto call = kelva::parse_bridge_call(argv[2]);
    if (!call) return 1;
    out = call->key + "\n" + call->id + "\n" + call->command + "\n" + call->arguments;
  } else {
    std::fputs("usage: bridge_script_tool script|result|error|parse ...\n", stderr);
    return 2;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
