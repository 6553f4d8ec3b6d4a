// What the launch sequence, the supervisor and the token command share: the services they
// work through and the backend's settings. Portable; everything platform-specific goes
// through Os and Host. The units themselves: launch.h, mode_choice.h, supervisor.h,
// api_token.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "core/app_state.h"
#include "core/health_probe.h"
#include "core/log.h"
#include "core/restart_policy.h"
#include "host/host.h"
#include "host/origins.h"
#include "os/os.h"

namespace kelva {

// Fixed in the product; tests shorten the wait and move the port.
struct BackendSettings {
  std::uint16_t port = kBackendPort;
  // Only a development build serves the page from the development server, so only it asks
  // the backend to accept that origin.
  bool dev_server = kDevServerBuild;
  Millis readiness_budget{30000};
  Millis probe_pause{300};
  // How the backend the shell started is started again when it ends.
  RestartPolicy restart{};
  // How often the supervisor looks whether that backend has ended.
  Millis watch_pause{250};
};

// What the launch sequence, the supervisor and the command work with; lives for the whole
// process.
struct Shell {
  Os& os;
  Host& host;
  Log& log;
  AppState& state;
  BackendSettings backend{};
  // How long a ready supervisor waits at most for the main window's first page load. Showing
  // a window whose page is still loading stalls the main thread on the page's first frame,
  // so the window waits for the load; the bound keeps a page that never finishes from
  // keeping it hidden. A normal load takes a fraction of this even on a busy machine.
  Millis page_load_bound{2000};
  // Why this session's single instance could not be checked, logged after the start line;
  // empty when it was.
  std::string instance_unchecked;
  // The ends of the web view's processes lately (main thread only): a page is reloaded after
  // an end, not after the third within a minute.
  RateBound web_process_ends{kWebProcessFailures - 1, kWebProcessPeriod};
  // Runs the supervisor on its own thread, an ordinary background thread that is never
  // joined; tests take the work instead, to see whether it was started at all.
  std::function<void(std::function<void()>)> start_supervisor = [](std::function<void()> work) {
    std::thread(std::move(work)).detach();
  };
};

}  // namespace kelva
