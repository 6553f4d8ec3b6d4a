// server.txt: the address of a remote Kelva server that turns the shell into its thin
// client. Looked for beside the executable, in the working directory and in the project
// root, in that order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/log.h"
#include "os/os.h"

namespace kelva {

inline constexpr const char* kServerTxt = "server.txt";

enum class ServerTxtState {
  Unreadable,  // missing, unreadable or not UTF-8
  Empty,       // no line holds anything but white space
  Found,
};

struct ServerTxt {
  ServerTxtState state;
  std::string address;  // when found: the first non-blank line, trimmed
};

// Judges a server.txt's bytes (nothing when the file could not be read). Lines end at line
// feeds; each is trimmed of Unicode white space. There is no comment syntax.
ServerTxt read_server_txt(const std::optional<std::string>& bytes);

struct ServerAddress {
  std::string address;
  std::filesystem::path file;
};

// The first trusted candidate file that holds an address; logs one line per candidate it
// looks at. A file others could change (or whose folders they could) is passed over.

std::optional<ServerAddress> find_server_address(Os& os, Log& log);

// The address for the log: whatever stands before an "@" of its authority (a user name and
// password) becomes "***".
std::string mask_credentials(std::string_view address);

// Why the shell will not show this parsed address, or nothing for a web server's: only http
// and https with a host are shown (a file: or smb: address would hand the user's network
// credentials to whoever serves it).
std::optional<std::string> refuse_server_url(const std::string& scheme,
                                             const std::optional<std::string>& host);

}  // namespace kelva
