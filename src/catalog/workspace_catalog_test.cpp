/*
 * Checks how a WorkspaceCatalog sets itself up, reloads, publishes snapshots and writes a migrated
 * catalog back, using real files in the folders that CatalogFolders hands out. A typical test puts
 * catalog files in place, constructs the catalog, then reads its tables, maps, chosen file and the
 * disk's counts of stats, reads and replaces. Construction already applies a catalog and may
 * rewrite it, so files and disk faults meant for the set-up are arranged first. Later tests add
 * reader threads, and the last one kills a forked writer.
 */
#include "catalog/workspace_catalog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "catalog/default_catalog.h"
#include "catalog/test_support.h"
#include "platform/program_dir.h"
#include "platform/scoped_env_for_test.h"

namespace velmar::catalog {
namespace fs = std::filesystem;
namespace {

EntryCatalog default_document() {
  return build_default_entry_catalog(builtin_entry_tables(), fixed_tables());
}

/// The module folder's catalog of these tests: the default one with renamed one-click
/// categories, so that a migration shows.
EntryCatalog template_document() {
  EntryCatalog document = default_document();
  for (Json& category : document["categories"]) {
    if (category["id"] == "detail_page") category["name"] = "详情模板";
    if (category["id"] == "smart_mockup") category["name"] = "套图模板";
  }
  return document;
}

/// An administrator's per-user catalog from before the migrations: a newer version, one key
/// this program does not know, the old one-click names and no flags.
EntryCatalog old_user_document() {
  EntryCatalog document = default_document();
  document["version"] = 2;
  document["editor_note"] = "手工编辑";
  // Index 5 is the custom_img2img category, as the title checks further down show. It is not a
  // one-click category, so this name must survive the migration.
  document["categories"][5]["name"] = "我的图生图";
  return document;
}

/// What the migrations make of old_user_document() with template_document().
EntryCatalog migrated_user_document() {
  EntryCatalog document = old_user_document();
  const EntryCatalog templates = template_document();
  for (std::size_t i = 0; i < document["categories"].size(); ++i) {
    Json& category = document["categories"][i];
    if (!is_one_click_category(category["id"].get<std::string>())) continue;
    // Takes the whole category from the template, not just its name. Pairing by index works
    // because both documents start from the same default.
    category = templates["categories"][i];
    // The second and third playbooks lose their prompts but keep their styles; the first, index 0,
    // stays as in the template.
    for (std::size_t p = 1; p <= 2; ++p) {
      for (Json& style : category["playbooks"][p]["styles"]) style["prompts"] = Json::array();
    }
  }
  // The flags are appended in this order because the write-back is compared byte for byte, and
  // that text must end with one_click_doc_full_v2.
  document["one_click_schema_v3"] = true;
  document["one_click_doc_full_v2"] = true;
  return document;
}

std::string title_of(const EntryTables& tables, std::string_view key) {
  for (const EntryRow& row : tables.IMG2IMG_METHODS) {
    if (row.key == key) return row.title;
  }
  // A missing row gives a visible placeholder, so the comparison fails with a readable value.
  return "<none>";
}

TEST(WorkspaceCatalogSetUp, ANormalRunUsesTheProgramFolderTwiceAndTheEnvironmentOfThatMoment) {
  CatalogFolders folders;
  platform::set_program_dir_for_testing(folders.client());
  // Must be in place before process_catalog_setup, which captures the environment at the call; the
  // per-user entry cache is derived from this value.
  const platform::ScopedEnv local("LOCALAPPDATA", (folders.root() / "local").string());
  const CatalogSetup setup = process_catalog_setup();
  platform::set_program_dir_for_testing(std::nullopt);
  EXPECT_EQ(setup.bundle_root, folders.client());
  EXPECT_EQ(setup.client_root, folders.client());
  const WorkspaceCatalog catalog(setup);
  EXPECT_EQ(catalog.places().PERSISTENT_ENTRY_ROOT, folders.entry_cache());
  EXPECT_EQ(catalog.places().EXTERNAL_CATALOG_FILE, catalog.places().bundle_catalog_file());
}

TEST(WorkspaceCatalogSetUp, WithoutAnyCatalogTheBuiltInTablesStayAndNothingIsCreated) {
  CatalogFolders folders;
  const WorkspaceCatalog catalog(folders.setup());
  // With no candidate on disk the choice falls back to the module folder's path, even though that
  // file does not exist.
  EXPECT_EQ(catalog.CATALOG_FILE(), folders.bundle_catalog());
  EXPECT_EQ(*catalog.tables(), builtin_entry_tables());
  EXPECT_EQ(catalog.maps().CATALOG_HOME_IMAGES.size(), 0u);
  EXPECT_EQ(catalog.maps().CATALOG_STYLE_DEFINITIONS.size(), 0u);
  EXPECT_FALSE(fs::exists(folders.root() / "local")) << "no per-user folder is made";
  EXPECT_EQ(folders.disk().replaces, 0);
  ASSERT_TRUE(catalog._CATALOG_RUNTIME_SIGNATURE().has_value());
}

TEST(WorkspaceCatalogSetUp, TheModuleFoldersCatalogInForceIsAppliedWithoutMigration) {
  CatalogFolders folders;
  // Old names and missing flags would call for a migration in the per-user file. Here the file in
  // force is the module folder's own catalog, so there is no separate template to migrate from.
  const std::string bytes = json_dump(old_user_document(), JsonFormat{});
  CatalogFolders::put(folders.bundle_catalog(), bytes);
  const WorkspaceCatalog catalog(folders.setup());
  EXPECT_EQ(catalog.CATALOG_FILE(), folders.bundle_catalog());
  EXPECT_EQ(folders.disk().replaces, 0);
  EXPECT_EQ(read_file_bytes(folders.bundle_catalog()), bytes);
  EXPECT_EQ(title_of(*catalog.tables(), "custom_img2img"), "我的图生图");
  EXPECT_EQ(catalog.maps().CATALOG_CATEGORY_IMAGES.get("pattern_remix"),
            "img2img_thumbs/pattern_remix.png");
}

TEST(WorkspaceCatalogSetUp, AnOldPerUserCatalogIsMigratedAndWrittenBackOnceWithExactBytes) {
  CatalogFolders folders;
  CatalogFolders::put_document(folders.bundle_catalog(), template_document());
  // Written compactly, with a byte-order mark: the write-back has its own form.
  CatalogFolders::put(folders.user_catalog(), "\xEF\xBB\xBF" + old_user_document().dump());

  WorkspaceCatalog catalog(folders.setup());
  EXPECT_EQ(catalog.CATALOG_FILE(), folders.user_catalog());
  EXPECT_EQ(folders.disk().replaces, 1);
  const std::string written = read_file_bytes(folders.user_catalog());
  EXPECT_EQ(written, catalog_document_text(migrated_user_document()));
  // The start and end pin the form itself: two-space indent, version first, the flag last and no
  // newline after the closing brace.
  EXPECT_TRUE(written.starts_with("{\n  \"version\": 2,\n  \"home\": [\n"));
  EXPECT_TRUE(written.ends_with("\"one_click_doc_full_v2\": true\n}"));
  EXPECT_EQ(title_of(*catalog.tables(), "detail_page"), "详情模板");
  EXPECT_EQ(title_of(*catalog.tables(), "custom_img2img"), "我的图生图");
  EXPECT_EQ(std::distance(fs::directory_iterator(folders.entry_cache()), fs::directory_iterator()),
            1)
      << "no temporary file stays behind";

  // The signature was taken after the rewrite: nothing looks changed.
  EXPECT_FALSE(catalog._reload_entry_catalog_if_changed());

  folders.disk().reset_counts();
  const WorkspaceCatalog again(folders.setup());
  EXPECT_EQ(folders.disk().replaces, 0) << "the flag is in the file now";
  EXPECT_EQ(read_file_bytes(folders.user_catalog()), written);
}

TEST(WorkspaceCatalogSetUp, AFailedWriteBackStillShowsTheMigratedTablesAndTriesAgainNextTime) {
  CatalogFolders folders;
  CatalogFolders::put_document(folders.bundle_catalog(), template_document());
  const std::string old_bytes = old_user_document().dump();
  CatalogFolders::put(folders.user_catalog(), old_bytes);
  folders.disk().fail_replace = true;

  const WorkspaceCatalog catalog(folders.setup());
  // The disk counts the attempt even though the replace fails, which is how a failed write differs
  // here from no write at all.
  EXPECT_EQ(folders.disk().replaces, 1);
  EXPECT_EQ(read_file_bytes(folders.user_catalog()), old_bytes);
  EXPECT_EQ(title_of(*catalog.tables(), "detail_page"), "详情模板");

  // The file still lacks its flags, so a second set-up finds the same old document; the count goes
  // from 1 to 2 because it was not reset.
  const WorkspaceCatalog next(folders.setup());
  EXPECT_EQ(folders.disk().replaces, 2) << "the next start migrates and writes again";
}

TEST(WorkspaceCatalogSetUp, AnUnreadableTemplateMigratesNothingButTheCatalogIsApplied) {
  CatalogFolders folders;
  CatalogFolders::put_document(folders.bundle_catalog(), template_document());
  CatalogFolders::put_document(folders.user_catalog(), old_user_document());
  folders.disk().fail_reads_of = folders.bundle_catalog();
  const WorkspaceCatalog catalog(folders.setup());
  EXPECT_EQ(folders.disk().replaces, 0);
  // The default name, where a completed migration would show 详情模板.
  EXPECT_EQ(title_of(*catalog.tables(), "detail_page"), "AI一键生成详情图");
  EXPECT_EQ(title_of(*catalog.tables(), "custom_img2img"), "我的图生图");
}

TEST(WorkspaceCatalogReload, AnUnchangedCheckCostsThreeStatsAndReadsNothing) {
  CatalogFolders folders;
  CatalogFolders::put_document(folders.client_catalog(), default_document());
  WorkspaceCatalog catalog(folders.setup());
  folders.disk().reset_counts();
  EXPECT_FALSE(catalog._reload_entry_catalog_if_changed());
  EXPECT_FALSE(catalog._reload_entry_catalog_if_changed(false));
  // Two checks at three candidates each: 2 × 3 = 6.
  EXPECT_EQ(folders.disk().stats, 6);
  EXPECT_EQ(folders.disk().reads, 0);
  EXPECT_EQ(catalog.CATALOG_FILE(), folders.client_catalog());
}

TEST(WorkspaceCatalogReload, ForceRefillsTheSameMapObjects) {
  CatalogFolders folders;
  CatalogFolders::put_document(folders.client_catalog(), default_document());
  WorkspaceCatalog catalog(folders.setup());
  const CatalogMaps& maps = catalog.maps();
  const auto* home_images = &maps.CATALOG_HOME_IMAGES;
  const auto* definitions = &maps.CATALOG_STYLE_DEFINITIONS;
  // A copy taken before the reload; comparing the live map with itself afterwards would prove
  // nothing.
  const OrderedMap<PlaybookKey, std::vector<StyleDefinition>> before = definitions->snapshot();
  ASSERT_EQ(before.size(), 97u);

  EXPECT_TRUE(catalog._reload_entry_catalog_if_changed(true));
  EXPECT_EQ(&catalog.maps().CATALOG_HOME_IMAGES, home_images);
  EXPECT_EQ(&catalog.maps().CATALOG_STYLE_DEFINITIONS, definitions);
  EXPECT_EQ(definitions->snapshot(), before) << "emptied and refilled in place";

  // A holder of the map sees what a reload puts in.
  EntryCatalog changed = default_document();
  changed["home"][0]["image"] = "entry_cards/新.png";
  CatalogFolders::put_document(folders.client_catalog(), changed);
  EXPECT_TRUE(catalog._reload_entry_catalog_if_changed(true));
  EXPECT_EQ(home_images->get("collect"), "entry_cards/新.png");
}

TEST(WorkspaceCatalogReload, AnyCandidateCreatedChangedOrDeletedIsNoticedAndChosenAgain) {
  CatalogFolders folders;
  CatalogFolders::put_document(folders.client_catalog(), default_document());
  WorkspaceCatalog catalog(folders.setup());
  EXPECT_EQ(catalog._asset_roots()[0], folders.client() / "ui_assets");

  // A newer per-user catalog (an entry-bundle update) takes over, images included.
  EntryCatalog newer = default_document();
  newer["version"] = 9;
  newer["home"] = Json::array({{{"id", "collect"}, {"name", "新采集"}}});
  CatalogFolders::put_document(folders.user_catalog(), newer);
  CatalogFolders::put(folders.entry_cache() / "ui_assets" / "entry_cards" / "collect.png", "png");
  CatalogFolders::put(folders.client() / "ui_assets" / "entry_cards" / "collect.png", "png");
  EXPECT_TRUE(catalog._reload_entry_catalog_if_changed());
  EXPECT_EQ(catalog.CATALOG_FILE(), folders.user_catalog());
  EXPECT_EQ(catalog._asset_path("entry_cards/collect.png"),
            folders.entry_cache() / "ui_assets" / "entry_cards" / "collect.png");
  EXPECT_EQ(catalog.tables()->METHODS.size(), 1u);
  EXPECT_FALSE(catalog._reload_entry_catalog_if_changed());

  // A candidate that is not in force still counts.
  CatalogFolders::put(folders.bundle_catalog(), R"({"version": 0})");
  // Version 0 loses to the per-user catalog's 9, yet the new file changes the signature, so a
  // reload runs and the choice comes out the same.
  EXPECT_TRUE(catalog._reload_entry_catalog_if_changed());
  EXPECT_EQ(catalog.CATALOG_FILE(), folders.user_catalog());

  // Back to the program folder's catalog: a catalog without home entries keeps the home rows
  // the previous one left, but their images are gone with the emptied map.
  fs::remove(folders.user_catalog());
  EntryCatalog without_home = default_document();
  without_home.erase("home");
  CatalogFolders::put_document(folders.client_catalog(), without_home);
  EXPECT_TRUE(catalog._reload_entry_catalog_if_changed());
  EXPECT_EQ(catalog.CATALOG_FILE(), folders.client_catalog());
  EXPECT_EQ(catalog.tables()->METHODS.size(), 1u);
  EXPECT_EQ(catalog.maps().CATALOG_HOME_IMAGES.size(), 0u);
  // The per-user copy of the image is still on disk, since only its catalog was removed; the
  // program folder wins because its catalog is in force again.
  EXPECT_EQ(catalog._asset_path("entry_cards/collect.png"),
            folders.client() / "ui_assets" / "entry_cards" / "collect.png");
}

TEST(WorkspaceCatalogReload, AReloadThatRewroteTheFileKeepsTheSignatureFromBefore) {
  CatalogFolders folders;
  CatalogFolders::put_document(folders.bundle_catalog(), template_document());
  WorkspaceCatalog catalog(folders.setup());
  // Placed after the set-up, so the migration runs inside a reload. There the signature is taken
  // before the application, unlike at set-up, and so describes the file before its rewrite.
  CatalogFolders::put(folders.user_catalog(), old_user_document().dump());
  EXPECT_TRUE(catalog._reload_entry_catalog_if_changed());
  EXPECT_EQ(folders.disk().replaces, 1);
  EXPECT_TRUE(catalog._reload_entry_catalog_if_changed()) << "the rewrite counts as a change";
  EXPECT_EQ(folders.disk().replaces, 1) << "the rewritten file needs no migration";
  EXPECT_FALSE(catalog._reload_entry_catalog_if_changed());
}

TEST(WorkspaceCatalogReload, ReadersOnOtherThreadsDuringReloadsSeeWholeValues) {
  CatalogFolders folders;
  CatalogFolders::put_document(folders.client_catalog(), default_document());
  WorkspaceCatalog catalog(folders.setup());
  std::atomic<bool> done{false};
  std::atomic<long> seen{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!done) {
        const auto styles =
            catalog.maps().CATALOG_STYLE_DEFINITIONS.get({"pattern_remix", "铁艺画裂变"});
        // No value is a valid answer: the lookup can fall between the emptying and the refilling.
        // A value that is there must be complete, with its six styles.
        if (styles) {
          EXPECT_EQ(styles->size(), 6u);
          ++seen;
        }
        EXPECT_GE(catalog.tables()->IMG2IMG_METHODS.size(), 16u);
        (void)catalog._asset_path("entry_cards/collect.png");
      }
    });
  }
  for (int i = 0; i < 30; ++i) catalog._reload_entry_catalog_if_changed(true);
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_GT(seen.load(), 0);
}

TEST(WorkspaceCatalogSnapshot, AReadWithoutAChangeIsTheSameSnapshotAndAChangePublishesANewOne) {
  CatalogFolders folders;
  CatalogFolders::put_document(folders.client_catalog(), default_document());
  WorkspaceCatalog catalog(folders.setup());
  const EntryTablesSnapshot first = catalog.tables();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(catalog.tables(), first) << "a second read is the same pointer, no copy";

  EntryCatalog renamed = default_document();
  renamed["categories"][5]["name"] = "改名的图生图";
  EntryCatalog new_image = default_document();
  new_image["home"][0]["image"] = "entry_cards/新.png";
  // One row per reload, run in order on the same catalog, so what a row expects depends on the
  // file and tables the rows before it left.
  struct Step {
    const char* what;
    std::optional<EntryCatalog> written;  // none: the file stays as it is
    bool force;
    bool new_snapshot;
    const char* custom_title;
  };
  const Step steps[] = {
      {"an unchanged check", std::nullopt, false, false, "自定义图生图"},
      {"a forced reload of the same file", std::nullopt, true, false, "自定义图生图"},
      {"a change of the maps alone", new_image, false, false, "自定义图生图"},
      {"a renamed category", renamed, false, true, "改名的图生图"},
      {"the same renamed file again, forced", std::nullopt, true, false, "改名的图生图"},
      {"back to the default", default_document(), false, true, "自定义图生图"},
  };
  EntryTablesSnapshot before = first;
  const EntryTables first_value = *first;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.written) {
      // A new size, so that the signature shows the rewrite whatever the clock's grain.
      EntryCatalog written = *step.written;
      // The step's index comes from pointer distance, so the loop must bind by reference; the
      // third step, index 2, gets three spaces. The tables do not use this key, so it cannot cause
      // a new snapshot.
      written["padding"] = std::string(static_cast<std::size_t>(&step - steps) + 1, ' ');
      CatalogFolders::put_document(folders.client_catalog(), written);
    }
    catalog._reload_entry_catalog_if_changed(step.force);
    const EntryTablesSnapshot after = catalog.tables();
    EXPECT_EQ(after != before, step.new_snapshot);
    EXPECT_EQ(title_of(*after, "custom_img2img"), step.custom_title);
    EXPECT_EQ(catalog.tables(), after) << "reads after the step share its snapshot";
    // The padding went into a local copy, so step.written still equals new_image at that step; a
    // step without a document compares unequal.
    if (step.written == new_image) {
      EXPECT_EQ(catalog.maps().CATALOG_HOME_IMAGES.get("collect"), "entry_cards/新.png");
    }
    before = after;
  }
  EXPECT_NE(catalog.maps().CATALOG_HOME_IMAGES.get("collect"),
            std::optional<std::string>("entry_cards/新.png"))
      << "the maps followed the last file";
  EXPECT_EQ(*first, first_value) << "a snapshot a reader holds never changes";
  EXPECT_EQ(*catalog.tables(), first_value);
  // Since first is still held, its memory cannot be reused, so a differing pointer really means
  // another snapshot object.
  EXPECT_NE(catalog.tables(), first) << "equal tables, but published anew after a change";

  catalog._apply_entry_catalog();
  EXPECT_EQ(catalog.tables(), before) << "an application onto equal tables keeps the snapshot";
}

TEST(WorkspaceCatalogSnapshot, ConcurrentReadersHoldWholeSnapshotsWhileReloadsSwapThem) {
  CatalogFolders folders;
  EntryCatalog renamed = default_document();
  renamed["categories"][5]["name"] = "改名的图生图";
  renamed["padding"] = "  ";
  const EntryCatalog documents[] = {default_document(), renamed};
  CatalogFolders::put_document(folders.client_catalog(), documents[0]);
  WorkspaceCatalog catalog(folders.setup());
  constexpr int kReaders = 3;
  std::atomic<int> finished{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&] {
      // Each reader runs until it has held both states, so the swap surely happened under it.
      bool seen_default = false;
      bool seen_renamed = false;
      while (!(seen_default && seen_renamed)) {
        // Holding the pointer for the whole pass keeps this state alive even if a reload replaces
        // it meanwhile.
        const EntryTablesSnapshot held = catalog.tables();
        const std::string title = title_of(*held, "custom_img2img");
        seen_default = seen_default || title == "自定义图生图";
        seen_renamed = seen_renamed || title == "改名的图生图";
        const bool whole = (title == "自定义图生图" || title == "改名的图生图") &&
                           held->IMG2IMG_METHODS.size() == 16u;
        EXPECT_TRUE(whole) << title;
        EXPECT_EQ(title_of(*held, "custom_img2img"), title) << "a held snapshot never changes";
        // Leaves after the first bad state, so finished still rises and the writing loop below can
        // end.
        if (!whole) break;
      }
      ++finished;
    });
  }
  // Round 1 writes the renamed document, round 2 the default, and so on until the readers are
  // done. Writing and reloading share this thread, so a reload does not read a file that is still
  // being put in place.
  for (int round = 1; finished.load() < kReaders; ++round) {
    CatalogFolders::put_document(folders.client_catalog(), documents[round % 2]);
    catalog._reload_entry_catalog_if_changed(true);
  }
  for (std::thread& reader : readers) reader.join();
}

TEST(WorkspaceCatalogWriteBack, AWriterKilledMidWayLeavesTheOldOrTheNewFile) {
  CatalogFolders folders;
  CatalogFolders::put_document(folders.bundle_catalog(), template_document());
  EntryCatalog old_document = old_user_document();
  // Eight nested copies of the default document make the file much larger, and a longer write
  // gives the kill more chances to land inside it.
  for (int i = 0; i < 8; ++i) old_document["padding_" + std::to_string(i)] = default_document();
  const std::string old_bytes = catalog_document_text(old_document);
  CatalogFolders::put(folders.user_catalog(), old_bytes);
  { const WorkspaceCatalog once(folders.setup()); }
  const std::string new_bytes = read_file_bytes(folders.user_catalog());
  // Without a real difference the check in the loop could not tell a finished write from none.
  ASSERT_NE(new_bytes, old_bytes);
  CatalogFolders::put(folders.user_catalog(), old_bytes);

  std::mt19937 random(2024);
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must not return into the test framework: it loops until killed or leaves through
    // _exit, which skips the destructors and exit handlers copied from the parent.
    if (child == 0) {
      // Migrate and write back, put the old catalog back, again and again.
      try {
        PosixCatalogDisk disk;
        // Without the replace at the end, the second pass would find the flags already set and
        // write nothing. If the last kill left the new file, the first pass writes no migration
        // and the replace brings the old file back.
        for (;;) {
          const WorkspaceCatalog catalog(folders.setup());
          disk.replace(folders.user_catalog(), old_bytes);
        }
      } catch (...) {
        ::_exit(3);
      }
    }
    // The delay lies between 2000 and 31999 microseconds, so kills fall at different points of the
    // cycle.
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 30000));
    ::kill(child, SIGKILL);
    int status = 0;
    // Reaping the child first ensures that it no longer writes to the file while the file is read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that left through _exit(3) was not ended by a signal, so a failing writer is
    // reported and not mistaken for a kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with " << status;
    const std::string content = read_file_bytes(folders.user_catalog());
    // A kill can land in either write, the migration's or the one that restores the old text; both
    // must leave one complete version.
    ASSERT_TRUE(content == old_bytes || content == new_bytes)
        << "torn catalog of " << content.size() << " bytes in round " << round;
  }
}

}  // namespace
}  // namespace velmar::catalog
