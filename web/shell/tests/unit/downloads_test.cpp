// Which files a page may save: the file's address × the page showing × the app's origins →
// decision; what a refusal logs; the name the save dialog proposes.
#include "host/downloads.h"

#include <gtest/gtest.h>

namespace kelva::test {
namespace {

using enum DownloadDecision;

const std::vector<std::string> kLinux{"kelva://localhost"};
const std::vector<std::string> kWindows{"http://kelva.localhost", "https://kelva.localhost"};
const std::vector<std::string> kDev{"kelva://localhost", "http://localhost:5173"};

constexpr char kAppPage[] = "kelva://localhost/index.html";

struct Case {
  const char* address;
  const char* page;
  const std::vector<std::string>* origins;
  DownloadDecision decision;
};

const Case kCases[] = {
    // The app page's own files: a blob it made, a file it serves.
    {"blob:kelva://localhost/0b1c-42", kAppPage, &kLinux, Save},
    {"BLOB:kelva://localhost/0b1c-42", kAppPage, &kLinux, Save},
    {"kelva://localhost/assets/report.csv", kAppPage, &kLinux, Save},
    {"blob:http://kelva.localhost/0b1c-42", "http://kelva.localhost/index.html", &kWindows, Save},
    {"blob:https://kelva.localhost/0b1c", "https://kelva.localhost/index.html", &kWindows, Save},
    {"blob:http://localhost:5173/0b1c", "http://localhost:5173/", &kDev, Save},
    // A blob made under another origin, whatever page asks.
    {"blob:https://evil.example/0b1c", kAppPage, &kLinux, Refuse},
    {"blob:null/0b1c", kAppPage, &kLinux, Refuse},
    {"blob:kelva://localhost@evil/0b1c", kAppPage, &kLinux, Refuse},
    {"blob:http://localhost:5173/0b1c", kAppPage, &kLinux, Refuse},
    // A foreign page, with a file of its own or one that names the app.
    {"blob:https://server.example/0b1c", "https://server.example/", &kLinux, Refuse},
    {"blob:kelva://localhost/0b1c", "https://server.example/", &kLinux, Refuse},
    {"blob:http://kelva.localhost/0b1c", "http://kelva.localhost.evil/", &kWindows, Refuse},
    {"blob:http://kelva.localhost/0b1c", "", &kWindows, Refuse},
    // Files from elsewhere, and addresses with no origin.
    {"https://example.com/report.xlsx", kAppPage, &kLinux, Refuse},
    {"http://127.0.0.1:8000/api/export", kAppPage, &kLinux, Refuse},
    {"data:text/csv,a;b", kAppPage, &kLinux, Refuse},
    {"file:///etc/passwd", kAppPage, &kLinux, Refuse},
    {"blob:", kAppPage, &kLinux, Refuse},
    {"", kAppPage, &kLinux, Refuse},
};

TEST(Downloads, DecidesEachFile) {
  for (const Case& c : kCases) {
    EXPECT_EQ(decide_download(c.address, c.page, *c.origins), c.decision)
        << "\"" << c.address << "\" from page \"" << c.page << "\"";
  }
}

TEST(Downloads, LogsEachRefusalOnce) {
  std::vector<std::string> logged;
  const auto log = [&](const std::string& line) { logged.push_back(line); };
  EXPECT_TRUE(obey_download("blob:kelva://localhost/1", kAppPage, kLinux, log));
  EXPECT_FALSE(obey_download("blob:https://evil.example/2", kAppPage, kLinux, log));
  // A long address (a data: address carries the whole file) is cut, on a character boundary.
  const std::string long_address = "data:text/plain," + std::string(283, 'a') + "ёёёё";
  EXPECT_FALSE(obey_download(long_address, kAppPage, kLinux, log));
  const std::vector<std::string> expected{
      "скачивание отклонено: blob:https://evil.example/2",
      "скачивание отклонено: data:text/plain," + std::string(283, 'a') + "…",
  };
  EXPECT_EQ(logged, expected);
}

TEST(Downloads, ProposesASafeFileName) {
  const std::pair<const char*, const char*> rows[] = {
      {"выписка-2024-03-05.xlsx", "выписка-2024-03-05.xlsx"},
      {"Отчёт за март.csv", "Отчёт за март.csv"},
      {"../../.config/autostart/x.desktop", "x.desktop"},
      {"C:\\Users\\Public\\a.xlsx", "a.xlsx"},
      {"a:b*c?d\"e<f>g|h.csv", "a_b_c_d_e_f_g_h.csv"},
      {"line\nbreak\t.csv", "line_break_.csv"},
      {" .hidden. ", "hidden"},
      {"...", "файл"},
      {"", "файл"},
      {"dir/", "файл"},
  };
  for (const auto& [suggested, name] : rows) {
    EXPECT_EQ(download_file_name(suggested), name) << suggested;
  }
}

}  // namespace
}  // namespace kelva::test
