// Host on Windows: Win32 windows holding a WebView2 control. The client is served from the
// executable under http://kelva.localhost, which is the app origin here; the page bridge
// travels over the web view's message channel.
#include <windows.h>
//
#include <objbase.h>
#include <shellscalingapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "WebView2.h"
#include "host/downloads.h"
#include "host/embedded_client.h"
#include "host/host_base.h"
#include "host/origins.h"
#include "host/webview2/webview2_bridge.h"
#include "os/os.h"
#include "os/os_win32.h"

using Microsoft::WRL::ComPtr;

namespace kelva {
namespace {

// Used by the web view for its data folder below the user's local application data, and as
// the AppUserModelID that the installer's shortcut carries too.
constexpr wchar_t kApplicationId[] = L"com.kelva.desktop";
constexpr wchar_t kWindowClass[] = L"KelvaWindow";
constexpr wchar_t kLoaderName[] = L"WebView2Loader.dll";
constexpr UINT kShowWindow = WM_APP + 1;
constexpr UINT kRunSetup = WM_APP + 2;
constexpr UINT kRunTask = WM_APP + 3;
// A move or a resize is reported once it has paused this long.
constexpr UINT_PTR kSettleTimer = 1;
constexpr UINT kSettleMs = 400;

// Logical pixels are 96 to the inch; a monitor's scale turns them into its own.
int to_logical(int physical, UINT dpi) { return ::MulDiv(physical, 96, static_cast<int>(dpi)); }
int to_physical(int logical, UINT dpi) { return ::MulDiv(logical, static_cast<int>(dpi), 96); }

UINT monitor_dpi(HMONITOR monitor) {
  UINT x = 96, y = 96;
  if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) return 96;
  return x;
}

// A monitor's work area in logical pixels: its corner and size each divided by the
// monitor's own scale.
struct Monitor {
  HMONITOR handle;
  ScreenRect logical;
  UINT dpi;
  bool primary;
};

std::vector<Monitor> monitors() {
  std::vector<Monitor> found;
  ::EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM list) -> BOOL {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!::GetMonitorInfoW(monitor, &info)) return TRUE;
        const UINT dpi = monitor_dpi(monitor);
        const RECT& work = info.rcWork;
        reinterpret_cast<std::vector<Monitor>*>(list)->push_back(
            {monitor,
             {to_logical(work.left, dpi), to_logical(work.top, dpi),
              to_logical(work.right - work.left, dpi), to_logical(work.bottom - work.top, dpi)},
             dpi,
             (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The scale of the monitor that holds a logical point (the primary one when none does).
UINT dpi_at(ScreenPoint point) {
  const std::vector<Monitor> all = monitors();
  for (const Monitor& monitor : all) {
    const ScreenRect& r = monitor.logical;
    if (point.x >= r.x && point.x < r.x + r.width && point.y >= r.y && point.y < r.y + r.height) {
      return monitor.dpi;
    }
  }
  for (const Monitor& monitor : all) {
    if (monitor.primary) return monitor.dpi;
  }
  return 96;
}

// A string the web view allocated, freed with CoTaskMemFree. Text that is not valid UTF-16
// comes back empty, which no policy or bridge check accepts.
std::string take_string(LPWSTR text) {
  if (!text) return {};
  std::string out = to_utf8(text).value_or("");
  ::CoTaskMemFree(text);
  return out;
}

std::string error_text(HRESULT code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(code));
  if (code == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
    return std::string("the WebView2 Runtime is not installed (") + hex + ")";
  }
  wchar_t* message = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring text = length ? std::wstring(message, length) : L"error";
  if (message) ::LocalFree(message);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.pop_back();
  }
  return to_utf8(text).value_or("error") + " (" + hex + ")";
}

// A COM object for one of the web view's completion or event handler interfaces, calling a
// function.
template <typename Interface, const IID& kInterfaceId, typename... Args>
class Callback final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;
  static ComPtr<Interface> make(Function function) {
    ComPtr<Interface> object;
    object.Attach(new Callback(std::move(function)));
    return object;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, kInterfaceId)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  explicit Callback(Function function) : function_(std::move(function)) {}
  std::atomic<ULONG> references_{1};
  Function function_;
};

using EnvironmentCreated = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    HRESULT, ICoreWebView2Environment*>;
using ControllerCreated = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   HRESULT, ICoreWebView2Controller*>;
using MessageReceived = Callback<ICoreWebView2WebMessageReceivedEventHandler,
                                 IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebMessageReceivedEventArgs*>;
using ResourceRequested = Callback<ICoreWebView2WebResourceRequestedEventHandler,
                                   IID_ICoreWebView2WebResourceRequestedEventHandler,
                                   ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using CloseRequested =
    Callback<ICoreWebView2WindowCloseRequestedEventHandler,
             IID_ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>;
using NavigationStarting = Callback<ICoreWebView2NavigationStartingEventHandler,
                                    IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted = Callback<ICoreWebView2NavigationCompletedEventHandler,
                                     IID_ICoreWebView2NavigationCompletedEventHandler,
                                     ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using ProcessFailed =
    Callback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
             ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using NewWindowRequested = Callback<ICoreWebView2NewWindowRequestedEventHandler,
                                    IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NewWindowRequestedEventArgs*>;
using ContextMenuRequested = Callback<ICoreWebView2ContextMenuRequestedEventHandler,
                                      IID_ICoreWebView2ContextMenuRequestedEventHandler,
                                      ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs*>;
using DownloadStarting = Callback<ICoreWebView2DownloadStartingEventHandler,
                                  IID_ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                                  ICoreWebView2DownloadStartingEventArgs*>;
using AcceleratorKeyPressed =
    Callback<ICoreWebView2AcceleratorKeyPressedEventHandler,
             IID_ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
             ICoreWebView2AcceleratorKeyPressedEventArgs*>;
using ZoomFactorChanged =
    Callback<ICoreWebView2ZoomFactorChangedEventHandler,
             IID_ICoreWebView2ZoomFactorChangedEventHandler, ICoreWebView2Controller*, IUnknown*>;
using PermissionRequested = Callback<ICoreWebView2PermissionRequestedEventHandler,
                                     IID_ICoreWebView2PermissionRequestedEventHandler,
                                     ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*>;
using ScriptAdded = Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             HRESULT, LPCWSTR>;

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// <local application data>\<application id>; empty leaves the web view's own default.
std::wstring data_folder() {
  PWSTR base = nullptr;
  std::wstring folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base))) {
    folder = std::wstring(base) + L"\\" + kApplicationId;
  }
  ::CoTaskMemFree(base);
  return folder;
}

// The user's Documents folder, where the save dialog starts.
ComPtr<IShellItem> documents_folder() {
  ComPtr<IShellItem> folder;
  ::SHGetKnownFolderItem(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, IID_PPV_ARGS(&folder));
  return folder;
}

// The system's save dialog over `owner`, proposing `name` in the Documents folder; the path
// the user chose, or nothing when they cancelled.
std::optional<std::wstring> ask_save_path(HWND owner, const std::string& name) {
  ComPtr<IFileSaveDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&dialog)))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR);
  dialog->SetTitle(to_utf16(std::string(kSaveDialogTitle)).value_or(L"").c_str());
  dialog->SetOkButtonLabel(to_utf16(std::string(kSaveDialogAccept)).value_or(L"").c_str());
  if (ComPtr<IShellItem> folder = documents_folder()) dialog->SetFolder(folder.Get());
  dialog->SetFileName(to_utf16(name).value_or(L"").c_str());
  ComPtr<IShellItem> chosen;
  PWSTR path = nullptr;
  if (FAILED(dialog->Show(owner)) || FAILED(dialog->GetResult(&chosen)) ||
      FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
    return std::nullopt;
  }
  std::wstring out(path);
  ::CoTaskMemFree(path);
  return out;
}

class WebView2Host final : public HostBase {
 public:
  WebView2Host()
      : HostBase({std::string(kWebView2AppOrigin), std::string(kWebView2AppOriginHttps)}) {}

  std::optional<std::string> run() override {
    if (auto error = build()) return "WebView2: " + *error;
    ::PostMessageW(messages_, kRunSetup, 0, 0);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (exit_) exit_();
    return std::nullopt;
  }

  void request_attention(const std::string& label) override {
    auto it = windows_.find(label);
    if (it == windows_.end() || ::GetForegroundWindow() == it->second->hwnd) return;
    // The taskbar button flashes until the window comes to the front.
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = it->second->hwnd;
    flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
    flash_window(&flash);
  }

  std::vector<ScreenRect> work_areas() override {
    std::vector<ScreenRect> areas;
    for (const Monitor& monitor : monitors()) {
      if (monitor.primary) {
        areas.insert(areas.begin(), monitor.logical);
      } else {
        areas.push_back(monitor.logical);
      }
    }
    return areas;
  }

  void show_window(const std::string& label) override {
    auto* request = new std::string(label);
    if (!messages_ ||
        !::PostMessageW(messages_, kShowWindow, 0, reinterpret_cast<LPARAM>(request))) {
      delete request;
    }
  }

  void reload_window(const std::string& label) override {
    auto it = windows_.find(label);
    if (it != windows_.end() && it->second->view) it->second->view->Reload();
  }

 protected:
  bool has_window(const std::string& label) const override { return windows_.count(label) > 0; }

  std::optional<std::string> create_window_impl(const WindowSpec& spec, WindowPlan plan) override {
    auto entry = std::make_unique<Window>();
    entry->host = this;
    entry->label = spec.label;
    entry->app_page = spec.content == WindowContent::AppPage;
    entry->page_origins = std::move(plan.page_origins);

    DWORD style = WS_OVERLAPPEDWINDOW;
    if (!spec.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
    HWND hwnd = ::CreateWindowExW(0, kWindowClass, to_utf16(spec.title).value_or(L"").c_str(),
                                  style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), entry.get());
    if (!hwnd) {
      return "cannot create the window: " + error_text(HRESULT_FROM_WIN32(::GetLastError()));
    }
    entry->hwnd = hwnd;

    entry->style = style;
    entry->min_width = spec.min_width;
    entry->min_height = spec.min_height;
    entry->place =
        WindowPlace{spec.position, spec.width, spec.height, spec.maximized, spec.zoom_percent};
    entry->on_zoom = spec.on_zoom;
    entry->on_place_changed = spec.on_place_changed;
    // A saved corner is in the logical pixels of the monitor that holds it.
    if (spec.position) {
      const UINT at = dpi_at(*spec.position);
      ::SetWindowPos(hwnd, nullptr, to_physical(spec.position->x, at),
                     to_physical(spec.position->y, at), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The inner size is in logical pixels; the window's monitor decides the scale.
    const UINT dpi = ::GetDpiForWindow(hwnd);
    RECT frame{0, 0, to_physical(spec.width, dpi), to_physical(spec.height, dpi)};
    ::AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi);
    ::SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    const std::string address = std::move(plan.address);
    Window* window = entry.get();
    windows_[spec.label] = std::move(entry);
    const HRESULT started = environment_->CreateCoreWebView2Controller(
        hwnd, ControllerCreated::make([this, label = spec.label, hwnd, address,
                                       on_failed = spec.on_failed](
                                          HRESULT result, ICoreWebView2Controller* controller) {
                if (FAILED(result) || !controller) {
                  if (on_failed) on_failed(error_text(FAILED(result) ? result : E_FAIL));
                  return S_OK;
                }
                // The window may have gone while the web view was being built.
                auto it = windows_.find(label);
                if (it == windows_.end() || it->second->hwnd != hwnd) {
                  controller->Close();
                  return S_OK;
                }
                attach(it->second.get(), controller, address);
                if (!it->second->view && on_failed) on_failed(error_text(E_NOINTERFACE));
                return S_OK;
              }).Get());
    if (FAILED(started)) {
      // Not a closing window: no listener, and no end of the loop.
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      ::DestroyWindow(hwnd);
      windows_.erase(spec.label);
      return error_text(started);
    }
    if (spec.visible) present(window);
    return std::nullopt;
  }

 private:
  struct Window {
    WebView2Host* host = nullptr;
    std::string label;
    bool app_page = false;
    std::vector<std::string> page_origins;  // where its main frame may go
    HWND hwnd = nullptr;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> view;
    DWORD style = 0;
    int min_width = 0;  // logical pixels, inner size
    int min_height = 0;
    WindowPlace place;  // as last seen; the size when not maximised
    bool shown = false;
    std::function<int(int, ZoomKey)> on_zoom;
    std::function<void(const WindowPlace&)> on_place_changed;
  };

  // COM, the loader, the window class and the web view environment; an error text when
  // any of them is missing.
  std::optional<std::string> build() {
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // The installer's shortcut carries the same id: Windows groups the windows under it and
    // shows the page's notifications as Kelva's.
    ::SetCurrentProcessExplicitAppUserModelID(kApplicationId);
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) return "COM: " + error_text(com);

    // Loaded by its full path beside the executable, never from the search path.
    const auto exe = system_os().executable_path();
    const std::wstring loader_path =
        exe ? (exe->parent_path() / kLoaderName).wstring() : std::wstring(kLoaderName);
    HMODULE loader = ::LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!loader) {
      return "cannot load " + to_utf8(loader_path).value_or("WebView2Loader.dll") + ": " +
             error_text(HRESULT_FROM_WIN32(::GetLastError()));
    }
    auto create = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
        ::GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create) {
      return to_utf8(loader_path).value_or("WebView2Loader.dll") +
             " lacks CreateCoreWebView2EnvironmentWithOptions";
    }

    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kWindowClass;
    if (!::RegisterClassExW(&window_class)) {
      return "cannot register the window class: " +
             error_text(HRESULT_FROM_WIN32(::GetLastError()));
    }
    messages_ = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, nullptr);
    if (!messages_) {
      return "cannot create the message window: " +
             error_text(HRESULT_FROM_WIN32(::GetLastError()));
    }

    // The environment arrives through the message loop; wait for it here.
    HRESULT outcome = E_PENDING;
    const std::wstring folder = data_folder();
    const HRESULT started =
        create(nullptr, folder.empty() ? nullptr : folder.c_str(), nullptr,
               EnvironmentCreated::make([this, &outcome](HRESULT result,
                                                         ICoreWebView2Environment* environment) {
                 outcome = SUCCEEDED(result) && !environment ? E_FAIL : result;
                 if (SUCCEEDED(outcome)) environment_ = environment;
                 return S_OK;
               }).Get());
    if (FAILED(started)) return error_text(started);
    MSG message;
    while (outcome == E_PENDING && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (FAILED(outcome)) return error_text(outcome);
    return std::nullopt;
  }

  void attach(Window* window, ICoreWebView2Controller* controller, const std::string& address) {
    window->controller = controller;
    controller->get_CoreWebView2(&window->view);
    ICoreWebView2* view = window->view.Get();
    if (!view) return;

    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view->get_Settings(&settings))) {
      // Only the app page speaks over the message channel.
      settings->put_IsWebMessageEnabled(window->app_page);
      // Developer tools only in a development build.
      settings->put_AreDevToolsEnabled(kDevServerBuild);
    }
    watch_navigation(window, view);
    watch_downloads(window, view);
    watch_zoom(window, controller);
    // Notifications for the app page alone; every other request gets the runtime's own answer.
    EventRegistrationToken permission;
    view->add_PermissionRequested(
        PermissionRequested::make([this](ICoreWebView2*,
                                         ICoreWebView2PermissionRequestedEventArgs* args) {
          COREWEBVIEW2_PERMISSION_KIND kind;
          LPWSTR uri = nullptr;
          if (FAILED(args->get_PermissionKind(&kind)) ||
              kind != COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS || FAILED(args->get_Uri(&uri))) {
            return S_OK;
          }
          args->put_State(may_notify(origin_of(take_string(uri)))
                              ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                              : COREWEBVIEW2_PERMISSION_STATE_DENY);
          return S_OK;
        }).Get(),
        &permission);
    EventRegistrationToken token;
    view->add_WindowCloseRequested(
        CloseRequested::make([hwnd = window->hwnd](ICoreWebView2*, IUnknown*) {
          ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
          return S_OK;
        }).Get(),
        &token);
    resize(window);
    controller->put_IsVisible(TRUE);
    const std::wstring uri = to_utf16(address).value_or(L"");
    if (!window->app_page) {
      view->Navigate(uri.c_str());
      return;
    }
    view->add_WebMessageReceived(
        MessageReceived::make([this](ICoreWebView2* sender,
                                     ICoreWebView2WebMessageReceivedEventArgs* args) {
          on_message(sender, args);
          return S_OK;
        }).Get(),
        &token);
    view->AddWebResourceRequestedFilter(
        to_utf16(std::string(kWebView2AppOrigin) + "/*").value_or(L"").c_str(),
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    view->add_WebResourceRequested(
        ResourceRequested::make([this](ICoreWebView2*,
                                       ICoreWebView2WebResourceRequestedEventArgs* args) {
          serve(args);
          return S_OK;
        }).Get(),
        &token);
    // The first page loads once the bridge is in place for it.
    ComPtr<ICoreWebView2> keep(view);
    view->AddScriptToExecuteOnDocumentCreated(
        to_utf16(webview2_bridge_script(bridge_key(), bridge_origins())).value_or(L"").c_str(),
        ScriptAdded::make([keep, uri](HRESULT, LPCWSTR) {
          keep->Navigate(uri.c_str());
          return S_OK;
        }).Get());
  }

  static void apply_zoom(Window* window, int percent) {
    window->place.zoom_percent = percent;
    if (window->controller) window->controller->put_ZoomFactor(percent / 100.0);
  }

  static void zoom(Window* window, ZoomKey key) {
    if (!window->on_zoom) return;
    const int percent = window->on_zoom(window->place.zoom_percent, key);
    if (percent == window->place.zoom_percent) return;
    apply_zoom(window, percent);
    report_place(window);
  }

  // Ctrl with plus (the =/+ key or the keypad's), minus or zero are taken before the web
  // view's own zoom; what it still zooms by itself (Ctrl+wheel) is turned into a step in that
  // direction.
  void watch_zoom(Window* window, ICoreWebView2Controller* controller) {
    if (window->place.zoom_percent != 100) apply_zoom(window, window->place.zoom_percent);
    EventRegistrationToken token;
    controller->add_AcceleratorKeyPressed(
        AcceleratorKeyPressed::make([window](ICoreWebView2Controller*,
                                             ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
          COREWEBVIEW2_KEY_EVENT_KIND kind;
          UINT key = 0;
          if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key)) ||
              kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || ::GetKeyState(VK_CONTROL) >= 0 ||
              ::GetKeyState(VK_MENU) < 0) {
            return S_OK;
          }
          std::optional<ZoomKey> zoom_key;
          if (key == VK_OEM_PLUS || key == VK_ADD) zoom_key = ZoomKey::In;
          if (key == VK_OEM_MINUS || key == VK_SUBTRACT) zoom_key = ZoomKey::Out;
          if (key == '0' || key == VK_NUMPAD0) zoom_key = ZoomKey::Reset;
          if (!zoom_key) return S_OK;
          args->put_Handled(TRUE);
          zoom(window, *zoom_key);
          return S_OK;
        }).Get(),
        &token);
    controller->add_ZoomFactorChanged(
        ZoomFactorChanged::make([window](ICoreWebView2Controller* sender, IUnknown*) {
          double factor = 1;
          if (FAILED(sender->get_ZoomFactor(&factor))) return S_OK;
          const double current = window->place.zoom_percent / 100.0;
          // Our own put_ZoomFactor comes back here too.
          if (factor > current + 0.001) zoom(window, ZoomKey::In);
          if (factor < current - 0.001) zoom(window, ZoomKey::Out);
          // The view went where no step is (its own steps differ at the ends): back to ours.
          if (std::abs(factor - window->place.zoom_percent / 100.0) > 0.001) {
            apply_zoom(window, window->place.zoom_percent);
          }
          return S_OK;
        }).Get(),
        &token);
  }

  // The window's normal place, in logical pixels, when it is neither maximised nor minimised.
  static void note_place(Window* window) {
    HWND hwnd = window->hwnd;
    if (!window->shown || !::IsWindowVisible(hwnd) || ::IsIconic(hwnd)) return;
    window->place.maximized = ::IsZoomed(hwnd) != FALSE;
    if (!window->place.maximized) {
      RECT frame, client;
      ::GetWindowRect(hwnd, &frame);
      ::GetClientRect(hwnd, &client);
      const UINT dpi = ::GetDpiForWindow(hwnd);
      window->place.position = ScreenPoint{to_logical(frame.left, dpi), to_logical(frame.top, dpi)};
      window->place.width = to_logical(client.right - client.left, dpi);
      window->place.height = to_logical(client.bottom - client.top, dpi);
    }
    ::SetTimer(hwnd, kSettleTimer, kSettleMs, nullptr);
  }

  static void report_place(Window* window) {
    ::KillTimer(window->hwnd, kSettleTimer);
    if (window->on_place_changed) window->on_place_changed(window->place);
  }

  // Obeys the navigation policy; true when the address may load in the view.
  bool obey(Window* window, NavigationRequest request, LPWSTR uri) {
    return HostBase::obey(request, take_string(uri), window->page_origins);
  }

  void watch_navigation(Window* window, ICoreWebView2* view) {
    EventRegistrationToken token;
    // The main frame's and the frames' navigations alike.
    auto navigation = NavigationStarting::make(
        [this, window](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          LPWSTR uri = nullptr;
          BOOL user = FALSE;
          if (FAILED(args->get_Uri(&uri))) return S_OK;
          args->get_IsUserInitiated(&user);
          const auto request =
              user ? NavigationRequest::LinkActivation : NavigationRequest::Navigation;
          if (!obey(window, request, uri)) args->put_Cancel(TRUE);
          return S_OK;
        });
    view->add_NavigationStarting(navigation.Get(), &token);
    view->add_FrameNavigationStarting(navigation.Get(), &token);
    // A navigation's end, a failed one too; the shell counts only the first. Should this fail,
    // the shell's wait for the load still ends after its bound.
    view->add_NavigationCompleted(
        NavigationCompleted::make([this, window](ICoreWebView2*,
                                                 ICoreWebView2NavigationCompletedEventArgs*) {
          if (page_loaded_) page_loaded_(window->label);
          return S_OK;
        }).Get(),
        &token);
    // The page's process ended or hangs (out of memory, a graphics driver that failed over
    // remote desktop): the shell decides whether the page is loaded again. A child frame's
    // process, or one the runtime replaces by itself, leaves the page as it is.
    view->add_ProcessFailed(
        ProcessFailed::make([this, window](ICoreWebView2*,
                                           ICoreWebView2ProcessFailedEventArgs* args) {
          COREWEBVIEW2_PROCESS_FAILED_KIND kind;
          if (!args || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
          std::optional<WebProcessEnd> why;
          if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
              kind == COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED) {
            why = WebProcessEnd::Crashed;
          } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
            why = WebProcessEnd::Ended;
          }
          if (why && web_process_ended_) web_process_ended_(window->label, *why);
          return S_OK;
        }).Get(),
        &token);
    // Never a second web view: handled without a new window, window.open gets null.
    view->add_NewWindowRequested(
        NewWindowRequested::make([this, window](ICoreWebView2*,
                                                ICoreWebView2NewWindowRequestedEventArgs* args) {
          LPWSTR uri = nullptr;
          args->put_Handled(TRUE);
          if (SUCCEEDED(args->get_Uri(&uri))) obey(window, NavigationRequest::NewWindow, uri);
          return S_OK;
        }).Get(),
        &token);
    // A release build keeps only the editing entries of the context menu.
    ComPtr<ICoreWebView2_11> menus;
    if (kDevServerBuild ||
        FAILED(view->QueryInterface(IID_ICoreWebView2_11,
                                    reinterpret_cast<void**>(menus.GetAddressOf())))) {
      return;
    }
    menus->add_ContextMenuRequested(
        ContextMenuRequested::make([](ICoreWebView2*,
                                      ICoreWebView2ContextMenuRequestedEventArgs* args) {
          ComPtr<ICoreWebView2ContextMenuItemCollection> items;
          UINT32 count = 0;
          if (FAILED(args->get_MenuItems(&items)) || FAILED(items->get_Count(&count))) {
            return S_OK;
          }
          for (UINT32 i = count; i-- > 0;) {
            ComPtr<ICoreWebView2ContextMenuItem> item;
            LPWSTR name = nullptr;
            if (FAILED(items->GetValueAtIndex(i, &item)) || FAILED(item->get_Name(&name)) ||
                !keep_context_menu_item(take_string(name))) {
              items->RemoveValueAtIndex(i);
            }
          }
          if (SUCCEEDED(items->get_Count(&count)) && count == 0) args->put_Handled(TRUE);
          return S_OK;
        }).Get(),
        &token);
  }

  // Every download the page starts: the download decision first, then, after the event (the
  // download waits on its deferral), the save dialog for where it goes.
  void watch_downloads(Window* window, ICoreWebView2* view) {
    ComPtr<ICoreWebView2_4> downloads;
    if (FAILED(view->QueryInterface(IID_ICoreWebView2_4,
                                    reinterpret_cast<void**>(downloads.GetAddressOf())))) {
      return;
    }
    EventRegistrationToken token;
    downloads->add_DownloadStarting(
        DownloadStarting::make([this, window](ICoreWebView2* sender,
                                              ICoreWebView2DownloadStartingEventArgs* args) {
          ComPtr<ICoreWebView2DownloadOperation> operation;
          LPWSTR uri = nullptr, source = nullptr;
          if (FAILED(args->get_DownloadOperation(&operation)) || FAILED(operation->get_Uri(&uri))) {
            args->put_Cancel(TRUE);
            return S_OK;
          }
          const std::string address = take_string(uri);
          sender->get_Source(&source);
          if (!obey_download(address, take_string(source))) {
            args->put_Cancel(TRUE);
            return S_OK;
          }
          ComPtr<ICoreWebView2Deferral> deferral;
          if (FAILED(args->GetDeferral(&deferral))) {
            args->put_Cancel(TRUE);
            return S_OK;
          }
          ComPtr<ICoreWebView2DownloadStartingEventArgs> pending(args);
          run_later([pending, deferral, owner = window->hwnd] {
            LPWSTR proposed = nullptr;
            pending->get_ResultFilePath(&proposed);
            const std::optional<std::wstring> path =
                ask_save_path(owner, download_file_name(take_string(proposed)));
            if (path) {
              pending->put_ResultFilePath(path->c_str());
              pending->put_Handled(TRUE);  // the dialog was ours: no download bubble
            } else {
              pending->put_Cancel(TRUE);
            }
            deferral->Complete();
          });
          return S_OK;
        }).Get(),
        &token);
  }

  // window.print() in the app page: the system's print dialog ("Microsoft Print to PDF"
  // saves a PDF).
  static void print(ICoreWebView2* view) {
    ComPtr<ICoreWebView2_16> printing;
    if (SUCCEEDED(view->QueryInterface(IID_ICoreWebView2_16,
                                       reinterpret_cast<void**>(printing.GetAddressOf())))) {
      printing->ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND_SYSTEM);
    }
  }

  // Runs `task` on the main thread once the current event has been handled.
  void run_later(std::function<void()> task) {
    auto* posted = new std::function<void()>(std::move(task));
    if (!::PostMessageW(messages_, kRunTask, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
  }

  // Answers a bridge call of the app page. Messages from any other page, and all messages
  // of child frames (which arrive on the frames' own events), get nothing.
  void on_message(ICoreWebView2* view, ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    if (FAILED(args->get_Source(&source))) return;
    const std::string origin = origin_of(take_string(source));
    if (!is_bridge_origin(origin, bridge_origins())) return;
    LPWSTR text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&text))) return;
    const std::string message = take_string(text);
    if (message == kPrintMessage) {
      print(view);
      return;
    }
    const std::optional<WebView2Call> call = parse_bridge_call(message);
    if (!call) return;
    const BridgeAnswer answer = HostBase::answer(*call, origin);
    const std::string reply =
        answer.ok ? bridge_result(call->id, answer.text) : bridge_error(call->id, answer.text);
    view->PostWebMessageAsJson(to_utf16(reply).value_or(L"").c_str());
  }

  void serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Request(&request)) || FAILED(request->get_Uri(&uri))) return;
    const std::optional<std::string> path = app_path(take_string(uri), kWebView2AppOrigin);
    std::optional<EmbeddedResponse> file;
    if (path) file = find_embedded(*path);

    static const char kNotFound[] = "Not Found";
    const void* body = file ? file->body->data() : kNotFound;
    const std::size_t size = file ? file->body->size() : sizeof kNotFound - 1;
    const std::string mime = file ? std::string(file->mime) : "text/plain; charset=utf-8";
    ComPtr<IStream> stream;
    stream.Attach(::SHCreateMemStream(static_cast<const BYTE*>(body), static_cast<UINT>(size)));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (environment_->CreateWebResourceResponse(
            stream.Get(), file ? 200 : 404, file ? L"OK" : L"Not Found",
            to_utf16(
                "Content-Type: " + mime +
                (file ? "\r\nContent-Security-Policy: " + std::string(kClientContentSecurityPolicy)
                      : std::string()))
                .value_or(L"")
                .c_str(),
            &response) == S_OK) {
      args->put_Response(response.Get());
    }
  }

  static void resize(Window* window) {
    if (!window->controller) return;
    RECT bounds;
    ::GetClientRect(window->hwnd, &bounds);
    window->controller->put_Bounds(bounds);
  }

  static void present(Window* window) {
    // The first showing brings back a maximised window as maximised; a minimised window is
    // restored to where it was.
    const bool first = !window->shown;
    window->shown = true;
    int show = ::IsIconic(window->hwnd) ? SW_RESTORE : SW_SHOW;
    if (first && window->place.maximized) show = SW_SHOWMAXIMIZED;
    ::ShowWindow(window->hwnd, show);
    ::SetForegroundWindow(window->hwnd);
    ::SetFocus(window->hwnd);
    if (window->controller) {
      window->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
  }

  static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* window = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!window) return host_message(hwnd, message, wparam, lparam);
    switch (message) {
      case WM_SIZE:
        resize(window);
        note_place(window);
        return 0;
      case WM_MOVE:
        note_place(window);
        return 0;
      case WM_TIMER:
        if (wparam == kSettleTimer) report_place(window);
        return 0;
      case WM_GETMINMAXINFO: {
        if (window->min_width <= 0 || window->min_height <= 0) break;
        const UINT dpi = ::GetDpiForWindow(hwnd);
        RECT frame{0, 0, to_physical(window->min_width, dpi), to_physical(window->min_height, dpi)};
        ::AdjustWindowRectExForDpi(&frame, window->style, FALSE, 0, dpi);
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        limits->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
        return 0;
      }
      case WM_DPICHANGED: {
        // Moved to a monitor of another scale: take the size the system suggests.
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                       suggested->right - suggested->left, suggested->bottom - suggested->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_SETFOCUS:
        if (window->controller) {
          window->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        }
        return 0;
      case WM_ENDSESSION:
        // The session ends (logout, shutdown) and the process with it once this returns: the
        // same as a close request, without waiting for the window to go.
        if (wparam) report_place(window);
        if (wparam && window->host->close_requested_) window->host->close_requested_(window->label);
        return 0;
      case WM_CLOSE:
        // The listener runs first; the window closes after it returns.
        report_place(window);
        if (window->host->close_requested_) window->host->close_requested_(window->label);
        ::DestroyWindow(hwnd);
        return 0;
      case WM_NCDESTROY: {
        WebView2Host* host = window->host;
        const std::string label = window->label;
        if (window->controller) window->controller->Close();
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        host->windows_.erase(label);  // frees window
        if (host->windows_.empty()) ::PostQuitMessage(0);
        return 0;
      }
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }

  // The message-only window: work carried over from other threads, and the setup hook.
  static LRESULT host_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    WebView2Host& host = instance();
    if (hwnd == host.messages_ && message == kShowWindow) {
      std::unique_ptr<std::string> label(reinterpret_cast<std::string*>(lparam));
      if (auto it = host.windows_.find(*label); it != host.windows_.end()) {
        present(it->second.get());
      }
      return 0;
    }
    if (hwnd == host.messages_ && message == kRunTask) {
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
      (*task)();
      return 0;
    }
    if (hwnd == host.messages_ && message == kRunSetup) {
      if (host.setup_) host.setup_();
      return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }

 public:
  static WebView2Host& instance() {
    static WebView2Host* host = new WebView2Host;
    return *host;
  }

 private:
  std::map<std::string, std::unique_ptr<Window>> windows_;
  ComPtr<ICoreWebView2Environment> environment_;
  HWND messages_ = nullptr;
};

}  // namespace

Host& platform_host() { return WebView2Host::instance(); }

}  // namespace kelva
