// The text side of the WebView2 host, kept apart from the COM calls so that it can be
// tested without a web view: the page bridge script, the framing of its messages and
// replies, and which addresses belong to the app origin.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelva {

// "scheme://authority" of an absolute URI, empty when it has none.
std::string origin_of(std::string_view uri);

// The path that a request for `uri` asks of the embedded client ("/assets/x.js"; "/" for
// the bare origin), without query or fragment; nothing when the URI is not under `origin`.
std::optional<std::string> app_path(std::string_view uri, std::string_view origin);

// The script that defines `__HOST__.core.invoke` in top-level documents of the listed
// origins. It frames each call as "key\nid\ncommand\narguments-json".
std::string bridge_script(const std::string& key, const std::vector<std::string>& origins);

struct BridgeCall {
  std::string key;
  std::string id;  // decimal digits, echoed in the reply
  std::string command;
  std::string arguments;  // JSON text
};

// Nothing when the message is not a well-formed call.
std::optional<BridgeCall> parse_bridge_call(std::string_view message);

// The JSON reply for call `id`: the command's result (JSON text) or an error message.
std::string bridge_result(std::string_view id, std::string_view result_json);
std::string bridge_error(std::string_view id, std::string_view message);

}  // namespace kelva
