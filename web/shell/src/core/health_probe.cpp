#include "core/health_probe.h"

#include <cstddef>

#include "core/text.h"

namespace kelva {

namespace {
constexpr Millis kConnectTimeout{600};
constexpr Millis kReadTimeout{900};
// Only the status line matters; a peer that trickles bytes or never sends a line feed must
// not hold the probe (and with it the window) any longer than this.
constexpr std::size_t kMaxAnswer = 4096;
}  // namespace

bool backend_healthy(Os& os, std::uint16_t port) {
  std::unique_ptr<TcpStream> stream = os.tcp_connect("127.0.0.1", port, kConnectTimeout);
  if (!stream || !stream->send_all(kHealthRequest)) return false;

  std::string answer;
  const Millis deadline = os.monotonic_now() + kReadTimeout;
  while (answer.size() < kMaxAnswer && answer.find('\n') == std::string::npos) {
    const Millis left = deadline - os.monotonic_now();
    if (left <= Millis::zero()) break;
    char buffer[1024];
    const std::size_t room = std::min(sizeof buffer, kMaxAnswer - answer.size());
    const long n = stream->receive(buffer, room, left);
    if (n <= 0) break;  // closed, failed or timed out: keep what arrived
    answer.append(buffer, static_cast<std::size_t>(n));
  }

  std::string_view line = answer;
  if (std::size_t lf = line.find('\n'); lf != std::string_view::npos) line = line.substr(0, lf);
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (!is_valid_utf8(line)) return false;
  return line.find("200") != std::string_view::npos;
}

}  // namespace kelva
