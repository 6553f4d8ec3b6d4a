#include "core/server_txt.h"

#include "core/project_root.h"
#include "core/text.h"
#include "core/trust.h"

namespace kelva {
namespace {

std::optional<ServerAddress> look_in(Os& os, Log& log, const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / kServerTxt;
  if (os.is_regular_file(file) && !is_trusted(os, file)) {
    log.log_line("пропускаю server.txt, который могут изменить другие пользователи: " +
                 path_text(file));
    return std::nullopt;
  }
  const ServerTxt content = read_server_txt(os.read_file(file));
  switch (content.state) {
    case ServerTxtState::Unreadable:
      log.log_line("нет server.txt: " + path_text(file));
      return std::nullopt;
    case ServerTxtState::Empty:
      log.log_line("server.txt пуст: " + path_text(file));
      return std::nullopt;
    case ServerTxtState::Found:
      log.log_line("server.txt найден: " + path_text(file) + " → " +
                   mask_credentials(content.address));
      return ServerAddress{content.address, file};
  }
  return std::nullopt;
}

}  // namespace

ServerTxt read_server_txt(const std::optional<std::string>& bytes) {
  if (!bytes || !is_valid_utf8(*bytes)) return {ServerTxtState::Unreadable, {}};
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // A carriage return before the line feed is white space, so trimming removes it too.
    const std::string_view line = trim_unicode_space(rest.substr(0, end));
    if (!line.empty()) return {ServerTxtState::Found, std::string(line)};
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {ServerTxtState::Empty, {}};
}

std::optional<ServerAddress> find_server_address(Os& os, Log& log) {
  // The same directory may come up more than once; it is then looked at (and logged) again.
  if (auto exe = os.executable_path(); exe && exe->has_parent_path()) {
    if (auto found = look_in(os, log, exe->parent_path())) return found;
  }
  if (auto cwd = os.current_directory()) {
    if (auto found = look_in(os, log, *cwd)) return found;
  }
  // The project root is searched for only when the first two places hold no address.
  if (auto root = find_project_root(os, &log)) return look_in(os, log, *root);
  return std::nullopt;
}

}  // namespace kelva

namespace kelva {

std::string mask_credentials(std::string_view address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return std::string(address);
  // Special schemes take any number of slashes (or backslashes) before the authority.
  const std::size_t start = address.find_first_not_of("/\\", colon + 1);
  if (start == std::string_view::npos) return std::string(address);
  const std::size_t end = address.find_first_of("?#", start);
  const std::size_t at = address.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(address);
  return std::string(address.substr(0, start)) + "***" + std::string(address.substr(at));
}

std::optional<std::string> refuse_server_url(const std::string& scheme,
                                             const std::optional<std::string>& host) {
  if ((scheme == "http" || scheme == "https") && host && !host->empty()) return std::nullopt;
  return "не адрес веб-сервера (нужен http:// или https:// с именем сервера)";
}

}  // namespace kelva
