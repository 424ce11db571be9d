/*
 * Turns the bytes of a ZIP archive into a list of named parts and such a list back into bytes,
 * wholly in memory through libzip. Reading opens an archive over the caller's buffer, checks the
 * entry count and unpacks the entries in order against one shared byte budget. Writing adds the
 * parts to a new in-memory archive, closes it so that libzip produces the data, and reads that
 * data back.
 */
#include "titles/xlsx_package.h"

#include <zip.h>

#include <memory>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "records/file_names.h"

namespace velmar::titles {

namespace {

// Discards rather than closes: an archive abandoned by an exception is freed without its pending
// entries being written.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Drops one reference, not necessarily the source itself, as libzip counts references;
// package_bytes relies on that.
struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

std::string zip_reason(zip_error_t* error) {
  const char* text = zip_error_strerror(error);
  return text != nullptr ? text : "unknown";
}

[[noreturn]] void unreadable(std::string_view label, const std::string& reason) {
  throw Error("无法读取表格模板：" + std::string(label) + "（" + reason + "）");
}

/// The bytes of entry `index`, checked against the remaining budget.
std::string read_entry(zip_t* archive, zip_uint64_t index, std::size_t& budget,
                       std::string_view label) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
    unreadable(label, zip_strerror(archive));
  }
  // The stated size is compared before the buffer is allocated. With 100 bytes of budget left, an
  // entry of 100 passes and leaves 0, while one of 101 is refused.
  if (stat.size > budget) unreadable(label, "内容过大");
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, index, 0));
  if (!file) unreadable(label, zip_strerror(archive));
  std::string data(static_cast<std::size_t>(stat.size), '\0');
  std::size_t got = 0;
  // zip_fread may deliver less than asked for, so reading goes on until the buffer is full. A
  // return of 0 ends the loop early, and the check after it rejects the short entry.
  while (got < data.size()) {
    const zip_int64_t n = zip_fread(file.get(), data.data() + got, data.size() - got);
    if (n < 0) unreadable(label, zip_file_strerror(file.get()));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != data.size()) unreadable(label, "内容不完整");
  budget -= data.size();
  return data;
}

}  // namespace

PackageParts read_package(std::string_view bytes, std::string_view label) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer in the caller's hands and libzip does not copy it, so `bytes` has to
  // stay valid until the archive is gone at the end of this function.
  Source source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
  if (!source) unreadable(label, zip_reason(&error));
  Archive archive(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) {
    // The reason is copied into a string first, because zip_error_fini may free the text it came
    // from.
    const std::string reason = zip_reason(&error);
    zip_error_fini(&error);
    unreadable(label, reason);
  }
  source.release();  // the archive owns it now
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0 || static_cast<std::size_t>(count) > PACKAGE_MAX_PARTS) {
    unreadable(label, "条目过多");
  }
  PackageParts parts;
  std::size_t budget = PACKAGE_MAX_BYTES;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* name = zip_get_name(archive.get(), i, ZIP_FL_ENC_GUESS);
    if (name == nullptr) unreadable(label, zip_strerror(archive.get()));
    parts.push_back({name, read_entry(archive.get(), i, budget, label)});
  }
  return parts;
}

PackageParts read_package_file(const std::filesystem::path& path) {
  std::string bytes;
  try {
    bytes = read_file_bytes(path);
  } catch (const Error& error) {
    unreadable(path_text(path.filename()), error.what());
  }
  return read_package(bytes, path_text(path.filename()));
}

std::string package_bytes(const PackageParts& parts) {
  zip_error_t error;
  zip_error_init(&error);
  Source target(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!target) throw Error("无法生成表格：" + zip_reason(&error));
  // The archive takes over one reference and gives it up when closed. This extra one keeps the
  // source, with the finished data in it, alive for reading back below.
  zip_source_keep(target.get());
  Archive archive(zip_open_from_source(target.get(), ZIP_TRUNCATE, &error));
  if (!archive) {
    zip_source_free(target.get());  // the reference taken by the failed open
    throw Error("无法生成表格：" + zip_reason(&error));
  }
  for (const PackagePart& part : parts) {
    // The part's bytes are referenced, not copied, and are only read during zip_close, so `parts`
    // must stay unchanged until then.
    zip_source_t* data = zip_source_buffer(archive.get(), part.data.data(), part.data.size(), 0);
    if (data == nullptr) throw Error("无法生成表格：" + std::string(zip_strerror(archive.get())));
    if (zip_file_add(archive.get(), part.name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
      // Only a successful zip_file_add takes the source over; after a failure it still has to be
      // freed here.
      zip_source_free(data);
      throw Error("无法生成表格：" + std::string(zip_strerror(archive.get())));
    }
  }
  if (zip_close(archive.get()) != 0) {
    throw Error("无法生成表格：" + std::string(zip_strerror(archive.get())));
  }
  // zip_close frees the archive only when it succeeds, so the pointer is given up after the check;
  // on failure the deleter still discards it.
  archive.release();  // closed: the archive is gone
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(target.get(), &stat) != 0 || zip_source_open(target.get()) != 0) {
    throw Error("无法生成表格：" + std::string(zip_error_strerror(zip_source_error(target.get()))));
  }
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  const zip_int64_t got = zip_source_read(target.get(), bytes.data(), bytes.size());
  zip_source_close(target.get());
  if (got < 0 || static_cast<std::size_t>(got) != bytes.size()) {
    throw Error("无法生成表格：读取生成的内容失败");
  }
  return bytes;
}

const PackagePart* find_part(const PackageParts& parts, std::string_view name) {
  for (const PackagePart& part : parts) {
    if (part.name == name) return &part;
  }
  return nullptr;
}

PackagePart* find_part(PackageParts& parts, std::string_view name) {
  for (PackagePart& part : parts) {
    if (part.name == name) return &part;
  }
  return nullptr;
}

}  // namespace velmar::titles
