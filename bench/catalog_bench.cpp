// Benchmark of the entry catalog: set-up (choice, application, signature), forced reload and
// the unchanged check, for the default catalog and a tenfold synthetic one, plus the one-time
// migration with its write-back. Prints wall times and, for the unchanged check, the disk
// calls it made. Then the workspace's card paints on both catalogs (run it under Xvfb):
// the table copies per paint when every read copies the tables, as the copying read did,
// against reads of the catalog's published snapshot, measured by the paint's heap
// allocations in units of one whole copy of the tables.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_checks.h"
#include "catalog/default_catalog.h"
#include "catalog/test_support.h"
#include "catalog/workspace_catalog.h"
#include "testing/temp_dir.h"
#include "tk/interp.h"
#include "tk/widget.h"
#include "visual_workspace/visual_workspace.h"

namespace {

/// The operator-new allocations of this process so far (the C++ side: the tables, the
/// workspace's strings and vectors; Tcl's own memory is not counted).
std::atomic<std::uint64_t> allocations{0};

}  // namespace

// The replaced allocation functions pair malloc with free throughout; GCC, seeing only the
// free, takes it for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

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
  velmar::bench::check(reloaded == 0,
                       std::string(label) + ": an unchanged catalog is never reloaded");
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

/// What the card paints of one way of reading cost, per paint.
struct PaintCost {
  double reads = 0;
  double allocations = 0;
  std::uint64_t most_allocations = 0;
  double micros = 0;
  /// The paints of one round.
  std::size_t paints = 0;
  /// Allocations per paint in whole copies of the tables, rounded down.
  double copies = 0;
};

/// The text items of `canvas`, in stacking order.
std::vector<std::string> texts_on(velmar::tk::Interp& interp, velmar::tk::Widget& canvas) {
  std::vector<std::string> texts;
  for (const std::string& item : interp.call({canvas.path(), "find", "all"}).as_strings())
    if (interp.call({canvas.path(), "type", item}).str() == "text")
      texts.push_back(interp.call({canvas.path(), "itemcget", item, "-text"}).str());
  return texts;
}

/// Paints every home card, every image-to-image card and every card of the first category,
/// plain and under the pointer, `rounds` times; `reads` counts the workspace's table reads.
PaintCost paint_cards(velmar::VisualWorkspace& workspace, const long& reads, int rounds,
                      std::uint64_t copy_allocations) {
  std::vector<std::function<void()>> paints;
  for (int i = 0; i < static_cast<int>(workspace.cards.size()); ++i)
    paints.push_back([&workspace, i] { workspace._paint_card(i); });
  for (int i = 0; i < static_cast<int>(workspace.img2img_home_page->cards.size()); ++i)
    for (const bool hover : {false, true})
      paints.push_back([&workspace, i, hover] { workspace._paint_img2img_card(i, hover); });
  for (const auto& card : workspace.playbook_page->playbook_cards)
    for (const bool hover : {false, true})
      paints.push_back([&workspace, made = card.get(), hover] {
        workspace._paint_playbook_card(*made->canvas, made->category_key, made->playbook_index,
                                       made->name, hover);
      });
  PaintCost cost;
  std::uint64_t total = 0;
  std::uint64_t whole_copies = 0;
  const long reads_before = reads;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds; ++round) {
    for (const auto& paint : paints) {
      const std::uint64_t before = allocations.load();
      paint();
      const std::uint64_t made = allocations.load() - before;
      total += made;
      cost.most_allocations = std::max(cost.most_allocations, made);
      whole_copies += made / copy_allocations;
    }
  }
  const double count = static_cast<double>(paints.size()) * rounds;
  cost.micros = seconds_since(start) * 1e6 / count;
  cost.reads = static_cast<double>(reads - reads_before) / count;
  cost.allocations = static_cast<double>(total) / count;
  cost.copies = static_cast<double>(whole_copies) / count;
  cost.paints = paints.size();
  return cost;
}

/// The card paints of the workspace on `document`, reading the tables by copy (the
/// way the copying read did) and by the published snapshot. Returns the copies per paint of
/// both ways.
std::pair<double, double> run_card_paints(const char* label, const EntryCatalog& document) {
  std::printf(
      "card paints, %s (no card pictures, so a paint is its table reads and canvas "
      "items):\n",
      label);
  CatalogFolders folders;
  CatalogFolders::put_document(folders.client_catalog(), document);
  WorkspaceCatalog catalog(folders.setup());
  const velmar::catalog::EntryTablesSnapshot published = catalog.tables();
  std::uint64_t before = allocations.load();
  const auto copy = std::make_shared<const velmar::catalog::EntryTables>(*published);
  const std::uint64_t copy_allocations = allocations.load() - before;
  std::printf("  one copy of the tables: %llu allocations\n",
              static_cast<unsigned long long>(copy_allocations));
  velmar::bench::check(copy_allocations > 0, "a copy of the tables allocates");

  velmar::tk::Interp interp;
  interp.call({"ttk::style", "theme", "use", "clam"});
  velmar::tk::Toplevel top(interp.root());
  top.geometry("1400x900+0+0");
  top.grid_columnconfigure(0, {{"-weight", 1}});
  velmar::EditorPage editor(top);
  velmar::TempDir pictures;
  bool home = true;
  bool other = false;
  bool copying = true;
  long reads = 0;
  velmar::WorkspaceHost host{
      .root = top, .editor = editor, .header_home_active = home, .header_other_active = other};
  host.catalog_view.asset_path = [&](std::string_view name) {
    return pictures.path() / std::string(name);
  };
  host.catalog_view.catalog_maps = [&]() -> const velmar::catalog::CatalogMaps* {
    return &catalog.maps();
  };
  host.catalog_view.entry_tables = [&]() -> velmar::catalog::EntryTablesSnapshot {
    ++reads;
    // The copying read: a whole copy of the tables at every read, as the tables' copy did.
    if (copying) return std::make_shared<const velmar::catalog::EntryTables>(*catalog.tables());
    return catalog.tables();
  };
  velmar::VisualWorkspace workspace(std::move(host), 0);
  workspace.finish();
  workspace.show_img2img_home();
  interp.update();
  workspace.select_img2img(0);
  interp.update();

  constexpr int kRounds = 20;
  const PaintCost copied = paint_cards(workspace, reads, kRounds, copy_allocations);
  copying = false;
  const PaintCost snapshot = paint_cards(workspace, reads, kRounds, copy_allocations);
  const auto line = [](const char* label, const PaintCost& cost) {
    std::printf("  %-36s %.2f reads, %.2f table copies, %.1f allocations (most %llu), %.1f us\n",
                label, cost.reads, cost.copies, cost.allocations,
                static_cast<unsigned long long>(cost.most_allocations), cost.micros);
  };
  std::printf(
      "  %zu paints a round (%zu home, %zu image-to-image, %zu category cards, plain and "
      "under the pointer), %d rounds\n",
      copied.paints, workspace.cards.size(), workspace.img2img_home_page->cards.size(),
      workspace.playbook_page->playbook_cards.size(), kRounds);
  line("before, every read copies:", copied);
  line("after, every read is the snapshot:", snapshot);

  velmar::bench::check(catalog.tables() == published, "the paints published no new snapshot");
  velmar::bench::check(snapshot.reads >= 1 && copied.reads == snapshot.reads,
                       "both ways read the tables as often");
  const std::string custom = document["categories"][5]["name"].get<std::string>();
  const std::vector<std::string> texts = texts_on(interp, *workspace.img2img_home_page->cards[5]);
  velmar::bench::check(!texts.empty() && texts.front() == custom,
                       "an image-to-image card shows its catalog title");
  velmar::bench::check(copied.copies >= 1, "the copying read is counted as a copy a paint");
  return {copied.copies, snapshot.copies};
}

}  // namespace

int run_benchmark() {
  const EntryCatalog document = default_document();
  run("default catalog", document);
  run("tenfold catalog", tenfold(document));
  const auto [default_before, default_after] = run_card_paints("default catalog", document);
  const auto [tenfold_before, tenfold_after] =
      run_card_paints("tenfold catalog", tenfold(document));
  const double before = std::max(default_before, tenfold_before);
  const double after = std::max(default_after, tenfold_after);
  std::printf(
      "goal: catalog reads are pointer copies: %s (%.2f table copies per card paint, %.2f "
      "before)\n",
      after == 0 ? "met" : "missed", after, before);
  return 0;
}

int main() {
  return velmar::bench::finish([] { return run_benchmark(); });
}
