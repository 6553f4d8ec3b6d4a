# The WebView2 host. The SDK (header and loader) comes from NuGet through tools/bootstrap
# into web/shell/.deps, pinned by cmake/webview2-sdk.csproj; it is never committed.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/webview2-sdk.csproj reference REGEX "Microsoft.Web.WebView2")
string(REGEX MATCH "Version=\"([^\"]+)\"" _ "${reference}")
set(KELVA_WEBVIEW2_SDK
  ${PROJECT_SOURCE_DIR}/.deps/nuget/microsoft.web.webview2/${CMAKE_MATCH_1}/build/native
  CACHE PATH "The WebView2 SDK's native folder (include/, x64/)")
if(NOT EXISTS ${KELVA_WEBVIEW2_SDK}/include/WebView2.h)
  message(FATAL_ERROR "No WebView2 SDK in ${KELVA_WEBVIEW2_SDK}: run tools/bootstrap")
endif()

# The SDK includes "EventToken.h", which mingw-w64 spells in lower case.
set(compat ${CMAKE_CURRENT_BINARY_DIR}/webview2-compat)
file(WRITE ${compat}/EventToken.h "#include <eventtoken.h>\n")

# The text side of the bridge, testable without a web view.
add_library(kelva_webview2_bridge STATIC webview2_bridge.cpp)
target_link_libraries(kelva_webview2_bridge PUBLIC kelva_bridge)
target_compile_options(kelva_webview2_bridge PRIVATE -Wall -Wextra)

add_library(kelva_host_webview2 STATIC host_webview2.cpp)
target_include_directories(kelva_host_webview2 SYSTEM PRIVATE ${compat} ${KELVA_WEBVIEW2_SDK}/include)
target_link_libraries(kelva_host_webview2
  PUBLIC kelva_client kelva_webview2_bridge kelva_os
  PRIVATE ole32 shell32 shlwapi user32)
target_compile_options(kelva_host_webview2 PRIVATE -Wall -Wextra)
if(KELVA_DEV_SERVER)
  target_compile_definitions(kelva_host_webview2 PRIVATE KELVA_DEV_SERVER)
endif()

# The loader ships beside kelva.exe (the host loads it from there at start).
configure_file(${KELVA_WEBVIEW2_SDK}/x64/WebView2Loader.dll ${PROJECT_BINARY_DIR}/WebView2Loader.dll
  COPYONLY)
