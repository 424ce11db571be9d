// Benchmark of the entry catalog: set-up (choice, application, signature), forced reload and
// the unchanged check, for the default catalog and a tenfold synthetic one, plus the one-time
// migration with its write-back. Prints wall times and, for the unchanged check, the disk
// calls it made.

#include <chrono>
#include <cstdio>
#include <string>

#include "catalog/default_catalog.h"
#include "catalog/test_support.h"
#include "catalog/workspace_catalog.h"
#include "bench_checks.h"

namespace {

using velmar::Json;
using velmar::catalog::CatalogFolders;
using velmar::catalog::EntryCatalog;
using velmar::catalog::WorkspaceCatalog;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

EntryCatalog default_document() {
  return velmar::catalog::build_default_entry_catalog(velmar::catalog::builtin_entry_tables(),
                                                      velmar::catalog::fixed_tables());
}

/// Ten copies of every home entry and category under new ids and names.
EntryCatalog tenfold(const EntryCatalog& document) {
  EntryCatalog result = document;
  result["home"] = Json::array();
  result["categories"] = Json::array();
  for (int copy = 0; copy < 10; ++copy) {
    const std::string suffix = copy == 0 ? "" : "_" + std::to_string(copy);
    for (Json home : document["home"]) {
      home["id"] = home["id"].get<std::string>() + suffix;
      result["home"].push_back(std::move(home));
    }
    for (Json category : document["categories"]) {
      category["id"] = category["id"].get<std::string>() + suffix;
      category["name"] = category["name"].get<std::string>() + suffix;
      result["categories"].push_back(std::move(category));
    }
  }
  return result;
}

struct Counts {
  std::size_t categories = 0, playbooks = 0, styles = 0, bytes = 0;
};

Counts counts(const EntryCatalog& document) {
  Counts result;
  result.categories = document["categories"].size();
  for (const Json& category : document["categories"]) {
    result.playbooks += category["playbooks"].size();
    for (const Json& playbook : category["playbooks"]) result.styles += playbook["styles"].size();
  }
  result.bytes = velmar::catalog::catalog_document_text(document).size();
  return result;
}

void run(const char* label, const EntryCatalog& document) {
  const Counts size = counts(document);
  std::printf("%s: %zu categories, %zu playbooks, %zu styles, %zu bytes\n", label, size.categories,
              size.playbooks, size.styles, size.bytes);
  CatalogFolders folders;
  CatalogFolders::put_document(folders.client_catalog(), document);

  constexpr int kRounds = 20;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) WorkspaceCatalog catalog(folders.setup());
  std::printf("  set-up (choose, apply, signature)   %9.3f ms\n",
              seconds_since(start) * 1000 / kRounds);

  WorkspaceCatalog catalog(folders.setup());
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) catalog._reload_entry_catalog_if_changed(true);
  std::printf("  forced reload                       %9.3f ms\n",
              seconds_since(start) * 1000 / kRounds);

  constexpr int kChecks = 10000;
  folders.disk().reset_counts();
  start = std::chrono::steady_clock::now();
  int reloaded = 0;
  for (int i = 0; i < kChecks; ++i) reloaded += catalog._reload_entry_catalog_if_changed() ? 1 : 0;
  velmar::bench::check(reloaded == 0, std::string(label) + ": an unchanged catalog is never reloaded");
  const double per_check = seconds_since(start) * 1e6 / kChecks;
  std::printf(
      "  unchanged check                     %9.3f us  (%.1f stat, %.1f read per check, %d "
      "reloads)\n",
      per_check, folders.disk().stats.load() / double(kChecks),
      folders.disk().reads.load() / double(kChecks), reloaded);

  // The one-time migration: a per-user catalog without flags and a module folder's catalog.
  EntryCatalog old_document = document;
  old_document["version"] = 2;
  CatalogFolders::put_document(folders.bundle_catalog(), document);
  double migration = 0;
  for (int i = 0; i < kRounds; ++i) {
    CatalogFolders::put_document(folders.user_catalog(), old_document);
    start = std::chrono::steady_clock::now();
    WorkspaceCatalog migrated(folders.setup());
    migration += seconds_since(start);
  }
  std::printf("  set-up with migration and write-back %8.3f ms\n", migration * 1000 / kRounds);
}

}  // namespace

int run_benchmark() {
  const EntryCatalog document = default_document();
  run("default catalog", document);
  run("tenfold catalog", tenfold(document));
  return 0;
}

int main() { return velmar::bench::finish([] { return run_benchmark(); }); }
