// libFuzzer target for the page bridge's message reader and its answer. The first byte
// chooses the host:
//   0: WebView2: the page's address, a 0xFF byte, and the message as the page posts it
//      ("key\nid\ncommand\narguments");
//   1: WebKitGTK: the page's address, key, command and arguments, 0xFF between them, as the
//      script message's members arrive.
// A message must read back to the very text it was framed from; a call is answered only for
// the right key from a page the URL parser also puts on a bridge origin, and a refusal never
// tells which; the reply the page gets is JSON that names the call by the number it sent.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "host/bridge.h"
#include "host/origins.h"
#include "host/webview2/webview2_bridge.h"
#include "json.h"

namespace {

using kelva::fuzz::check;
using kelva::test::Json;

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

bool is_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

// JSON's grammar forbids raw control characters anywhere in a text.
bool has_raw_control(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

// The page's number for a call, as JSON reads the id the reply carries.
std::optional<double> json_number(std::string_view text) {
  // A JSON integer: "0" or a digit 1-9 followed by digits.
  if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  return std::stod(std::string(text));
}

// The reply for the call with this id: a JSON object {"kelva": {"id", "ok", value|error}}.
void check_reply(const std::string& reply, const std::string& id, const kelva::BridgeAnswer& answer,
                 std::string_view input) {
  check(!has_raw_control(reply), "the reply holds a raw control character: " + reply, input);
  const std::optional<Json> json = kelva::test::parse_json(reply);
  const Json* body = json ? json->find("kelva") : nullptr;
  check(body != nullptr, "the reply is not JSON the page reads: " + reply, input);
  const Json* number = body->find("id");
  const std::optional<double> sent = json_number(id);
  check(sent && number && number->kind == Json::Kind::Number && number->number == *sent,
        "the reply does not name the call's number: " + reply, input);
  const Json* ok = body->find("ok");
  check(ok && ok->kind == Json::Kind::Bool && ok->boolean == answer.ok,
        "the reply's outcome is not the answer's: " + reply, input);
  if (!answer.ok) {
    const Json* error = body->find("error");
    check(error && error->kind == Json::Kind::String && error->string == answer.text,
          "the reply's error is not the answer's text: " + reply, input);
  }
}

// Answers the call as the host would and checks who got through.
kelva::BridgeAnswer answer(const kelva::BridgeCall& call, std::string_view page,
                           const std::vector<std::string>& origins, std::string_view input) {
  std::optional<std::string> handed;
  const std::map<std::string, kelva::CommandHandler> commands = {
      {"get_api_token",
       [&handed](std::string_view arguments) {
         handed = arguments;
         return kelva::json_quote("token");
       }},
  };
  const std::string origin = kelva::origin_of(page);
  const kelva::BridgeAnswer answer =
      kelva::answer_bridge_call(call, origin, origins, std::string(kKey), commands);

  const kelva::UrlParseResult parsed = kelva::parse_url(page);
  const bool bridge_page = parsed.url && parsed.url->username.empty() &&
                           parsed.url->password.empty() &&
                           kelva::fuzz::same_origin_as_one_of(*parsed.url, origins);
  const bool let_in = call.key == kKey && kelva::is_bridge_origin(origin, origins);
  check(!kelva::is_bridge_origin(origin, origins) || bridge_page,
        "a page off the bridge origins counts as on them: " + origin, input);
  if (!let_in) {
    check(!answer.ok && answer.text == "refused" && !handed,
          "a call without the key or off the bridge origins was not refused alike", input);
  } else if (call.command == "get_api_token") {
    check(answer.ok && handed == call.arguments,
          "the command did not get the call's arguments as sent", input);
  } else {
    check(!answer.ok && answer.text == "unknown command" && !handed,
          "an unknown command was answered", input);
  }
  return answer;
}

void webview2_message(std::string_view page, std::string_view message, std::string_view input) {
  const std::optional<kelva::WebView2Call> call = kelva::parse_bridge_call(message);
  // Three fields, each ended by a line feed, then the arguments; the id a number.
  std::string_view rest = message;
  std::string_view fields[3];
  bool framed = true;
  for (std::string_view& field : fields) {
    const std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) {
      framed = false;
      break;
    }
    field = rest.substr(0, lf);
    rest.remove_prefix(lf + 1);
  }
  const bool numbered = framed && fields[1].size() <= 15 && json_number(fields[1]);
  check(call.has_value() == numbered,
        call ? "a message without a well-formed call number was read"
             : "a well-formed message was not read",
        input);
  if (!call) return;
  check(call->key + "\n" + call->id + "\n" + call->command + "\n" + call->arguments == message,
        "the call read does not frame back to the message", input);
  const std::vector<std::string> origins = kelva::bridge_origins(kelva::kWebView2AppOrigin, true);
  const kelva::BridgeAnswer reply = answer(*call, page, origins, input);
  check_reply(reply.ok ? kelva::bridge_result(call->id, reply.text)
                       : kelva::bridge_error(call->id, reply.text),
              call->id, reply, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view rest = input.substr(1);
  const std::string_view page = kelva::fuzz::take_field(rest);
  if (data[0] % 2 == 0) {
    webview2_message(page, rest, input);
    return 0;
  }
  kelva::BridgeCall call;
  call.key = kelva::fuzz::take_field(rest);
  call.command = kelva::fuzz::take_field(rest);
  call.arguments = rest;
  answer(call, page, kelva::bridge_origins(kelva::kGtkAppOrigin, true), input);
  return 0;
}
