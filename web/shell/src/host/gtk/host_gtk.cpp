// Host on Linux: GTK 3 windows holding a WebKitGTK 4.1 web view. The client is served from
// the executable under the custom scheme kelva://localhost, which is the app origin here.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <map>
#include <memory>
#include <vector>

#include "host/downloads.h"
#include "host/embedded_client.h"
#include "host/gtk/clipboard_gtk.h"
#include "host/gtk/host_gtk_automation.h"
#include "host/host_base.h"
#include "host/origins.h"

namespace kelva {
namespace {

constexpr const char* kScheme = "kelva";
constexpr const char* kHandlerName = "kelva";

// The script message handler, which answers each call through the promise it returns. The
// handler is visible to every frame of the view: the key tells the app page apart.
constexpr const char* kChannel = R"JS(    const handler = window.webkit?.messageHandlers?.kelva;
    if (!handler) return undefined;
    return (key, cmd, args) => handler.postMessage({ key, cmd, args });)JS";

constexpr const char* kAfterPrint = "window.dispatchEvent(new Event('afterprint'))";

std::string string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (value && jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s;
    g_free(s);
  }
  if (value) g_object_unref(value);
  return text;
}

void respond(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view mime,
             const void* data, std::size_t size) {
  GInputStream* stream = g_memory_input_stream_new_from_data(data, size, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, status, reason);
  const std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Also as a header, so that the page's fetch() sees the same type as the loader.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  if (status == 200) {
    soup_message_headers_replace(headers, "Content-Security-Policy",
                                 std::string(kClientContentSecurityPolicy).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_client(WebKitURISchemeRequest* request, gpointer) {
  static const char kNotFound[] = "Not Found";
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  std::optional<EmbeddedResponse> file;
  if (uri && g_strcmp0(g_uri_get_host(uri), "localhost") == 0) {
    file = find_embedded(g_uri_get_path(uri));
  }
  if (uri) g_uri_unref(uri);
  if (file) {
    respond(request, 200, "OK", file->mime, file->body->data(), file->body->size());
  } else {
    respond(request, 404, "Not Found", "text/plain; charset=utf-8", kNotFound,
            sizeof kNotFound - 1);
  }
}

class GtkHost final : public HostBase {
 public:
  GtkHost() : HostBase({std::string(kGtkAppOrigin)}) {
    // The bridge script goes into the top-level documents of the bridge origins only.
    for (const std::string& origin : bridge_origins()) bridge_patterns_.push_back(origin + "/*");
    for (const std::string& pattern : bridge_patterns_)
      bridge_pattern_list_.push_back(pattern.c_str());
    bridge_pattern_list_.push_back(nullptr);
  }

  std::optional<std::string> run() override {
    GError* error = nullptr;
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
      std::string text = std::string("GTK: ") + (error ? error->message : "cannot initialise");
      g_clear_error(&error);
      return text;
    }
    // The page asks for pasted pictures and copied files here (see clipboard_gtk.h).
    add_command(kClipboardFilesCommand, [](std::string_view) { return clipboard_files_json(); });
    g_set_prgname("kelva");
    g_set_application_name("Kelva");
    gtk_window_set_default_icon_name("kelva");  // installed with the desktop entry

    context_ = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context_, kScheme, serve_client, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), this);

    g_idle_add_once(
        [](gpointer self) {
          auto* host = static_cast<GtkHost*>(self);
          if (host->setup_) host->setup_();
        },
        this);
    // A termination signal (a logout, a task manager, Ctrl+C in a terminal) ends the shell as
    // closing its windows does. GLib carries the signal over to the loop.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_end_signal, this);
    gtk_main();
    if (exit_) exit_();
    return std::nullopt;
  }

  void request_attention(const std::string& label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    GtkWindow* window = GTK_WINDOW(it->second->window);
    // Cleared again when the window is activated (on_focus_in).
    if (!gtk_window_is_active(window)) gtk_window_set_urgency_hint(window, TRUE);
  }

  std::vector<ScreenRect> work_areas() override {
    std::vector<ScreenRect> areas;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return areas;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle area;
      gdk_monitor_get_workarea(monitor, &area);
      const ScreenRect rect{area.x, area.y, area.width, area.height};
      if (monitor == primary) {
        areas.insert(areas.begin(), rect);
      } else {
        areas.push_back(rect);
      }
    }
    return areas;
  }

  void show_window(const std::string& label) override {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* request = static_cast<ShowRequest*>(data);
          auto it = request->host->windows_.find(request->label);
          if (it != request->host->windows_.end()) present(it->second.get());
          return G_SOURCE_REMOVE;
        },
        new ShowRequest{this, label},
        [](gpointer data) { delete static_cast<ShowRequest*>(data); });
  }

  void reload_window(const std::string& label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // Out of the signal that reported the end: the view starts its new web process then.
    g_idle_add_once(
        [](gpointer view) {
          webkit_web_view_reload(WEBKIT_WEB_VIEW(view));
          g_object_unref(view);
        },
        g_object_ref(it->second->view));
  }

 protected:
  bool has_window(const std::string& label) const override { return windows_.count(label) > 0; }

  std::optional<std::string> create_window_impl(const WindowSpec& spec, WindowPlan plan) override {
    auto entry = std::make_unique<Window>();
    entry->host = this;
    entry->label = spec.label;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (spec.content == WindowContent::AppPage) {
      webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                             nullptr);
      g_signal_connect(content, "script-message-with-reply-received::kelva",
                       G_CALLBACK(on_bridge_message), entry.get());
      WebKitUserScript* script = webkit_user_script_new(
          bridge_script(bridge_key(), bridge_origins(), kChannel).c_str(),
          WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
          bridge_pattern_list_.data(), nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }
    entry->content = content;
    entry->page_origins = std::move(plan.page_origins);
    if (spec.content == WindowContent::AppPage) {
      // Set before the view starts WebKit's helper processes. The client comes from the
      // executable and its answers from the local backend: nothing is worth keeping on disk (the
      // backend's answers are the user's data), and without the browser caches the helper
      // processes reach the page sooner.
      webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    }
    entry->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                               "user-content-manager", content, nullptr));
    g_object_unref(content);
    // The inspector only in a development build.
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(entry->view),
                                                kDevServerBuild);
    g_signal_connect(entry->view, "close", G_CALLBACK(on_view_close), entry.get());
    g_signal_connect(entry->view, "load-changed", G_CALLBACK(on_load_changed), entry.get());
    g_signal_connect(entry->view, "decide-policy", G_CALLBACK(on_decide_policy), entry.get());
    g_signal_connect(entry->view, "create", G_CALLBACK(on_create), entry.get());
    g_signal_connect(entry->view, "print", G_CALLBACK(on_print), nullptr);
    g_signal_connect(entry->view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
    g_signal_connect(entry->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     entry.get());
    if (!kDevServerBuild) {
      g_signal_connect(entry->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    }
    automation_attach(entry->view);
    // The page loads at once, also behind a hidden window. Loading starts the web process,
    // the longest step of a start, so it goes first and the window is built meanwhile.
    webkit_web_view_load_uri(entry->view, plan.address.c_str());

    entry->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(entry->window);
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_default_size(window, spec.width, spec.height);
    gtk_window_set_resizable(window, spec.resizable);
    if (spec.min_width > 0 && spec.min_height > 0) {
      GdkGeometry hints{};
      hints.min_width = spec.min_width;
      hints.min_height = spec.min_height;
      gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (spec.position) gtk_window_move(window, spec.position->x, spec.position->y);
    if (spec.maximized) gtk_window_maximize(window);
    entry->place =
        WindowPlace{spec.position, spec.width, spec.height, spec.maximized, spec.zoom_percent};
    entry->on_zoom = spec.on_zoom;
    entry->on_place_changed = spec.on_place_changed;
    if (spec.zoom_percent != 100) {
      webkit_web_view_set_zoom_level(entry->view, spec.zoom_percent / 100.0);
    }
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), entry.get());
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), entry.get());
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), entry.get());
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), entry.get());
    g_signal_connect(entry->view, "scroll-event", G_CALLBACK(on_scroll), entry.get());
    g_signal_connect(entry->view, "permission-request", G_CALLBACK(on_permission), entry.get());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry->view));
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), entry.get());
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), entry.get());
    // Realizing the hidden window lays the view out at the window's size, so that showing
    // it reveals a page already drawn.
    gtk_widget_show(GTK_WIDGET(entry->view));
    gtk_widget_realize(entry->window);
    if (spec.visible) present(entry.get());
    windows_[spec.label] = std::move(entry);
    return std::nullopt;
  }

 private:
  struct Window {
    GtkHost* host;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::vector<std::string> page_origins;  // where its main frame may go
    WindowPlace place;                      // as last seen; the size when not maximised
    std::function<int(int, ZoomKey)> on_zoom;
    std::function<void(const WindowPlace&)> on_place_changed;
    guint settle = 0;     // the pending report of a move or resize
    double scrolled = 0;  // smooth Ctrl+wheel travel not yet turned into a step
  };
  struct ShowRequest {
    GtkHost* host;
    std::string label;
  };

  static void present(Window* entry) {
    gtk_widget_show_all(entry->window);
    gtk_window_present(GTK_WINDOW(entry->window));
  }

  static gboolean on_end_signal(gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    if (host->windows_.empty()) gtk_main_quit();
    std::vector<std::string> labels;
    for (const auto& window : host->windows_) labels.push_back(window.first);
    for (const std::string& label : labels) {
      auto it = host->windows_.find(label);
      if (it == host->windows_.end()) continue;
      report_place(it->second.get());
      if (host->close_requested_) host->close_requested_(label);
      gtk_widget_destroy(it->second->window);  // the loop ends with the last window
    }
    return G_SOURCE_CONTINUE;
  }

  // A move or a resize is reported once it has paused this long: a drag sends many.
  static constexpr guint kSettleMs = 400;

  static void report_place(Window* entry) {
    if (entry->settle) g_source_remove(entry->settle);
    entry->settle = 0;
    if (entry->on_place_changed) entry->on_place_changed(entry->place);
  }

  static void settle_later(Window* entry) {
    if (entry->settle) g_source_remove(entry->settle);
    entry->settle = g_timeout_add(
        kSettleMs,
        [](gpointer data) -> gboolean {
          auto* entry = static_cast<Window*>(data);
          entry->settle = 0;
          report_place(entry);
          return G_SOURCE_REMOVE;
        },
        entry);
  }

  static gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* entry = static_cast<Window*>(data);
    GtkWindow* window = GTK_WINDOW(widget);
    // Only a shown window has a place of its own; a maximised one keeps the place it will
    // go back to.
    if (!gtk_widget_get_visible(widget) || gtk_window_is_maximized(window)) return FALSE;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &width, &height);
    const WindowPlace before = entry->place;
    entry->place.position = ScreenPoint{x, y};
    entry->place.width = width;
    entry->place.height = height;
    if (entry->place != before) settle_later(entry);
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* entry = static_cast<Window*>(data);
    if (!(event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)) return FALSE;
    entry->place.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    settle_later(entry);
    return FALSE;
  }

  // Notifications for the app page alone; every other request gets WebKit's own answer.
  static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request,
                                gpointer data) {
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
    auto* entry = static_cast<Window*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    if (entry->host->may_notify(origin_of(uri ? uri : ""))) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  static gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer) {
    gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
    return FALSE;
  }

  static void zoom(Window* entry, ZoomKey key) {
    if (!entry->on_zoom) return;
    const int percent = entry->on_zoom(entry->place.zoom_percent, key);
    if (percent == entry->place.zoom_percent) return;
    entry->place.zoom_percent = percent;
    webkit_web_view_set_zoom_level(entry->view, percent / 100.0);
    report_place(entry);
  }

  // Ctrl with plus, equals (plus without Shift), minus or zero, on the main keys or the
  // keypad; taken before the page sees them.
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    const GdkModifierType held = static_cast<GdkModifierType>(
        event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK));
    if (held != GDK_CONTROL_MASK) return FALSE;
    auto* entry = static_cast<Window*>(data);
    switch (event->keyval) {
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_KP_Add:
        zoom(entry, ZoomKey::In);
        return TRUE;
      case GDK_KEY_minus:
      case GDK_KEY_underscore:
      case GDK_KEY_KP_Subtract:
        zoom(entry, ZoomKey::Out);
        return TRUE;
      case GDK_KEY_0:
      case GDK_KEY_KP_0:
      case GDK_KEY_KP_Insert:
        zoom(entry, ZoomKey::Reset);
        return TRUE;
      default:
        return FALSE;
    }
  }

  // Ctrl+wheel: away from the user zooms in. Smooth scrolling counts whole notches.
  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
    auto* entry = static_cast<Window*>(data);
    double notches = 0;
    if (event->direction == GDK_SCROLL_UP) notches = -1;
    if (event->direction == GDK_SCROLL_DOWN) notches = 1;
    if (event->direction == GDK_SCROLL_SMOOTH) {
      entry->scrolled += event->delta_y;
      if (entry->scrolled > -1 && entry->scrolled < 1) return TRUE;
      notches = entry->scrolled;
      entry->scrolled = 0;
    }
    if (notches < 0) zoom(entry, ZoomKey::In);
    if (notches > 0) zoom(entry, ZoomKey::Out);
    return TRUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* entry = static_cast<Window*>(data);
    report_place(entry);
    if (entry->host->close_requested_) entry->host->close_requested_(entry->label);
    return FALSE;  // let it close
  }

  // Building the window and starting the page leave much of the heap free but still held;
  // once a page has loaded, hand that back to the system. A failed load finishes too; the
  // shell counts only the first.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    malloc_trim(0);
    auto* entry = static_cast<Window*>(data);
    if (entry->host->page_loaded_) entry->host->page_loaded_(entry->label);
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    auto* entry = static_cast<Window*>(data);
    if (!entry->host->web_process_ended_) return;
    const WebProcessEnd why = reason == WEBKIT_WEB_PROCESS_CRASHED ? WebProcessEnd::Crashed
                              : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                  ? WebProcessEnd::OutOfMemory
                                  : WebProcessEnd::Ended;
    entry->host->web_process_ended_(entry->label, why);
  }

  static gboolean on_view_close(WebKitWebView*, gpointer data) {
    auto* entry = static_cast<Window*>(data);
    report_place(entry);
    if (entry->host->close_requested_) entry->host->close_requested_(entry->label);
    gtk_widget_destroy(entry->window);
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* entry = static_cast<Window*>(data);
    GtkHost* host = entry->host;
    const std::string label = entry->label;
    if (entry->settle) g_source_remove(entry->settle);
    g_signal_handlers_disconnect_by_data(entry->content, entry);
    g_signal_handlers_disconnect_by_data(entry->view, entry);
    host->windows_.erase(label);  // frees entry
    if (host->windows_.empty()) gtk_main_quit();
  }

  // Obeys the navigation policy; true when the address may load in the view.
  bool obey(Window* entry, NavigationRequest request, const char* uri) {
    return HostBase::obey(request, uri ? uri : "", entry->page_origins);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own handling
    auto* entry = static_cast<Window*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    NavigationRequest request = NavigationRequest::Navigation;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      request = NavigationRequest::NewWindow;
    } else if (webkit_navigation_action_get_navigation_type(action) ==
                   WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
               webkit_navigation_action_is_user_gesture(action)) {
      request = NavigationRequest::LinkActivation;
    }
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A blob's address is a file the page hands over (<a download>), never a page to show.
    if (request != NavigationRequest::NewWindow && uri &&
        g_ascii_strncasecmp(uri, "blob:", 5) == 0) {
      if (entry->host->obey_download(uri, view_uri(entry->view))) {
        webkit_policy_decision_download(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    if (entry->host->obey(entry, request, uri)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  // window.open: never a second web view.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* entry = static_cast<Window*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    entry->host->obey(entry, NavigationRequest::NewWindow, uri);
    return nullptr;
  }

  static std::string view_uri(WebKitWebView* view) {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri ? uri : "";
  }

  // Every download, whatever started it (a blob the page hands over, a response WebKit
  // cannot show): the download decision first, then the save dialog for its destination.
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    const char* address = webkit_uri_request_get_uri(webkit_download_get_request(download));
    if (!host->obey_download(address ? address : "",
                             view_uri(webkit_download_get_web_view(download)))) {
      webkit_download_cancel(download);
      return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  }

  // The user's Documents folder, else the home folder.
  static const char* save_folder() {
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (documents && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
    return g_get_home_dir();
  }

  // Answered later: the download waits until the dialog sets its destination or cancels it.
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        std::string(kSaveDialogTitle).c_str(), GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
        GTK_FILE_CHOOSER_ACTION_SAVE, std::string(kSaveDialogAccept).c_str(),
        std::string(kSaveDialogCancel).c_str());
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, save_folder());
    gtk_file_chooser_set_current_name(chooser,
                                      download_file_name(suggested ? suggested : "").c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), g_object_ref(download));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return TRUE;
  }

  static void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* download = static_cast<WebKitDownload*>(data);
    char* uri = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog))
                                                : nullptr;
    if (uri) {
      // The dialog has asked before replacing a file.
      webkit_download_set_allow_overwrite(download, TRUE);
      webkit_download_set_destination(download, uri);
      g_free(uri);
    } else {
      webkit_download_cancel(download);
    }
    g_object_unref(download);
    g_object_unref(dialog);
  }

  // window.print(): the system's print dialog ("Print to File" saves a PDF), over the window.
  static gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    const WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(
        operation, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
    // WebKit tells the page of a print that went ahead (beforeprint, afterprint) but of a
    // cancelled one not at all; a page that set itself up for printing learns of it here.
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
      webkit_web_view_evaluate_javascript(view, kAfterPrint, -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    }
    return TRUE;
  }

  // The page's file picker, with our own Russian title: WebKit's default dialog takes its
  // texts from the system, which is English wherever GTK carries no Russian translation.
  static gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request,
                                      gpointer) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        "Выберите файл", gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
        GTK_FILE_CHOOSER_ACTION_OPEN, "_Открыть", "_Отмена");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser),
                                         webkit_file_chooser_request_get_select_multiple(request));
    g_object_ref(request);
    g_signal_connect(chooser, "response", G_CALLBACK(on_file_chosen), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    return TRUE;
  }

  static void on_file_chosen(GtkNativeDialog* chooser, gint response, gpointer data) {
    auto* request = static_cast<WebKitFileChooserRequest*>(data);
    GSList* files = response == GTK_RESPONSE_ACCEPT
                        ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser))
                        : nullptr;
    if (files) {
      std::vector<const char*> names;
      for (GSList* it = files; it; it = it->next) names.push_back(static_cast<char*>(it->data));
      names.push_back(nullptr);
      webkit_file_chooser_request_select_files(request, names.data());
      g_slist_free_full(files, g_free);
    } else {
      webkit_file_chooser_request_cancel(request);
    }
    g_object_unref(request);
    g_object_unref(chooser);
  }

  static const char* context_menu_item_name(WebKitContextMenuAction action) {
    switch (action) {
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        return "copy";
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        return "cut";
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        return "paste";
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        return "pasteAndMatchStyle";
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        return "selectAll";
      case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        return "emoji";
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        return "spellCheck";
      case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
        return "copyLinkLocation";
      case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
        return "copyImage";
      default:
        return "";
    }
  }

  // A release build keeps the editing entries only; no menu when none is left.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* it = items; it; it = it->next) {
      auto* item = static_cast<WebKitContextMenuItem*>(it->data);
      if (!keep_context_menu_item(
              context_menu_item_name(webkit_context_menu_item_get_stock_action(item)))) {
        webkit_context_menu_remove(menu, item);
      }
    }
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) == 0;
  }

  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* entry = static_cast<Window*>(data);
    entry->host->dispatch(entry, message, reply);
    return TRUE;
  }

  void dispatch(Window* entry, JSCValue* message, WebKitScriptMessageReply* reply) {
    BridgeCall call;
    if (jsc_value_is_object(message)) {
      call = {string_property(message, "key"), string_property(message, "cmd"),
              string_property(message, "args")};
    }
    const char* uri = webkit_web_view_get_uri(entry->view);
    const BridgeAnswer answer = HostBase::answer(call, origin_of(uri ? uri : ""));
    if (!answer.ok) {
      webkit_script_message_reply_return_error_message(reply, answer.text.c_str());
      return;
    }
    JSCValue* value = jsc_value_new_from_json(jsc_value_get_context(message), answer.text.c_str());
    if (!value) {
      // Never hand NULL to the reply: it would crash the web view.
      webkit_script_message_reply_return_error_message(reply, "bad command result");
      return;
    }
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

  std::map<std::string, std::unique_ptr<Window>> windows_;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::string> bridge_patterns_;
  std::vector<const char*> bridge_pattern_list_;  // NULL-terminated, for WebKit
};

}  // namespace

Host& platform_host() {
  static GtkHost* host = new GtkHost;
  return *host;
}

}  // namespace kelva
