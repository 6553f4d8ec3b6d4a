/*
 * Counts recent events in a sliding window and derives the restart pause from that count.
 */
#include "core/restart_policy.h"

#include <algorithm>

namespace kelva {

// Drops expired events from the front only, so times must be noted in ascending order.
int RateBound::recent(Millis now) {
  while (!events_.empty() && now - events_.front() >= period_) events_.pop_front();
  return static_cast<int>(events_.size());
}

std::optional<Millis> RestartBudget::next_delay(Millis now) {
  const int recent = restarts_.recent(now);
  if (recent >= policy_.max_restarts) return std::nullopt;
  Millis delay = policy_.first_delay;
  // By default 0 to 4 recent restarts give 1, 2, 4, 8 and 16 seconds; a fifth ends it.
  for (int i = 0; i < recent && delay < policy_.max_delay; ++i) delay *= 2;
  return std::min(delay, policy_.max_delay);
}

}  // namespace kelva
