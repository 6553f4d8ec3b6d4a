// What becomes of a file a window's page hands over (an <a download> of a blob, a response
// to be saved): the app's own page may save it through the system's save dialog, any other
// page is refused. Both hosts ask this from their own download events and only obey.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelva {

enum class DownloadDecision { Save, Refuse };

// Save when the page showing in the window (`page_address`) is of one of `app_origins` and
// so is the file's address (a blob: address counts by the origin it was made under);
// refuse everything else, data: addresses included.
DownloadDecision decide_download(std::string_view address, std::string_view page_address,
                                 const std::vector<std::string>& app_origins);

// Carries out the decision: a refusal is logged once. True when the file may be saved.
bool obey_download(const std::string& address, const std::string& page_address,
                   const std::vector<std::string>& app_origins,
                   const std::function<void(const std::string&)>& log);

// The name the save dialog proposes for the page's suggestion: its last path part, with the
// characters no file system takes and control characters replaced by "_", without blanks or
// dots at either end; "файл" when nothing is left.
std::string download_file_name(std::string_view suggested);

// The save dialog's texts.
inline constexpr std::string_view kSaveDialogTitle = "Сохранить файл";
inline constexpr std::string_view kSaveDialogAccept = "Сохранить";
inline constexpr std::string_view kSaveDialogCancel = "Отмена";

}  // namespace kelva
