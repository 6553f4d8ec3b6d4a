// The shell log "kelva-client.log": one UTC-stamped line per message, echoed to standard
// error. The only diagnostic channel of the shell; never fails toward its callers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "os/os.h"

namespace kelva {

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

// Day number since 1970-01-01 (not negative) to a proleptic Gregorian date.
CivilDate civil_from_days(std::int64_t days);

// "YYYY-MM-DD hh:mm:ss message\n" for a second count since 1970 UTC; counts before 1970
// read as 0.
std::string format_log_line(std::int64_t unix_seconds, std::string_view message);

class Log {
 public:
  explicit Log(Os& os) : os_(os) {}

  // Echoes "Kelva: message" to standard error, then appends the stamped line to the log
  // file, opening and closing it for this line alone. A line that cannot be written is lost.
  void log_line(std::string_view message);

  // Chosen once, by whichever thread logs first: beside the executable when a file can be
  // opened for appending there, else in the per-user state folder when no one else may
  // change it, where a file of another owner or a link is refused; else nowhere.
  const std::filesystem::path& log_file_path();

 private:
  Os& os_;
  std::once_flag path_once_;
  std::filesystem::path path_;
  bool private_ = false;  // in the per-user folder: opened the careful way
  // The process's own lines go out one at a time, so they stay whole even where appending
  // from two threads at once is not atomic.
  std::mutex write_;
};

}  // namespace kelva
