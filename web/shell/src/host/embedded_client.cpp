/*
 * Looks up a client file by its exact path and inflates it on first use into a cache shared by all
 * callers, whose lock also covers the inflating.
 */
#include "host/embedded_client.h"

#include <zlib.h>

#include <map>
#include <memory>
#include <mutex>

namespace kelva {

std::optional<EmbeddedResponse> find_embedded(std::string_view path) {
  if (path == "/") path = "/index.html";
  std::span<const EmbeddedFile> files = embedded_files();
  const EmbeddedFile* file = nullptr;
  for (const EmbeddedFile& f : files) {
    if (f.path == path) file = &f;
  }
  if (!file) return std::nullopt;

  static std::mutex lock;
  static std::map<const EmbeddedFile*, std::unique_ptr<std::string>> inflated;
  std::lock_guard guard(lock);
  // Indexing adds an empty slot for a new file. A failed inflation erases it again, so the next
  // request makes a fresh attempt.
  std::unique_ptr<std::string>& body = inflated[file];
  if (!body) {
    auto text = std::make_unique<std::string>(file->size, '\0');
    // In: the room available; out: the bytes written, compared with the recorded size below.
    uLongf size = file->size;
    if (uncompress(reinterpret_cast<Bytef*>(text->data()), &size,
                   reinterpret_cast<const Bytef*>(file->deflated.data()),
                   file->deflated.size()) != Z_OK ||
        size != file->size) {
      inflated.erase(file);
      return std::nullopt;
    }
    body = std::move(text);
  }
  return EmbeddedResponse{file->mime, body.get()};
}

}  // namespace kelva
