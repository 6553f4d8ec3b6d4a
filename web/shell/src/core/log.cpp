/*
 * Turns a message into a UTC-stamped line and writes it to standard error and to a log file.
 * log_line drives the rest: it takes the write lock, echoes, formats the line, and asks
 * log_file_path for the target, which the first call settles for the whole run. The echo comes
 * before the file, so a message still reaches standard error when no file could be chosen.
 */
#include "core/log.h"

#include <cstdio>

#include "core/trust.h"

namespace kelva {

namespace {
constexpr const char* kLogName = "kelva-client.log";
}

CivilDate civil_from_days(std::int64_t d) {
  // Years counted from March, so that the leap day ends a year.
  const std::int64_t z = d + 719468;
  // Works in 400-year eras of 146097 days. Day 0 gives z = 719468, era 4, doe 135080, yoe 369, doy
  // 306, mp 10, hence day 1, month 1 and year 1969 + 1 = 1970. Plain division would round the
  // wrong way for a negative z.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - 146097 * era;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const unsigned day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts from March as 0, so 10 and 11 are January and February, which belong to the next
  // calendar year.
  const unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + 400 * era + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

std::string format_log_line(std::int64_t unix_seconds, std::string_view message) {
  const std::int64_t s = unix_seconds < 0 ? 0 : unix_seconds;
  const std::int64_t t = s % 86400;
  const CivilDate date = civil_from_days(s / 86400);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04lld-%02u-%02u %02d:%02d:%02d ",
                static_cast<long long>(date.year), date.month, date.day, static_cast<int>(t / 3600),
                static_cast<int>(t % 3600 / 60), static_cast<int>(t % 60));
  std::string line = stamp;
  line += message;
  line += '\n';
  return line;
}

const std::filesystem::path& Log::log_file_path() {
  std::call_once(path_once_, [this] {
    if (auto exe = os_.executable_path(); exe && exe->has_parent_path()) {
      std::filesystem::path candidate = exe->parent_path() / kLogName;
      // Appending nothing tests whether the file can be opened here without adding a line.
      if (os_.append_file(candidate, "")) {
        path_ = candidate;
        return;
      }
    }
    // Not the shared temporary folder: another user could have put a file or a link there
    // under our name. The per-user folder counts only when no one else may change it.
    if (auto state = os_.state_directory(); state && is_trusted(os_, *state)) {
      path_ = *state / kLogName;
      private_ = true;
    }
  });
  return path_;
}

void Log::log_line(std::string_view message) {
  const std::lock_guard<std::mutex> lock(write_);
  std::string echo = "Kelva: ";
  echo += message;
  echo += '\n';
  os_.write_stderr(echo);
  const std::string line = format_log_line(os_.utc_seconds(), message);
  // Must come before private_ is read, since the choice sets it. The choice itself must not call
  // log_line: write_ is already held and is not recursive.
  const std::filesystem::path& path = log_file_path();
  if (path.empty()) return;
  if (private_) {
    os_.append_private_file(path, line);
  } else {
    os_.append_file(path, line);
  }
}

}  // namespace kelva
