/*
 * Builds the page script and handles the text it exchanges with the host. The script numbers each
 * call and keeps its promise in a Map; parse_bridge_call takes the posted message apart, and a
 * reply from bridge_result or bridge_error settles the promise with the same id. origin_of gives
 * app_path the part of an address to compare.
 */
#include "host/webview2_bridge.h"

#include <algorithm>

namespace kelva {
namespace {

// A JSON string literal for our own short ASCII texts and for the page's origins.
std::string quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    // Control characters are dropped, not escaped: a line break in an error text disappears,
    // joining its neighbours.
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out + "\"";
}

}  // namespace

std::string origin_of(std::string_view uri) {
  const std::size_t sep = uri.find("://");
  if (sep == std::string_view::npos) return {};
  const std::size_t end = uri.find_first_of("/?#", sep + 3);
  return std::string(uri.substr(0, end));
}

std::optional<std::string> app_path(std::string_view uri, std::string_view origin) {
  if (origin_of(uri) != origin) return std::nullopt;
  std::string_view rest = uri.substr(origin.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return "/";
  return std::string(rest);
}

// The key is pasted between quotes unescaped, so it must hold no quote, backslash or line break.
std::string bridge_script(const std::string& key, const std::vector<std::string>& origins) {
  std::string allowed = "[";
  for (const std::string& origin : origins) {
    // A size above 1 means an origin already follows the bracket. An empty list gives "[]", and
    // the script then returns early everywhere.
    if (allowed.size() > 1) allowed += ",";
    allowed += quote(origin);
  }
  allowed += "]";
  // Runs in every new document of the view, frames included: it leaves the key behind only
  // in a top-level document of the app origin.
  return R"JS((() => {
  if (window !== window.top || !)JS" +
         allowed + R"JS(.includes(location.origin)) return;
  const webview = window.chrome?.webview;
  if (!webview) return;
  const post = webview.postMessage.bind(webview);
  const key = ")JS" +
         key + R"JS(";
  const pending = new Map();
  let last = 0;
  webview.addEventListener("message", (event) => {
    const reply = event.data?.kelva;
    const call = reply && pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value);
    else call.reject(new Error(reply.error));
  });
  async function invoke(cmd, args) {
    const json = args === undefined ? "null" : (JSON.stringify(args) ?? "null");
    const id = ++last;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      post(key + "\n" + id + "\n" + String(cmd) + "\n" + json);
    });
  }
  Object.defineProperty(window, "__HOST__", {
    value: Object.freeze({ core: Object.freeze({ invoke }) }),
  });
})();)JS";
}

std::optional<BridgeCall> parse_bridge_call(std::string_view message) {
  BridgeCall call;
  std::string* fields[] = {&call.key, &call.id, &call.command};
  for (std::string* field : fields) {
    const std::size_t lf = message.find('\n');
    if (lf == std::string_view::npos) return std::nullopt;
    *field = message.substr(0, lf);
    message.remove_prefix(lf + 1);
  }
  call.arguments = message;
  // Fifteen digits stay below 2^53, so the page gets back exactly the number it counted.
  const bool numeric =
      !call.id.empty() && call.id.size() <= 15 &&
      std::all_of(call.id.begin(), call.id.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!numeric) return std::nullopt;
  return call;
}

std::string bridge_result(std::string_view id, std::string_view result_json) {
  return R"({"kelva":{"id":)" + std::string(id) + R"(,"ok":true,"value":)" +
         std::string(result_json) + "}}";
}

// The message is plain text and gets quoted here, whereas bridge_result inserts its JSON as it
// stands.
std::string bridge_error(std::string_view id, std::string_view message) {
  return R"({"kelva":{"id":)" + std::string(id) + R"(,"ok":false,"error":)" + quote(message) + "}}";
}

}  // namespace kelva
