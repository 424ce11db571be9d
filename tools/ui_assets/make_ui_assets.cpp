// Writes the pictures of "ui_assets" (the home entries' and the categories' card pictures, the
// sidebar's slogans and the header icon) into the folder given as the only argument, created when missing. The build
// runs it so that the pictures lie in "ui_assets" beside the program. It fails, and so does
// the build, when the CJK face the texts are drawn in is not installed.
#include <vips/vips8>

#include <exception>
#include <filesystem>
#include <iostream>

#include "artwork.h"
#include "base/atomic_file.h"
#include "catalog/tables.h"
#include "cjk_face.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: velmar_make_ui_assets FOLDER\n";
    return 2;
  }
  if (VIPS_INIT(argv[0])) {
    std::cerr << "velmar_make_ui_assets: libvips cannot start: " << vips_error_buffer() << "\n";
    return 1;
  }
  namespace assets = velmar::ui_assets;
  const std::vector<velmar::catalog::EntryRow>& entries =
      velmar::catalog::builtin_entry_tables().METHODS;
  const std::string problem =
      assets::missing_face_problem(assets::kCjkFamily, assets::ui_asset_texts(entries));
  if (!problem.empty()) {
    std::cerr << "velmar_make_ui_assets: " << problem << "\n";
    return 1;
  }
  const std::filesystem::path folder = argv[1];
  try {
    for (const assets::AssetFile& file : assets::ui_asset_files(velmar::catalog::builtin_entry_tables(),
                                                                  velmar::catalog::fixed_tables())) {
      velmar::atomic_replace(
          folder / file.name, file.png,
          {.temp_prefix = "", .temp_suffix = ".tmp", .create_parents = true, .sync = false});
    }
  } catch (const std::exception& error) {
    std::cerr << "velmar_make_ui_assets: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
