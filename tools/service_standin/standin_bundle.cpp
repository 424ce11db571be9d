#include "standin_bundle.h"

#include <zip.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/default_catalog.h"
#include "catalog/document.h"
#include "catalog/tables.h"
#include "standin_image.h"

namespace velmar::standin {
namespace {

/// An archive written into memory by the ZIP library.
class MemoryArchive {
 public:
  MemoryArchive() {
    zip_error_init(&error_);
    source_ = zip_source_buffer_create(nullptr, 0, 0, &error_);
    if (source_ == nullptr) fail("zip_source_buffer_create");
    zip_source_keep(source_);
    archive_ = zip_open_from_source(source_, ZIP_TRUNCATE, &error_);
    if (archive_ == nullptr) fail("zip_open_from_source");
  }
  ~MemoryArchive() {
    if (archive_ != nullptr) zip_discard(archive_);
    if (source_ != nullptr) zip_source_free(source_);
    zip_error_fini(&error_);
  }
  MemoryArchive(const MemoryArchive&) = delete;
  MemoryArchive& operator=(const MemoryArchive&) = delete;

  /// Adds `data` under `name`, deflated; `data` must live until `bytes()`.
  void add(const std::string& name, const std::string& data) {
    zip_source_t* member = zip_source_buffer(archive_, data.data(), data.size(), 0);
    if (member == nullptr) fail("zip_source_buffer");
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), member, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(member);
      fail("zip_file_add");
    }
    zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  }

  /// Closes the archive and returns its bytes.
  std::string bytes() {
    if (zip_close(archive_) != 0) fail("zip_close");
    archive_ = nullptr;
    zip_stat_t stat;
    if (zip_source_stat(source_, &stat) != 0 || zip_source_open(source_) != 0) fail("read back");
    std::string out(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t got = zip_source_read(source_, out.data(), out.size());
    zip_source_close(source_);
    if (got != static_cast<zip_int64_t>(out.size())) fail("read back");
    return out;
  }

 private:
  [[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("entry bundle: ") + what + " failed");
  }

  zip_error_t error_{};
  zip_source_t* source_ = nullptr;
  zip_t* archive_ = nullptr;
};

}  // namespace

std::string make_entry_bundle(long long version) {
  catalog::EntryCatalog document = catalog::build_default_entry_catalog(
      catalog::builtin_entry_tables(), catalog::fixed_tables());
  document["version"] = version;
  if (document["home"].is_array() && !document["home"].empty()) {
    Json& card = document["home"][0];
    card["image"] = std::string("managed/") + BUNDLE_IMAGE_NAME;
    card["subtitle"] = "入口更新 " + std::to_string(version) + " 已安装（服务替身）";
  }
  const std::string catalog_text = catalog::catalog_document_text(document);
  const std::string image = make_image(
      ImageOrder{.size = "480x360", .format = "png", .prompt = "入口更新", .reference = ""});
  MemoryArchive archive;
  archive.add("entry_catalog.json", catalog_text);
  archive.add(std::string("ui_assets/managed/") + BUNDLE_IMAGE_NAME, image);
  return archive.bytes();
}

}  // namespace velmar::standin
