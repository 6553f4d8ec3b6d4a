// Whether the local backend answers.
#pragma once

#include <cstdint>
#include <string_view>

#include "os/os.h"

namespace kelva {

inline constexpr std::uint16_t kBackendPort = 8000;
inline constexpr std::string_view kHealthRequest =
    "GET /api/health HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// One probe of 127.0.0.1:port: yes when the first line of the answer to the health request
// contains "200". Bounded: 600 ms to connect, then at most 900 ms and 4 KiB of reading,
// which stops at the first line feed.
bool backend_healthy(Os& os, std::uint16_t port = kBackendPort);

}  // namespace kelva
