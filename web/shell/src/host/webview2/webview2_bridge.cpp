/*
 * Carries page calls to the host and answers back as text; the C++ side keeps no state. The script
 * posts each call under a counting id and holds its promise. parse_bridge_call splits the message,
 * and bridge_result or bridge_error builds the reply whose id settles that promise. app_path
 * separately maps request addresses to client paths.
 */
#include "host/webview2/webview2_bridge.h"

#include <algorithm>

namespace kelva {

std::optional<std::string> app_path(std::string_view uri, std::string_view origin) {
  if (origin_of(uri) != origin) return std::nullopt;
  std::string_view rest = uri.substr(origin.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return "/";
  return std::string(rest);
}

// The print message holds no newline, so parse_bridge_call returns nothing for it and the host has
// to recognise it separately.
std::string webview2_bridge_script(const std::string& key,
                                   const std::vector<std::string>& origins) {
  // Replies come back as messages naming the call they answer.
  return bridge_script(key, origins,
                       R"JS(    const webview = window.chrome?.webview;
    if (!webview) return undefined;
    const post = webview.postMessage.bind(webview);
    window.print = () => post(")JS" +
                           std::string(kPrintMessage) + R"JS(");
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
    return (key, cmd, json) =>
      new Promise((resolve, reject) => {
        const id = ++last;
        pending.set(id, { resolve, reject });
        post(key + "\n" + id + "\n" + cmd + "\n" + json);
      });)JS");
}

std::optional<WebView2Call> parse_bridge_call(std::string_view message) {
  WebView2Call call;
  std::string* fields[] = {&call.key, &call.id, &call.command};
  // Only the first three newlines separate, so later ones stay in the arguments: "k\n7\nopen\n{}"
  // gives k, 7, open and {}.
  for (std::string* field : fields) {
    const std::size_t lf = message.find('\n');
    if (lf == std::string_view::npos) return std::nullopt;
    *field = message.substr(0, lf);
    message.remove_prefix(lf + 1);
  }
  call.arguments = message;
  // The reply carries the id as a JSON number, which has no leading zeros: "07" would make
  // it no JSON at all, and the page could not tell which call it answers.
  const bool numeric =
      !call.id.empty() && call.id.size() <= 15 && (call.id[0] != '0' || call.id.size() == 1) &&
      std::all_of(call.id.begin(), call.id.end(), [](char c) { return c >= '0' && c <= '9'; });
  // At most fifteen digits keep the id below 2^53, where a JavaScript number is still exact.
  if (!numeric) return std::nullopt;
  return call;
}

// result_json goes in verbatim, so it must be valid JSON. The id stays unquoted because the
// script's Map is keyed by numbers.
std::string bridge_result(std::string_view id, std::string_view result_json) {
  return R"({"kelva":{"id":)" + std::string(id) + R"(,"ok":true,"value":)" +
         std::string(result_json) + "}}";
}

std::string bridge_error(std::string_view id, std::string_view message) {
  return R"({"kelva":{"id":)" + std::string(id) + R"(,"ok":false,"error":)" + json_quote(message) +
         "}}";
}

}  // namespace kelva
