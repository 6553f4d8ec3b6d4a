// The WebView2 host's side of the page bridge, kept apart from the COM calls so that it can
// be tested without a web view: its message channel (calls framed as
// "key\nid\ncommand\narguments-json", replies as JSON) and which addresses the embedded
// client answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/bridge.h"

namespace kelva {

// The path that a request for `uri` asks of the embedded client ("/assets/x.js"; "/" for
// the bare origin), without query or fragment; nothing when the URI is not under `origin`.
std::optional<std::string> app_path(std::string_view uri, std::string_view origin);

// What the app page posts for window.print(), which the bridge script replaces: the host
// opens the system's print dialog for it.
inline constexpr std::string_view kPrintMessage = "kelva:print";

// The bridge script with the web view's message channel.
std::string webview2_bridge_script(const std::string& key, const std::vector<std::string>& origins);

struct WebView2Call : BridgeCall {
  std::string id;  // decimal digits, echoed in the reply
};

// Nothing when the message is not a well-formed call.
std::optional<WebView2Call> parse_bridge_call(std::string_view message);

// The JSON reply for call `id`: the command's result (JSON text) or an error message.
std::string bridge_result(std::string_view id, std::string_view result_json);
std::string bridge_error(std::string_view id, std::string_view message);

}  // namespace kelva
