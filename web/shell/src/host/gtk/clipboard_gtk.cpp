/*
 * Reads the files or the picture on the clipboard and returns them as a JSON array of name, type
 * and base64 data, "[]" when there is nothing to give. Copied files come first; a picture is
 * looked at only when the clipboard offers no URIs, even if none of those can be read. GTK's wait
 * calls run the main loop, so other events may be handled before this returns.
 */
#include "host/gtk/clipboard_gtk.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "host/bridge.h"

namespace kelva {
namespace {

// What one paste may bring through the bridge (it travels as base64 text).
constexpr gsize kMaxPasteBytes = 64 * 1024 * 1024;

struct PastedFile {
  std::string name;
  std::string type;
  std::string data;  // base64
};

std::string base64(const gchar* bytes, gsize size) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes), size);
  std::string out = text;
  g_free(text);
  return out;
}

void add_picture(GtkClipboard* clipboard, std::vector<PastedFile>& files) {
  GdkPixbuf* picture = gtk_clipboard_wait_for_image(clipboard);
  if (!picture) return;
  gchar* png = nullptr;
  gsize size = 0;
  if (gdk_pixbuf_save_to_buffer(picture, &png, &size, "png", nullptr, nullptr)) {
    // The limit counts raw bytes; base64 makes the text about a third longer.
    if (size <= kMaxPasteBytes) files.push_back({"image.png", "image/png", base64(png, size)});
    g_free(png);
  }
  g_object_unref(picture);
}

void add_copied_files(GtkClipboard* clipboard, std::vector<PastedFile>& files) {
  gchar** uris = gtk_clipboard_wait_for_uris(clipboard);
  if (!uris) return;
  gsize total = 0;
  for (gchar** uri = uris; *uri; ++uri) {
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);  // local files only
    if (!path) continue;
    gchar* contents = nullptr;
    gsize size = 0;
    // Only regular files are read, which leaves out folders and pipes. A file that would pass the
    // total is skipped, yet later ones may still fit: of 40, 30 and 20 MiB the first and third are
    // taken.
    if (g_file_test(path, G_FILE_TEST_IS_REGULAR) &&
        g_file_get_contents(path, &contents, &size, nullptr) && total + size <= kMaxPasteBytes) {
      total += size;
      gchar* name = g_filename_display_basename(path);
      gchar* content_type =
          g_content_type_guess(name, reinterpret_cast<const guchar*>(contents), size, nullptr);
      gchar* mime = g_content_type_get_mime_type(content_type);
      files.push_back({name, mime ? mime : "application/octet-stream", base64(contents, size)});
      g_free(mime);
      g_free(content_type);
      g_free(name);
    }
    // Also reached when the file was skipped; g_free accepts null.
    g_free(contents);
    g_free(path);
  }
  g_strfreev(uris);
}

}  // namespace

std::string clipboard_files_json() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  std::vector<PastedFile> files;
  if (gtk_clipboard_wait_is_uris_available(clipboard)) {
    add_copied_files(clipboard, files);
  } else if (gtk_clipboard_wait_is_image_available(clipboard)) {
    add_picture(clipboard, files);
  }
  std::string json = "[";
  for (const PastedFile& file : files) {
    if (json.size() > 1) json += ",";
    // The data needs no json_quote, as base64 has no quotes, backslashes or control characters.
    json += "{\"name\":" + json_quote(file.name) + ",\"type\":" + json_quote(file.type) +
            ",\"data\":\"" + file.data + "\"}";
  }
  return json + "]";
}

}  // namespace kelva
