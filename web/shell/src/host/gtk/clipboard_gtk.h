// What the clipboard holds as files, for a paste in the page: WebKitGTK hands the page
// neither a copied picture (a screenshot) nor the files copied in a file manager, so the page
// asks the host for them through the page command below.
#pragma once

#include <string>

namespace kelva {

// The page command's name and its result: a JSON list of {name, type, data} (data in
// base64): the picture on the clipboard as one PNG, or else each local regular file of the
// clipboard's list of copied files. An empty list when it holds neither, and for files past
// the size bound (the page's picker still takes those).
constexpr const char* kClipboardFilesCommand = "clipboard_files";
std::string clipboard_files_json();

}  // namespace kelva
