// The stand-in web view's COM objects. Everything runs on the UI thread, as with the runtime.
#include "stand_in.h"

#include <objidl.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "webview2_stubs.h"

using Microsoft::WRL::ComPtr;

namespace kelva::stand_in {
namespace {

std::vector<std::string> g_calls;
// Texts the host posted to the page, JSON and plain strings in one list in posting order. The call
// log notes that a post happened but not its text.
std::vector<std::string> g_replies;
// Address of the last navigation that was not cancelled, and what get_Source answers. It is empty
// until the first one goes through, and closing the controller does not reset it.
std::string g_document;
int g_web_views = 0;
HWND g_host_window = nullptr;

// Null and empty input both give an empty string, so optional COM strings can be passed straight
// in.
std::string utf8(const wchar_t* text) {
  if (!text || !*text) return {};
  // A length of -1 makes the size include the terminator, hence the size - 1 below. For "é" the
  // call returns 3 and the string gets 2 bytes; the second call then writes its terminating zero
  // over the one the string already keeps at its end.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// The reverse of utf8, with the same two passes. Conversion works on c_str(), so text after an
// embedded NUL is dropped.
std::wstring utf16(const std::string& text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size - 1), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
  return out;
}

// A string handed to the host, which frees it with CoTaskMemFree.
HRESULT give(const std::string& text, LPWSTR* out) {
  // Checked before anything is allocated, so a null out-parameter leaves no memory behind.
  if (!out) return E_POINTER;
  // The byte count covers the terminator: "GET" becomes 3 + 1 characters of 2 bytes, 8 in all. An
  // empty string still gives the host a real 2-byte block to free, not a null pointer.
  const std::wstring wide = utf16(text);
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  std::memcpy(*out, wide.c_str(), bytes);
  return S_OK;
}

// A value handed out through an out-parameter.
template <typename T, typename Value>
HRESULT hand_out(Value value, T* out) {
  // The cast below lets a bool member answer a BOOL getter, as 0 or 1, and lets enums and handles
  // pass through the same helper.
  if (!out) return E_POINTER;
  *out = static_cast<T>(value);
  return S_OK;
}

void record(std::string call) { g_calls.push_back(std::move(call)); }

// IUnknown for a stand-in object answering to one interface.
template <typename Stub, const IID& kId>
class Object : public Stub {
 public:
  // Answers IUnknown and the one interface named by kId. Any other id is logged through refused(),
  // which shows in the call log which interface the host wanted, and the out-pointer is nulled as
  // COM requires on failure.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, kId)) {
      *out = static_cast<Stub*>(this);
      // The pointer handed out carries its own reference, which the caller must release.
      this->AddRef();
      return S_OK;
    }
    // Later versions of the interface (ICoreWebView2_4 for frames, …) are not offered.
    record(refused(id));
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied to a local because the members are gone once the object has deleted
    // itself; reading references_ after that would touch freed memory.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Virtual because Release deletes through this base class, and the derived class's strings and
  // ComPtr members have to be destroyed too.
  virtual ~Object() = default;

 private:
  // A new object starts with one reference that belongs to its creator. make() takes that
  // reference over, so the two must be changed together.
  std::atomic<ULONG> references_{1};
};

template <typename T, typename... Args>
ComPtr<T> make(Args&&... args) {
  ComPtr<T> object;
  // Attach adopts the reference the object was born with. Assigning the raw pointer would add a
  // second one, and the object would never reach zero.
  object.Attach(new T(std::forward<Args>(args)...));
  return object;
}

// Event handlers registered with add_*, by token.
template <typename Handler>
class Handlers {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    // Tokens start at 1 and are not reused after a removal, so a token left at 0 matches no
    // handler. The map is ordered by token, which makes raise call handlers in the order they were
    // added.
    token->value = ++last_;
    list_[last_] = handler;
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    // An unknown or already removed token erases nothing and still returns S_OK.
    list_.erase(token.value);
    return S_OK;
  }
  bool empty() const { return list_.empty(); }
  template <typename... Args>
  void raise(Args... args) {
    // The copy also holds a reference to each handler, so one that removes itself stays alive
    // until its Invoke returns. A handler removed by an earlier one during the same raise is still
    // called this time; one added during it has to wait for the next.
    auto copy = list_;  // a handler may remove itself
    for (auto& [token, handler] : copy) handler->Invoke(args...);
  }

 private:
  std::int64_t last_ = 0;
  std::map<std::int64_t, ComPtr<Handler>> list_;
};

// The work queue: a message-only window of the stand-in's own.
constexpr UINT kRunStep = WM_APP + 77;
// Steps waiting to run, oldest first. later() adds one step and posts one kRunStep message for it,
// and the window procedure takes one step per message, so the two stay matched.
std::deque<std::function<void()>> g_steps;
HWND queue_window() {
  // Created on the first call and kept from then on. Windows delivers a window's messages to the
  // thread that created it, so steps run on that thread, and only while it pumps messages.
  static HWND window = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
      if (message != kRunStep) return ::DefWindowProcW(hwnd, message, wparam, lparam);
      // The step is taken off the queue before it runs. It can then queue further steps or pump
      // messages itself without being run twice, and when_idle can read an empty queue as nothing
      // else waiting.
      auto step = std::move(g_steps.front());
      g_steps.pop_front();
      step();
      return LRESULT{0};
    };
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"KelvaStandInQueue";
    ::RegisterClassW(&window_class);
    // HWND_MESSAGE makes the window message-only: it is not visible and gets no broadcasts, but
    // posted messages reach it through the usual message loop.
    return ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                             nullptr, window_class.hInstance, nullptr);
  }();
  return window;
}

class Settings final : public Object<ICoreWebView2SettingsStub, IID_ICoreWebView2Settings> {
 public:
  bool web_messages = true;  // the runtime's default
// Each setting is kept and recorded.
#define KELVA_SETTING(Name, field)                                   \
  BOOL field = TRUE;                                                 \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {       \
    if (!value) return E_POINTER;                                    \
    *value = field;                                                  \
    return S_OK;                                                     \
  }                                                                  \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {        \
    record("Settings.put_" #Name "(" + std::to_string(value) + ")"); \
    field = value;                                                   \
    return S_OK;                                                     \
  }
  // Each use adds a public field that starts at TRUE, a getter, and a setter that logs the value
  // as a number, for example "Settings.put_IsScriptEnabled(0)". In this file the fields are read
  // back by their getters and change nothing else.
  KELVA_SETTING(IsScriptEnabled, script)
  KELVA_SETTING(AreDefaultScriptDialogsEnabled, dialogs)
  KELVA_SETTING(IsStatusBarEnabled, status_bar)
  KELVA_SETTING(AreDevToolsEnabled, dev_tools)
  KELVA_SETTING(AreDefaultContextMenusEnabled, context_menus)
  KELVA_SETTING(AreHostObjectsAllowed, host_objects)
  KELVA_SETTING(IsZoomControlEnabled, zoom)
  KELVA_SETTING(IsBuiltInErrorPageEnabled, error_page)
#undef KELVA_SETTING
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) override {
    return hand_out(web_messages, value);
  }
  // Unlike the settings above, this one has an effect: with it off, post_from_page returns false
  // without calling a message handler.
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override {
    record("Settings.put_IsWebMessageEnabled(" + std::to_string(value) + ")");
    web_messages = value;
    return S_OK;
  }
};

class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgsStub,
                                        IID_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::string source, std::string text)
      : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return give(source_, source); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    return give(text_, text);
  }

 private:
  std::string source_, text_;
};

class Request final
    : public Object<ICoreWebView2WebResourceRequestStub, IID_ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return give("GET", method); }

 private:
  std::string uri_;
};

class ResponseObject final
    : public Object<ICoreWebView2WebResourceResponseStub, IID_ICoreWebView2WebResourceResponse> {
 public:
  // Storing the stream in a ComPtr adds a reference, so the host may release its own as soon as
  // the response is created. Nothing is read until read() is called.
  ResponseObject(IStream* content, int status, std::string reason, std::string headers)
      : content_(content),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    return hand_out(status_, status);
  }
  Response read() const {
    Response out{status_, reason_, headers_, {}};
    if (!content_) return out;
    // Rewinds first, because the host may have left the position at the end after writing. It also
    // means a second read() returns the same body.
    content_->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    char buffer[4096];
    ULONG got = 0;
    // Reading past the end of a stream can still count as success, so a count of zero has to end
    // the loop. A 5000-byte body that fills each read comes as 4096, then 904, then 0.
    while (SUCCEEDED(content_->Read(buffer, sizeof buffer, &got)) && got > 0) {
      out.body.append(buffer, got);
    }
    return out;
  }

 private:
  ComPtr<IStream> content_;
  int status_;
  std::string reason_, headers_;
};

class ResourceArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgsStub,
                                         IID_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceArgs(std::string uri) : request_(make<Request>(std::move(uri))) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    return request_.CopyTo(request);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // Keeps a reference, so the response outlives the handler that set it. A later call replaces
    // it, and null clears it.
    response_ = response;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    return hand_out(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, context);
  }
  // Read by request() after the handlers have returned. No response set gives nullopt, which
  // differs from a response with an empty body.
  std::optional<Response> response() const {
    if (!response_) return std::nullopt;
    // The cast holds only for responses made by Environment::CreateWebResourceResponse, which
    // builds ResponseObject. A host's own implementation of the interface must not be passed to
    // put_Response.
    return static_cast<ResponseObject*>(response_.Get())->read();
  }

 private:
  ComPtr<ICoreWebView2WebResourceRequest> request_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
};

class NavigationArgs final : public Object<ICoreWebView2NavigationStartingEventArgsStub,
                                           IID_ICoreWebView2NavigationStartingEventArgs> {
 public:
  // Serves both main-page and frame navigations; navigate and navigate_frame raise it on separate
  // handler lists.
  NavigationArgs(std::string uri, bool user_initiated, UINT64 id)
      : uri_(std::move(uri)), user_initiated_(user_initiated), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    return hand_out(user_initiated_, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    return hand_out(FALSE, value);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return hand_out(cancel, value); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    record("NavigationStarting.put_Cancel(" + std::to_string(value) + ")");
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return hand_out(id_, id); }
  // Public so that the navigating function can read the handlers' verdict once raise returns. With
  // several handlers the last put_Cancel wins.
  BOOL cancel = FALSE;

 private:
  std::string uri_;
  bool user_initiated_;
  UINT64 id_;
};

class CompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgsStub,
                                          IID_ICoreWebView2NavigationCompletedEventArgs> {
 public:
  CompletedArgs(bool success, UINT64 id) : success_(success), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    return hand_out(success_, value);
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    // Success reports the status UNKNOWN, and each failure looks like an aborted connection; there
    // is no way to choose another error here.
    return hand_out(success_ ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                             : COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
                    status);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return hand_out(id_, id); }

 private:
  bool success_;
  UINT64 id_;
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgsStub,
                                          IID_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    return hand_out(TRUE, value);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    record("NewWindowRequested.put_Handled(" + std::to_string(value) + ")");
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return hand_out(handled, value); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    record("NewWindowRequested.put_NewWindow");
    // Holds a reference to the host's web view. open_window then counts no popup, even if the host
    // leaves the event unhandled.
    new_window = window;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
    return new_window.CopyTo(window);
  }
  BOOL handled = FALSE;
  ComPtr<ICoreWebView2> new_window;

 private:
  std::string uri_;
};

class DownloadOperation final
    : public Object<ICoreWebView2DownloadOperationStub, IID_ICoreWebView2DownloadOperation> {
 public:
  explicit DownloadOperation(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(uri_, uri); }

 private:
  std::string uri_;
};

class Deferral final : public Object<ICoreWebView2DeferralStub, IID_ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::function<void()> complete) : complete_(std::move(complete)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    record("Deferral.Complete");
    // The callback is emptied before it runs, so a second Complete is logged but does nothing
    // more. The exchanged copy dies at the end of this statement, which also releases whatever it
    // captured, such as the reference to the download's arguments.
    if (complete_) std::exchange(complete_, nullptr)();
    return S_OK;
  }

 private:
  std::function<void()> complete_;
};

class DownloadArgs final : public Object<ICoreWebView2DownloadStartingEventArgsStub,
                                         IID_ICoreWebView2DownloadStartingEventArgs> {
 public:
  // The path is the one the download would use by default; it stands unless a handler calls
  // put_ResultFilePath. The decided callback may be empty.
  DownloadArgs(std::string uri, std::string path, std::function<void()> decided)
      : operation_(make<DownloadOperation>(std::move(uri))), decided_(std::move(decided)) {
    state->result_path = std::move(path);
  }
  HRESULT STDMETHODCALLTYPE
  get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
    return operation_.CopyTo(operation);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    return hand_out(state->cancelled, value);
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    record("DownloadStarting.put_Cancel(" + std::to_string(value) + ")");
    state->cancelled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    return give(state->result_path, path);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    record("DownloadStarting.put_ResultFilePath(" + utf8(path) + ")");
    state->result_path = utf8(path);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    return hand_out(state->handled, value);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    record("DownloadStarting.put_Handled(" + std::to_string(value) + ")");
    state->handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    record("DownloadStarting.GetDeferral");
    // Checked before deferred_ is set. A refused call therefore does not hold the download up, and
    // handlers_returned still decides it.
    if (!deferral) return E_POINTER;
    // Stays true even after the deferral completes. If the host completes it inside the handler,
    // decide() runs there and handlers_returned does not run it again.
    deferred_ = true;
    *deferral = make<Deferral>([this, keep = ComPtr<ICoreWebView2DownloadStartingEventArgs>(this)] {
                  // The captured ComPtr keeps these arguments alive after start_download has let
                  // go of them, so Complete can arrive much later. The deferral owns the arguments
                  // and not the reverse, so there is no reference cycle.
                  decide();
                }).Detach();
    return S_OK;
  }
  // The event's handlers have returned: the download goes on unless one of them deferred it.
  void handlers_returned() {
    if (!deferred_) decide();
  }
  // Shared because start_download returns it: the caller can watch the outcome of a deferred
  // download even after the arguments are destroyed.
  std::shared_ptr<Download> state = std::make_shared<Download>();

 private:
  // Fixes the outcome from whatever the handlers left in the state and logs it, as "runtime:
  // download cancelled" or "runtime: download saved to " plus the path. No file is written. The
  // state is marked before the callback runs, so the callback already sees it decided.
  void decide() {
    state->decided = true;
    record(std::string("runtime: download ") + (state->cancelled ? "cancelled" : "saved to ") +
           (state->cancelled ? "" : state->result_path));
    if (decided_) decided_();
  }
  ComPtr<ICoreWebView2DownloadOperation> operation_;
  std::function<void()> decided_;
  bool deferred_ = false;
};

class PermissionArgs final : public Object<ICoreWebView2PermissionRequestedEventArgsStub,
                                           IID_ICoreWebView2PermissionRequestedEventArgs> {
 public:
  PermissionArgs(std::string uri, COREWEBVIEW2_PERMISSION_KIND kind)
      : uri_(std::move(uri)), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    return hand_out(kind_, kind);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    return hand_out(TRUE, value);
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
    return hand_out(state, value);
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    state = value;
    return S_OK;
  }
  // Stays DEFAULT if no handler answers, which lets request_permission tell an ignored request
  // from one that was allowed or denied.
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

 private:
  std::string uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
};

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgsStub,
                                              IID_ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    return hand_out(kind_, kind);
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// Whether `uri` matches a resource filter ("*" stands for any run of characters).
bool matches(std::wstring_view filter, std::wstring_view uri) {
  // Without a star the whole address must be equal. With one, the text before it must match
  // exactly, and each possible end of the star's run is tried by recursion, which handles further
  // stars. "ab*d" against "abcd": "ab" agrees, "cd" fails against "d", then "d" matches.
  const std::size_t star = filter.find(L'*');
  if (star == std::wstring_view::npos) return filter == uri;
  if (uri.substr(0, star) != filter.substr(0, star)) return false;
  const std::wstring_view rest = filter.substr(star + 1);
  // The bound includes uri.size() so that a star can take everything up to the end, or nothing:
  // "ab*" matches "ab" by comparing an empty rest with an empty tail.
  for (std::size_t at = star; at <= uri.size(); ++at) {
    if (matches(rest, uri.substr(at))) return true;
  }
  return false;
}

class WebView;
// A plain pointer without a reference; the controller's view_ owns the object. Controller's
// constructor sets it and its Close clears it, so the functions further down test it for null
// before raising an event.
WebView* g_view = nullptr;

class WebView final : public Object<ICoreWebView2_16Stub, IID_ICoreWebView2> {
 public:
  WebView() : settings_(make<Settings>()) {}

  // Of the later versions, those whose methods the stand-in implements: downloads (4) and
  // printing (16). Their other methods answer E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    // These interfaces form a single inheritance chain, so the _16 pointer also serves as _4.
    // Versions in between are not listed, and the base class logs and refuses them.
    if (out && (IsEqualIID(id, IID_ICoreWebView2_4) || IsEqualIID(id, IID_ICoreWebView2_16))) {
      *out = static_cast<ICoreWebView2_16*>(this);
      AddRef();
      return S_OK;
    }
    return Object::QueryInterface(id, out);
  }
  HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND kind) override {
    record("WebView.ShowPrintUI(" + std::to_string(kind) + ")");
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    record("WebView.get_Settings");
    return settings_.CopyTo(settings);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return give(g_document, uri); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    // Copied at once, since the host's string need only last for the duration of the call and the
    // navigation runs from the queue.
    const std::string address = utf8(uri);
    record("WebView.Navigate(" + address + ")");
    // The runtime starts the navigation later, and asks the handlers first.
    later([address] { navigate(address, false); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    record("WebView.AddScriptToExecuteOnDocumentCreated");
    scripts.push_back(utf8(script));
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> keep(handler);
    // The id is the script's position counted from 1, fixed now so that scripts added before the
    // step runs do not change it. The ComPtr keeps the handler alive until then; a null handler is
    // allowed. Scripts are stored but not run.
    later([keep, id = std::to_wstring(scripts.size())] {
      if (keep) keep->Invoke(S_OK, id.c_str());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    record("WebView.Reload");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    record("WebView.PostWebMessageAsJson");
    g_replies.push_back(utf8(json));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    record("WebView.PostWebMessageAsString");
    g_replies.push_back(utf8(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    record("WebView.AddWebResourceRequestedFilter(" + utf8(uri) + ", " + std::to_string(context) +
           ")");
    // Both parts are kept, but request() compares just the address, so a filter for one kind of
    // resource lets the others through as well.
    filters.emplace_back(uri, context);
    return S_OK;
  }

#define KELVA_EVENT(Name, Handler, list)                                                           \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    record("WebView.add_" #Name);                                                                  \
    return list.add(handler, token);                                                               \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                 \
    record("WebView.remove_" #Name);                                                               \
    return list.remove(token);                                                                     \
  }
  // Each use adds a logged add_ and remove_ pair working on one of the lists below. Adding is
  // logged before its arguments are checked, so an entry shows the attempt, not that it succeeded.
  KELVA_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation)
  KELVA_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler,
              frame_navigation)
  KELVA_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, completed)
  KELVA_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window)
  KELVA_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, messages)
  KELVA_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, resources)
  KELVA_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler, close)
  KELVA_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, downloads)
  KELVA_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, permissions)
  KELVA_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, failed)
#undef KELVA_EVENT

  bool web_messages_enabled() const {
    // The cast is sound because the constructor creates settings_ as a Settings and nothing
    // replaces it.
    return static_cast<Settings*>(settings_.Get())->web_messages;
  }

  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation, frame_navigation;
  Handlers<ICoreWebView2NavigationCompletedEventHandler> completed;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resources;
  Handlers<ICoreWebView2WindowCloseRequestedEventHandler> close;
  Handlers<ICoreWebView2DownloadStartingEventHandler> downloads;
  Handlers<ICoreWebView2PermissionRequestedEventHandler> permissions;
  Handlers<ICoreWebView2ProcessFailedEventHandler> failed;
  std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters;
  std::vector<std::string> scripts;
  // Numbers main-page and frame navigations from one sequence, cancelled ones included. It is
  // raised before use, so the first navigation has id 1.
  UINT64 navigations = 0;

 private:
  ComPtr<ICoreWebView2Settings> settings_;
};

class Controller;
Controller* g_controller = nullptr;

class KeyArgs final : public Object<ICoreWebView2AcceleratorKeyPressedEventArgsStub,
                                    IID_ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  explicit KeyArgs(UINT key) : key_(key) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    return hand_out(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, kind);
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override { return hand_out(key_, key); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  BOOL handled = FALSE;

 private:
  UINT key_;
};

class Controller final : public Object<ICoreWebView2ControllerStub, IID_ICoreWebView2Controller> {
 public:
  Handlers<ICoreWebView2AcceleratorKeyPressedEventHandler> keys;
  Handlers<ICoreWebView2ZoomFactorChangedEventHandler> zoom_changed;
  double zoom = 1.0;

  // The runtime's own zoom (Ctrl+wheel): the factor changes, then the handlers hear of it.
  void zoom_by_runtime(double factor) {
    // Set before the event is raised, because handlers ask get_ZoomFactor for the new value.
    // Nothing is logged, so put_ZoomFactor entries in the log come from the host alone.
    zoom = factor;
    zoom_changed.raise(static_cast<ICoreWebView2Controller*>(this),
                       static_cast<IUnknown*>(nullptr));
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) override {
    return hand_out(zoom, factor);
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", factor);
    record(std::string("Controller.put_ZoomFactor(") + text + ")");
    // Raises the event only for a real change, so a handler that puts the current factor back does
    // not set off another round. At the start, putting 1.0 is logged but silent, while 1.25 is
    // logged and raised. The log rounds to two decimals but the comparison does not: 1.001 logs as
    // "1.00" and still raises.
    const bool changed = factor != zoom;
    zoom = factor;
    if (changed) {
      zoom_changed.raise(static_cast<ICoreWebView2Controller*>(this),
                         static_cast<IUnknown*>(nullptr));
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(
      ICoreWebView2ZoomFactorChangedEventHandler* handler, EventRegistrationToken* token) override {
    record("Controller.add_ZoomFactorChanged");
    return zoom_changed.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE
  add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                            EventRegistrationToken* token) override {
    record("Controller.add_AcceleratorKeyPressed");
    return keys.add(handler, token);
  }

  explicit Controller(HWND parent) : parent_(parent), view_(make<WebView>()) {
    // The newest controller and its view become the ones the test functions act on, replacing any
    // earlier pair.
    g_view = static_cast<WebView*>(view_.Get());
    g_controller = this;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    record("Controller.get_CoreWebView2");
    // A closed controller no longer gives out its view, though the attempt is logged.
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    return view_.CopyTo(view);
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    return hand_out(visible_, visible);
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    record("Controller.put_IsVisible(" + std::to_string(visible) + ")");
    visible_ = visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override { return hand_out(bounds_, bounds); }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    record("Controller.put_Bounds");
    bounds_ = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    record("Controller.MoveFocus(" + std::to_string(reason) + ")");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    return hand_out(parent_, parent);
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Logs whether the parent window still exists at this moment, so the log shows if the host
    // closed the controller before or after destroying its window.
    record(std::string("Controller.Close (window ") +
           (::IsWindow(parent_) ? "still there" : "gone") + ")");
    closed_ = true;
    // Cleared only if they still point at this controller's own objects; closing an old controller
    // must not disconnect a newer one. From then on the test functions find no view and raise
    // nothing.
    if (g_view == view_.Get()) g_view = nullptr;
    if (g_controller == this) g_controller = nullptr;
    return S_OK;
  }

 private:
  HWND parent_;
  ComPtr<ICoreWebView2> view_;
  BOOL visible_ = TRUE;
  RECT bounds_{};
  bool closed_ = false;
};

class Environment final
    : public Object<ICoreWebView2EnvironmentStub, IID_ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    record("Environment.CreateCoreWebView2Controller");
    // There are two ways to fail: controller_call is returned from this call and the handler is
    // not invoked, while controller_callback reaches the handler later.
    if (FAILED(behaviour().controller_call)) return behaviour().controller_call;
    // Set before the callback, so host_window() is known even when the callback is going to report
    // failure.
    g_host_window = parent;
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> keep(handler);
    later([keep, parent] {
      // Read when the step runs, so a change to behaviour() made after the call but before the
      // callback still counts.
      const HRESULT result = behaviour().controller_callback;
      if (FAILED(result)) {
        keep->Invoke(result, nullptr);
        return;
      }
      ++g_web_views;
      // The temporary's reference ends when Invoke returns. The handler has to add its own to keep
      // the controller.
      keep->Invoke(S_OK, make<Controller>(parent).Get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    record("Environment.CreateWebResourceResponse(" + std::to_string(status) + ")");
    // Detach passes the new object's single reference to the caller. Null reason or headers become
    // empty strings through utf8.
    if (!response) return E_POINTER;
    *response = make<ResponseObject>(content, status, utf8(reason), utf8(headers)).Detach();
    return S_OK;
  }
};

}  // namespace

std::string refused(REFIID id) {
  // A GUID in braces takes 38 characters plus the terminator, 39 in all, so it fits.
  wchar_t name[40];
  ::StringFromGUID2(id, name, 40);
  return "E_NOINTERFACE " + utf8(name);
}

// Logs and returns in one step, so a method can answer with "return not_implemented(…)" and still
// leave its name in the log.
HRESULT not_implemented(const char* method) {
  record(std::string("E_NOTIMPL ") + method);
  return E_NOTIMPL;
}

Behaviour& behaviour() {
  // One shared object, created on first use. Its fields are read at each call or callback, so
  // changing them affects what comes after, not what has already been answered.
  static Behaviour value;
  return value;
}

const std::vector<std::string>& calls() { return g_calls; }

std::optional<std::size_t> find_call(std::string_view prefix) {
  for (std::size_t i = 0; i < g_calls.size(); ++i) {
    // Compares the start of each entry and returns the first hit, so "Controller.put_ZoomFactor("
    // finds the call whatever its value. substr shortens itself for entries shorter than the
    // prefix, which then do not match. Comparing two returned indexes tells which call came first.
    if (std::string_view(g_calls[i]).substr(0, prefix.size()) == prefix) return i;
  }
  return std::nullopt;
}

void later(std::function<void()> step) {
  // The step is queued before its message is posted, so the window procedure finds it at the front
  // when the message arrives. Returning before the step has run is what makes callbacks arrive
  // after the call that asked for them.
  g_steps.push_back(std::move(step));
  ::PostMessageW(queue_window(), kRunStep, 0, 0);
}

void when_idle(std::function<void()> step) {
  later([step = std::move(step)]() mutable {
    // This step is already off the queue, so an empty queue means no other step waits. If A runs
    // first and queues B, this finds B, goes to the back behind it and looks again after B has
    // run.
    if (g_steps.empty()) {
      step();
    } else {
      when_idle(std::move(step));
    }
  });
}

const std::vector<std::string>& scripts() {
  // Gives callers something to refer to when there is no view, before the first controller exists
  // or after Close.
  static const std::vector<std::string> none;
  return g_view ? g_view->scripts : none;
}

HWND host_window() { return g_host_window; }
std::string document() { return g_document; }
int web_views() { return g_web_views; }
const std::vector<std::string>& replies() { return g_replies; }

bool post_from_page(const std::string& source, const std::string& text) {
  // True means at least one handler was called, and has returned, by the time this does. A closed
  // view, disabled web messages or no registered handler each give false.
  if (!g_view || !g_view->web_messages_enabled() || g_view->messages.empty()) return false;
  g_view->messages.raise(static_cast<ICoreWebView2*>(g_view),
                         make<MessageArgs>(source, text).Get());
  return true;
}

bool post_from_frame(const std::string&, const std::string&) {
  // A frame's messages go to the handlers of its ICoreWebView2Frame, which a host gets only
  // through ICoreWebView2_4's FrameCreated. The stand-in does not implement that event; a
  // host registering for it shows as "E_NOTIMPL ICoreWebView2_4::add_FrameCreated".
  return false;
}

std::optional<Response> request(const std::string& uri) {
  if (!g_view) return std::nullopt;
  const std::wstring wide = utf16(uri);
  bool wanted = false;
  for (const auto& [filter, context] : g_view->filters) {
    // One matching filter is enough. As with the real runtime, an address no filter covers does
    // not reach the handlers, even when some are registered.
    wanted = wanted || matches(filter, wide);
  }
  if (!wanted) return std::nullopt;
  auto args = make<ResourceArgs>(uri);
  g_view->resources.raise(static_cast<ICoreWebView2*>(g_view), args.Get());
  // Read straight after the handlers return, so a response has to be set during the event. Both an
  // address without a filter and a handler that sets nothing end as nullopt.
  return static_cast<ResourceArgs*>(args.Get())->response();
}

bool navigate(const std::string& uri, bool user_initiated) {
  if (!g_view) return false;
  // The handlers run before the document changes. If one cancels, get_Source keeps the old address
  // and no "runtime: document" entry is logged. NavigationCompleted is not raised from here; that
  // takes a separate call to complete_navigation.
  auto args = make<NavigationArgs>(uri, user_initiated, ++g_view->navigations);
  g_view->navigation.raise(static_cast<ICoreWebView2*>(g_view), args.Get());
  if (static_cast<NavigationArgs*>(args.Get())->cancel) return false;
  g_document = uri;
  record("runtime: document " + uri);
  return true;
}

void complete_navigation(bool success) {
  if (!g_view) return;
  record(std::string("runtime: navigation completed (") + (success ? "success" : "failure") + ")");
  // Reports the most recently issued navigation id, so call it before starting another navigation
  // if the ids are to agree.
  g_view->completed.raise(static_cast<ICoreWebView2*>(g_view),
                          make<CompletedArgs>(success, g_view->navigations).Get());
}

void fail_process(int kind) {
  if (!g_view) return;
  record("runtime: process failed (" + std::to_string(kind) + ")");
  g_view->failed.raise(
      static_cast<ICoreWebView2*>(g_view),
      make<ProcessFailedArgs>(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind)).Get());
}

bool navigate_frame(const std::string& uri) {
  if (!g_view) return false;
  // Asks the frame handlers rather than the main ones, and leaves g_document alone, since a
  // frame's address is not the page's. True means the navigation was not cancelled; with no
  // handlers it is allowed.
  auto args = make<NavigationArgs>(uri, false, ++g_view->navigations);
  g_view->frame_navigation.raise(static_cast<ICoreWebView2*>(g_view), args.Get());
  return !static_cast<NavigationArgs*>(args.Get())->cancel;
}

bool open_window(const std::string& uri) {
  if (!g_view) return false;
  auto args = make<NewWindowArgs>(uri);
  g_view->new_window.raise(static_cast<ICoreWebView2*>(g_view), args.Get());
  auto* state = static_cast<NewWindowArgs*>(args.Get());
  // True means the host took charge of the window. False covers both other outcomes: a popup of
  // the runtime's own, which is counted and logged, and a web view supplied by the host, which is
  // not.
  if (state->handled) return true;
  // Unhandled, the runtime opens a popup web view of its own (or fills the one given).
  if (!state->new_window) {
    ++g_web_views;
    record("runtime: popup " + uri);
  }
  return false;
}

std::shared_ptr<const Download> start_download(const std::string& uri,
                                               const std::string& default_path,
                                               std::function<void()> decided) {
  if (!g_view) return nullptr;
  record("runtime: download " + uri);
  auto args = make<DownloadArgs>(uri, default_path, std::move(decided));
  auto* state = static_cast<DownloadArgs*>(args.Get());
  g_view->downloads.raise(static_cast<ICoreWebView2*>(g_view), args.Get());
  // Has to come after raise, when it is known whether a handler took a deferral. Without one the
  // download is decided here, before this function returns; with one the returned state stays
  // undecided until Deferral::Complete.
  state->handlers_returned();
  return state->state;
}

COREWEBVIEW2_PERMISSION_STATE request_permission(const std::string& uri,
                                                 COREWEBVIEW2_PERMISSION_KIND kind) {
  auto args = make<PermissionArgs>(uri, kind);
  // Without a view no one is asked and the state stays DEFAULT, the same answer as when no handler
  // decides.
  if (g_view) g_view->permissions.raise(static_cast<ICoreWebView2*>(g_view), args.Get());
  return static_cast<PermissionArgs*>(args.Get())->state;
}

bool press_accelerator(UINT key) {
  if (!g_controller) return false;
  auto args = make<KeyArgs>(key);
  g_controller->keys.raise(static_cast<ICoreWebView2Controller*>(g_controller), args.Get());
  // True when a handler claimed the key. Anything nonzero counts, as is usual for a BOOL.
  return static_cast<KeyArgs*>(args.Get())->handled != FALSE;
}

void zoom_by_runtime(double factor) {
  if (g_controller) g_controller->zoom_by_runtime(factor);
}

// Zero stands for no open controller; a new one starts at 1.0.
double zoom_factor() { return g_controller ? g_controller->zoom : 0; }

void close_from_page() {
  if (!g_view) return;
  // Only tells the host that the page asked to close. The view stays in place until the host calls
  // Controller::Close.
  g_view->close.raise(static_cast<ICoreWebView2*>(g_view), static_cast<IUnknown*>(nullptr));
}

}  // namespace kelva::stand_in

// Called by the stand-in loader DLL in place of the runtime's.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE kelva_stand_in_create_environment(
    PCWSTR browser_folder, PCWSTR data_folder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  using namespace kelva::stand_in;
  // Logged before any check, so even a call that fails shows up. A null folder appears as an empty
  // place between the brackets.
  record("CreateCoreWebView2EnvironmentWithOptions(" + utf8(browser_folder) + ", " +
         utf8(data_folder) + ")");
  // Fails the call itself, and the handler hears nothing. A failing environment_callback instead
  // lets this return S_OK and reaches the handler later.
  if (FAILED(behaviour().environment_call)) return behaviour().environment_call;
  if (!handler) return E_POINTER;
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> keep(handler);
  later([keep] {
    const HRESULT result = behaviour().environment_callback;
    // On failure the handler gets a null environment. On success the new one lives until Invoke
    // returns unless the handler adds a reference.
    keep->Invoke(result, SUCCEEDED(result) ? make<Environment>().Get() : nullptr);
  });
  return S_OK;
}
