// The stand-in WebView2Loader.dll, put beside the host's test executable: it hands the
// environment's creation to the stand-in web view inside that executable.
#include <windows.h>

#include "WebView2.h"

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  auto create = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(nullptr), "kelva_stand_in_create_environment")));
  if (!create) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  return create(browser_folder, data_folder, options, handler);
}
