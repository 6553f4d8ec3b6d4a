#include "core/health_probe.h"

#include <gtest/gtest.h>

#include "support.h"

namespace kelva::test {
namespace {

using namespace std::chrono_literals;

// Sends the bytes one at a time, `pause` apart, for as long as the client listens.
LoopbackServer::Behaviour trickle(std::string bytes, Millis pause) {
  return [bytes, pause](Socket s, const std::atomic<bool>& stopping) {
    for (std::size_t i = 0; !stopping; ++i) {
      if (!send_bytes(s, bytes.substr(i % bytes.size(), 1))) return;
      std::this_thread::sleep_for(pause);
    }
  };
}

LoopbackServer::Behaviour silent() { return answer("", true); }

TEST(BackendHealthy, AnswersFromTheFirstLineOnly) {
  struct Case {
    const char* name;
    LoopbackServer::Behaviour behaviour;
    bool healthy;
  } cases[] = {
      {"200 and close", answer("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n{}"),
       true},
      {"200 without CR", answer("HTTP/1.0 200 OK\n\n"), true},
      {"200 then the connection stays open", answer("HTTP/1.1 200 OK\r\n", true), true},
      {"200 without any line feed", answer("HTTP/1.0 200 OK"), true},
      {"503", answer("HTTP/1.1 503 Service Unavailable\r\n\r\n"), false},
      {"200 only in a later line", answer("HTTP/1.0 404 Not Found\r\nX-Code: 200\r\n\r\n"), false},
      {"closes at once", answer(""), false},
      {"garbage bytes", answer(std::string("\x00\x01\x02garbage\n", 11)), false},
      {"first line not UTF-8", answer("HTTP/1.0 200 OK\xff\r\n\r\n"), false},
      {"silent", silent(), false},
      // Would never finish if reading lasted until a silent pause: a byte keeps coming.
      {"trickling status line", trickle("HTTP/1.0 200 OK\r\n", 300ms), false},
  };
  for (Case& c : cases) {
    LoopbackServer server(c.behaviour);
    const Millis start = system_os().monotonic_now();
    EXPECT_EQ(backend_healthy(system_os(), server.port()), c.healthy) << c.name;
    // Bounded: 900 ms of reading at most, whatever the peer does (slack for slow machines).
    EXPECT_LT(system_os().monotonic_now() - start, 3000ms) << c.name;
    if (std::string_view(c.name) == "200 and close") {
      EXPECT_EQ(server.first_request(), kHealthRequest);
      EXPECT_EQ(kHealthRequest.size(), 64u);
    }
  }
}

TEST(BackendHealthy, NothingListeningIsUnhealthy) {
  EXPECT_FALSE(backend_healthy(system_os(), unused_port()));
}

}  // namespace
}  // namespace kelva::test
