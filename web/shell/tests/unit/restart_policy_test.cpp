#include "core/restart_policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelva::test {
namespace {

using namespace std::chrono_literals;

// Each case: the moments at which the backend ended (a restart follows each one that gets a
// pause), and the pause each end gets, or none where the shell stops trying.
TEST(RestartBudget, BacksOffDoublingUpToTheCapAndStopsAtTheBound) {
  const RestartPolicy product{};
  const RestartPolicy capped{
      .first_delay = 1s, .max_delay = 5s, .max_restarts = 10, .period = 5min};
  const struct {
    const char* name;
    RestartPolicy policy;
    std::vector<Millis> ends;
    std::vector<std::optional<Millis>> pauses;
  } cases[] = {
      {"a first end waits a second", product, {0ms}, {1s}},
      {"ends in a row double the pause, the sixth within five minutes gives up",
       product,
       {0s, 2s, 5s, 10s, 20s, 40s},
       {1s, 2s, 4s, 8s, 16s, std::nullopt}},
      {"restarts older than the period no longer count",
       product,
       {0s, 2s, 5min + 1s},
       {1s, 2s, 2s}},
      {"a backend that ran for long starts the back-off afresh", product, {0s, 10min}, {1s, 1s}},
      {"the pause never passes the cap", capped, {0s, 2s, 5s, 10s, 20s}, {1s, 2s, 4s, 5s, 5s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RestartBudget budget(c.policy);
    std::vector<std::optional<Millis>> pauses;
    for (Millis end : c.ends) {
      const std::optional<Millis> pause = budget.next_delay(end);
      pauses.push_back(pause);
      if (pause) budget.note_restart(end + *pause);
    }
    EXPECT_EQ(pauses, c.pauses);
  }
}

TEST(RestartBudget, AGivenUpBackendIsGivenUpUntilTheOldRestartsAge) {
  RestartBudget budget(RestartPolicy{.max_restarts = 2, .period = 1min});
  budget.note_restart(0s);
  budget.note_restart(10s);
  EXPECT_EQ(budget.next_delay(20s), std::nullopt);
  EXPECT_EQ(budget.next_delay(60s + 5s), Millis(2s));  // the first one has aged out
  EXPECT_EQ(budget.next_delay(70s), Millis(1s));       // both have
}

// The web view's process: its page is reloaded after a failure, not after the third within
// a minute.
TEST(RateBound, AllowsTheLimitWithinThePeriod) {
  const struct {
    const char* name;
    std::vector<Millis> failures;
    std::vector<bool> reloaded;
  } cases[] = {
      {"two failures are reloaded", {0s, 10s}, {true, true}},
      {"the third within a minute is not", {0s, 10s, 59s}, {true, true, false}},
      {"a third a minute after the first is", {0s, 10s, 60s}, {true, true, true}},
      {"failures far apart always are", {0s, 2min, 4min, 6min}, {true, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RateBound bound(kWebProcessFailures - 1, kWebProcessPeriod);
    std::vector<bool> reloaded;
    for (Millis at : c.failures) {
      reloaded.push_back(bound.allows(at));
      bound.note(at);
    }
    EXPECT_EQ(reloaded, c.reloaded);
  }
}

}  // namespace
}  // namespace kelva::test
