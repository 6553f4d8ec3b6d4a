// The app's origins, for every host and for the backend's list of development origins. A
// development build (KELVA_DEV_SERVER) loads the client from the development server instead.
#pragma once

#include <string_view>

namespace kelva {

// Linux: WebKitGTK serves only custom schemes; this one stands for both forms.
inline constexpr std::string_view kGtkAppOrigin = "kelva://localhost";
// Windows: the web view serves the client under a host name of its own, in both forms.
inline constexpr std::string_view kWebView2AppOrigin = "http://kelva.localhost";
inline constexpr std::string_view kWebView2AppOriginHttps = "https://kelva.localhost";

// The Vite development server. Only a development build, which loads the client from there,
// lists it among the backend's development origins.
inline constexpr std::string_view kDevServerOrigin = "http://localhost:5173";

#ifdef KELVA_DEV_SERVER
inline constexpr bool kDevServerBuild = true;
#else
inline constexpr bool kDevServerBuild = false;
#endif

}  // namespace kelva
