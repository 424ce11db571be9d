// Writes the title writer's two workbook templates, "亚马逊标题格式.xlsx" and
// "TEMU标题格式.xlsx", into the folder given as the only argument (created when missing).
// The build runs it so that the templates lie in "title_templates" beside the program.
#include <filesystem>
#include <iostream>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "titles/template_builder.h"
#include "titles/workbooks.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: velmar_make_title_templates FOLDER\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  try {
    for (const char* platform : {"亚马逊", "TEMU"}) {
      velmar::atomic_replace(
          folder / std::filesystem::u8path(velmar::titles::title_template_name(platform)),
          velmar::titles::package_bytes(velmar::titles::title_template_parts(platform)),
          {.temp_prefix = "", .temp_suffix = ".tmp", .create_parents = true, .sync = false});
    }
  } catch (const velmar::Error& error) {
    std::cerr << "velmar_make_title_templates: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
