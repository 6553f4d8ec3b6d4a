# Windows build pieces that have no Debian package for mingw-w64: GoogleTest is built from
# Debian's googletest sources, so that find_package(GTest) in the test folders finds it.
if(KELVA_TESTS)
  include(FetchContent)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  FetchContent_Declare(GTest SOURCE_DIR /usr/src/googletest OVERRIDE_FIND_PACKAGE)
  FetchContent_MakeAvailable(GTest)
endif()

# Wide-character Win32 calls; std::min and std::max instead of the macros.
add_compile_definitions(UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00)

# Build-time tools run on the build machine, so a native sub-build makes them.
include(ExternalProject)
set(KELVA_NATIVE_TOOLS ${CMAKE_BINARY_DIR}/native-tools)
ExternalProject_Add(native_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/native-tools
  BINARY_DIR ${KELVA_NATIVE_TOOLS}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DKELVA_SHELL_SOURCES=${PROJECT_SOURCE_DIR}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${KELVA_NATIVE_TOOLS}/embed_client_tool ${KELVA_NATIVE_TOOLS}/uts46_tables_tool)
