// Test-build automation: when KELVA_AUTOMATION_FD names an inherited socket, each line read
// from it is a base64-encoded async function body, run in the first window's page; the
// answer is one JSON line {"ok":true,"value":…} or {"ok":false,"error":"…"}.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/gtk/host_gtk_automation.h"

namespace kelva {
namespace {

GIOChannel* channel = nullptr;
WebKitWebView* target = nullptr;

std::string json_string(const char* text) {
  JSCContext* context = jsc_context_new();
  JSCValue* value = jsc_value_new_string(context, text);
  char* json = jsc_value_to_json(value, 0);
  std::string out = json ? json : "\"\"";
  g_free(json);
  g_object_unref(value);
  g_object_unref(context);
  return out;
}

void send_line(const std::string& line) {
  std::string data = line + "\n";
  gsize written = 0;
  g_io_channel_write_chars(channel, data.data(), data.size(), &written, nullptr);
  g_io_channel_flush(channel, nullptr);
}

void on_result(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    send_line("{\"ok\":false,\"error\":" + json_string(error ? error->message : "failed") + "}");
    g_clear_error(&error);
    return;
  }
  char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  send_line(std::string("{\"ok\":true,\"value\":") + (json ? json : "null") + "}");
  g_free(json);
  g_object_unref(value);
}

gboolean on_input(GIOChannel* source, GIOCondition condition, gpointer) {
  if (condition & (G_IO_HUP | G_IO_ERR)) return G_SOURCE_REMOVE;
  gchar* line = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(source, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    return G_SOURCE_REMOVE;
  }
  gsize size = 0;
  guchar* body = g_base64_decode(g_strstrip(line), &size);
  g_free(line);
  const std::string script(reinterpret_cast<char*>(body), size);
  g_free(body);
  if (!target) {
    send_line("{\"ok\":false,\"error\":\"the window is gone\"}");
    return G_SOURCE_CONTINUE;
  }
  webkit_web_view_call_async_javascript_function(target, script.c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_result, nullptr);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void automation_attach(WebKitWebView* view) {
  const char* fd_text = std::getenv("KELVA_AUTOMATION_FD");
  if (target || !fd_text) return;
  const int fd = std::atoi(fd_text);
  // Keep the socket out of the backend that the shell starts.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  target = view;
  // The page's console in the output, where the tests look for refusals of its policy.
  webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view),
                                                              TRUE);
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&target));
  channel = g_io_channel_unix_new(fd);
  g_io_channel_set_encoding(channel, nullptr, nullptr);
  g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input,
                 nullptr);
}

}  // namespace kelva
