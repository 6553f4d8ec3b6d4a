/*
 * Builds the script that lets a page call the shell, and answers the calls that come back. The key
 * and origin list written into the script are compared again in answer_bridge_call, so a host must
 * pass the same ones to both. A call that passes goes to its handler by name, with its arguments
 * still as JSON text. Nothing is kept here between calls.
 */
#include "host/bridge.h"

#include <algorithm>
#include <cstdio>

#include "host/bridge_key.h"
#include "host/origins.h"

namespace kelva {

std::string json_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there
        // and be escaped as control characters. As it is they are copied unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string origin_of(std::string_view uri) {
  const std::size_t sep = uri.find("://");
  if (sep == std::string_view::npos) return {};
  const std::size_t end = uri.find_first_of("/?#", sep + 3);
  return std::string(uri.substr(0, end));
}

std::vector<std::string> bridge_origins(std::string_view app_origin, bool dev_server) {
  std::vector<std::string> origins{std::string(app_origin)};
  if (dev_server) origins.emplace_back(kDevServerOrigin);
  return origins;
}

// The key goes between quotes without escaping, so it must hold no quote, backslash or line break;
// random_bridge_key yields only hex digits. The origins are escaped by json_quote.
std::string bridge_script(const std::string& key, const std::vector<std::string>& origins,
                          std::string_view channel) {
  std::string allowed = "[";
  for (const std::string& origin : origins) {
    if (allowed.size() > 1) allowed += ",";
    allowed += json_quote(origin);
  }
  allowed += "]";
  // Runs in every new document the host injects it into, frames included: it leaves the key
  // behind only in a top-level document of a bridge origin.
  return R"JS((() => {
  if (window !== window.top || !)JS" +
         allowed + R"JS(.includes(location.origin)) return;
  const send = (() => {
)JS" + std::string(channel) +
         R"JS(
  })();
  if (!send) return;
  const key = ")JS" +
         key + R"JS(";
  async function invoke(cmd, args) {
    const json = args === undefined ? "null" : (JSON.stringify(args) ?? "null");
    return send(key, String(cmd), json);
  }
  Object.defineProperty(window, "__HOST__", {
    value: Object.freeze({ core: Object.freeze({ invoke }) }),
  });
})();)JS";
}

bool is_bridge_origin(std::string_view origin, const std::vector<std::string>& origins) {
  // Whole strings are compared, so a differing port or a trailing slash is no match.
  return std::find(origins.begin(), origins.end(), origin) != origins.end();
}

BridgeAnswer answer_bridge_call(const BridgeCall& call, std::string_view origin,
                                const std::vector<std::string>& origins, const std::string& key,
                                const std::map<std::string, CommandHandler>& commands) {
  // Refuse without saying why: the caller is either the app page or someone probing.
  if (!same_secret(call.key, key) || !is_bridge_origin(origin, origins)) return {false, "refused"};
  // Looked up only after the key and origin checks, so a refused caller cannot learn which
  // commands exist.
  auto command = commands.find(call.command);
  if (command == commands.end()) return {false, "unknown command"};
  return {true, command->second(call.arguments)};
}

std::optional<std::string> window_label_taken(const WindowSpec& spec, bool exists) {
  if (!exists) return std::nullopt;
  return "a window labelled \"" + spec.label + "\" exists";
}

std::string window_address(const WindowSpec& spec, std::string_view app_base) {
  if (spec.content == WindowContent::AppPage) return std::string(app_base) + spec.address;
  return spec.address;
}

}  // namespace kelva
