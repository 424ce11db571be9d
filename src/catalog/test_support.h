#pragma once

// Test support of the catalog (tests and the benchmark only): a disk double that forwards to
// the real one, counts every call and fails on command, and a fixture of the three catalog
// places in a temporary folder.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "catalog/disk_posix.h"
#include "catalog/document.h"
#include "catalog/workspace_catalog.h"
#include "testing/temp_dir.h"

namespace velmar::catalog {

/// Forwards to the real disk and counts calls; `fail_replace` makes every replace throw
/// without touching the file, `fail_reads_of` makes reads of that one path throw.
class CountingDisk : public CatalogDisk {
 public:
  std::optional<FileStamp> stat(const std::filesystem::path& path) override {
    ++stats;
    return real_.stat(path);
  }
  std::string read(const std::filesystem::path& path) override {
    ++reads;
    if (!fail_reads_of.empty() && path == fail_reads_of) throw Error("读取失败（测试）");
    return real_.read(path);
  }
  void replace(const std::filesystem::path& path, std::string_view bytes) override {
    ++replaces;
    if (fail_replace) throw Error("写入失败（测试）：" + path.string());
    real_.replace(path, bytes);
  }
  void reset_counts() { stats = reads = replaces = 0; }

  std::atomic<int> stats{0};
  std::atomic<int> reads{0};
  std::atomic<int> replaces{0};
  std::atomic<bool> fail_replace{false};
  std::filesystem::path fail_reads_of;

 private:
  PosixCatalogDisk real_;
};

/// The three catalog places in one temporary folder: "bundle" (module folder), "client"
/// (program folder) and "local" (LOCALAPPDATA, so the entry cache is
/// local/VelmarAI/客户端入口缓存). Nothing else of the environment plays a part.
class CatalogFolders {
 public:
  CatalogFolders()
      : root_(std::filesystem::canonical(dir_.path())), disk_(std::make_shared<CountingDisk>()) {
    std::filesystem::create_directories(bundle());
    std::filesystem::create_directories(client());
  }

  std::filesystem::path bundle() const { return root_ / "bundle"; }
  std::filesystem::path client() const { return root_ / "client"; }
  std::filesystem::path entry_cache() const {
    return root_ / "local" / "VelmarAI" / "客户端入口缓存";
  }
  std::filesystem::path bundle_catalog() const { return bundle() / CATALOG_FILE_NAME; }
  std::filesystem::path client_catalog() const { return client() / CATALOG_FILE_NAME; }
  std::filesystem::path user_catalog() const { return entry_cache() / CATALOG_FILE_NAME; }

  /// Writes `bytes` at `path`, creating its folders.
  static void put(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    write_file_bytes(path, bytes);
  }
  /// Writes a document in the write-back form.
  static void put_document(const std::filesystem::path& path, const EntryCatalog& document) {
    put(path, catalog_document_text(document));
  }

  /// The set-up over these folders, with the counting disk.
  CatalogSetup setup() const {
    platform::UserEnvironment environment;
    environment.local_appdata = (root_ / "local").string();
    return CatalogSetup{.bundle_root = bundle(),
                        .client_root = client(),
                        .environment = environment,
                        .disk = disk_};
  }

  CountingDisk& disk() { return *disk_; }
  /// The temporary folder, links resolved.
  const std::filesystem::path& root() const { return root_; }

 private:
  TempDir dir_;
  std::filesystem::path root_;
  std::shared_ptr<CountingDisk> disk_;
};

}  // namespace velmar::catalog
