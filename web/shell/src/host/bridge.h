// The page bridge, shared by both hosts: the script that gives app pages
// `__HOST__.core.invoke(name, args)`, who may call it, how a call is answered, and the
// opening of create_window. Each host supplies only how a message travels between the page
// and the shell (its "channel").
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace kelva {

// The text as a JSON string literal, quotes included.
std::string json_quote(std::string_view text);

// "scheme://authority" of an absolute URI, empty when it has none.
std::string origin_of(std::string_view uri);

// The origins whose pages get the bridge: the app origin, and the development server in a
// development build.
std::vector<std::string> bridge_origins(std::string_view app_origin, bool dev_server);

// The page-side script. It leaves the key behind only in a top-level document of one of
// `origins`, then defines `__HOST__.core.invoke`, which hands each call to `send(key, cmd,
// argsJson)` and returns its promise. `channel` is the body of a JavaScript function that
// returns that `send`, or undefined when the document has no way to the shell.
std::string bridge_script(const std::string& key, const std::vector<std::string>& origins,
                          std::string_view channel);

// One call as the page sent it.
struct BridgeCall {
  std::string key;
  std::string command;
  std::string arguments;  // JSON text
};

// What the page's promise gets: the command's result (JSON text) or a rejection's message.
struct BridgeAnswer {
  bool ok = false;
  std::string text;
};

// Runs the call when it carries the key and comes from a bridge origin; a refusal does not
// say which check failed.
BridgeAnswer answer_bridge_call(const BridgeCall& call, std::string_view origin,
                                const std::vector<std::string>& origins, const std::string& key,
                                const std::map<std::string, CommandHandler>& commands);

bool is_bridge_origin(std::string_view origin, const std::vector<std::string>& origins);

// The shared opening of create_window: an error when a window with this label exists.
std::optional<std::string> window_label_taken(const WindowSpec& spec, bool exists);

// The address a window loads: its page under `app_base` ("kelva://localhost/"), or the
// external URL as given.
std::string window_address(const WindowSpec& spec, std::string_view app_base);

}  // namespace kelva
