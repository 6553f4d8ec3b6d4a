// Test builds only: lets the end-to-end tests run scripts in the main window's page. The
// release build compiles the no-op below and carries no automation at all.
#pragma once

#include <webkit2/webkit2.h>

namespace kelva {

#ifdef KELVA_AUTOMATION
void automation_attach(WebKitWebView* view);
#else
inline void automation_attach(WebKitWebView*) {}
#endif

}  // namespace kelva
