#include "catalog/workspace_catalog.h"

#include <exception>
#include <memory>
#include <utility>

#include "catalog/application.h"
#include "catalog/default_catalog.h"
#include "catalog/disk_posix.h"
#include "platform/program_dir.h"

namespace velmar::catalog {
namespace fs = std::filesystem;
namespace {

/// `path` with links and relative parts resolved as far as it exists; as given on failure.
fs::path comparable(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  return error ? path.lexically_normal() : resolved;
}

}  // namespace

CatalogSetup process_catalog_setup() {
  const fs::path program = platform::program_dir();
  return CatalogSetup{.bundle_root = program,
                      .client_root = program,
                      .environment = platform::user_environment(),
                      .disk = nullptr};
}

WorkspaceCatalog::WorkspaceCatalog(CatalogSetup setup)
    : disk_(setup.disk ? std::move(setup.disk) : posix_catalog_disk()),
      places_(catalog_places(setup.bundle_root, setup.client_root, setup.environment)),
      tables_(builtin_entry_tables_snapshot()) {
  std::lock_guard apply(apply_mutex_);
  const fs::path chosen = _select_catalog_file(places_, *disk_);
  {
    std::lock_guard state(state_mutex_);
    catalog_file_ = chosen;
  }
  apply_locked();
  // Taken after the application, so a file that a migration rewrote is no outside change.
  const CatalogSignature signature = _catalog_runtime_signature(places_, *disk_);
  std::lock_guard state(state_mutex_);
  signature_ = signature;
}

fs::path WorkspaceCatalog::CATALOG_FILE() const {
  std::lock_guard state(state_mutex_);
  return catalog_file_;
}

std::optional<CatalogSignature> WorkspaceCatalog::_CATALOG_RUNTIME_SIGNATURE() const {
  std::lock_guard state(state_mutex_);
  return signature_;
}

EntryTablesSnapshot WorkspaceCatalog::tables() const {
  std::lock_guard state(state_mutex_);
  return tables_;
}

void WorkspaceCatalog::publish(EntryTables applied) {
  // Only the applier (holding `apply_mutex_`) replaces the snapshot, so the one read here
  // stays in force until the swap below.
  const EntryTablesSnapshot current = tables();
  if (applied == *current) return;  // equal tables: readers keep the same snapshot
  EntryTablesSnapshot next = std::make_shared<const EntryTables>(std::move(applied));
  std::lock_guard state(state_mutex_);
  tables_.swap(next);
}

void WorkspaceCatalog::_apply_entry_catalog() {
  std::lock_guard apply(apply_mutex_);
  apply_locked();
}

bool WorkspaceCatalog::runs_migrations(const fs::path& catalog_file) const {
  const fs::path source = places_.bundle_catalog_file();
  return disk_->stat(source).has_value() && comparable(source) != comparable(catalog_file);
}

void WorkspaceCatalog::apply_locked() {
  const fs::path file = CATALOG_FILE();
  EntryCatalog document;
  try {
    if (!disk_->stat(file)) return;
    document = parse_catalog_text(disk_->read(file));
  } catch (const std::exception&) {
    return;  // an unreadable or malformed catalog changes nothing
  }
  if (runs_migrations(file)) {
    const MigrationIo io{
        .read_template =
            [&] { return parse_catalog_text(disk_->read(places_.bundle_catalog_file())); },
        .write_back =
            [&](const EntryCatalog& migrated) {
              disk_->replace(file, catalog_document_text(migrated));
            },
    };
    run_catalog_migrations(document, io);
  }
  EntryTables working = *tables();
  try {
    apply_catalog_document(document, working, maps_);
  } catch (const std::exception&) {
    // A value of the wrong kind ends the application here; what it already did stays.
  }
  publish(std::move(working));
}

bool WorkspaceCatalog::_reload_entry_catalog_if_changed(bool force) {
  std::lock_guard apply(apply_mutex_);
  const CatalogSignature signature = _catalog_runtime_signature(places_, *disk_);
  if (!force && _CATALOG_RUNTIME_SIGNATURE() == signature) return false;
  const fs::path chosen = _select_catalog_file(places_, *disk_);
  {
    std::lock_guard state(state_mutex_);
    catalog_file_ = chosen;
  }
  maps_.clear();
  apply_locked();
  std::lock_guard state(state_mutex_);
  signature_ = signature;
  return true;
}

std::array<fs::path, 3> WorkspaceCatalog::_asset_roots() const {
  return catalog::_asset_roots(places_, CATALOG_FILE());
}

fs::path WorkspaceCatalog::_asset_path(std::string_view relative) const {
  return catalog::_asset_path(_asset_roots(), relative);
}

EntryCatalog WorkspaceCatalog::build_default_entry_catalog() const {
  return catalog::build_default_entry_catalog(*tables(), fixed_tables());
}

}  // namespace velmar::catalog
