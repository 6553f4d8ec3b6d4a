// When a backend that ended is started again, and when that stops; and how often a web
// process may fail before its page is no longer reloaded. Pure rules over a clock the caller
// reads, so they are tested with made-up times.
#pragma once

#include <chrono>
#include <deque>
#include <optional>

#include "os/os.h"

namespace kelva {

// At most `limit` events within any `period`.
class RateBound {
 public:
  RateBound(int limit, Millis period) : limit_(limit), period_(period) {}
  // The events noted within the period before `now`.
  int recent(Millis now);
  // Whether another event may happen at `now` without passing the limit.
  bool allows(Millis now) { return recent(now) < limit_; }
  void note(Millis at) { events_.push_back(at); }
  int limit() const { return limit_; }

 private:
  int limit_;
  Millis period_;
  std::deque<Millis> events_;
};

struct RestartPolicy {
  Millis first_delay{1000};  // doubled for each recent restart
  Millis max_delay{30000};
  int max_restarts = 5;  // within `period`; then the backend is left ended
  Millis period{std::chrono::minutes(5)};
};

// The restarts of the backend the shell started, for the whole run.
class RestartBudget {
 public:
  explicit RestartBudget(RestartPolicy policy = {})
      : policy_(policy), restarts_(policy.max_restarts, policy.period) {}
  // The pause before restarting a backend that ended at `now`: first_delay, doubled for each
  // restart within the period, at most max_delay. Nothing once max_restarts restarts
  // happened within the period: the shell stops trying.
  std::optional<Millis> next_delay(Millis now);
  void note_restart(Millis at) { restarts_.note(at); }
  const RestartPolicy& policy() const { return policy_; }

 private:
  RestartPolicy policy_;
  RateBound restarts_;
};

// A backend that ends during the start-up wait is started once more; when that one ends
// too, the wait is over.
inline constexpr int kStartsDuringWait = 2;

// The web view's process: its page is reloaded after a failure, until the third failure
// within a minute.
inline constexpr int kWebProcessFailures = 3;
inline constexpr Millis kWebProcessPeriod{std::chrono::minutes(1)};

}  // namespace kelva
