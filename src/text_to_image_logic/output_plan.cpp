/*
 * Builds two lists in step: the first loop reserves a main name per index, and the second walks
 * those names, keeping one that is already a PNG and reserving a twin for any other.
 */
#include "text_to_image_logic/output_plan.h"

#include <cstdio>

#include "base/path_text.h"
#include "base/text.h"
#include "images/format.h"

namespace velmar {

namespace fs = std::filesystem;

std::string text2image_name(long long index, std::string_view ext) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%05lld", index);
  return "text2image_" + std::string(digits) + "." + std::string(ext);
}

TextToImagePlan plan_text_to_image_outputs(const fs::path& output_dir, long long count,
                                           std::string_view selected_format,
                                           std::string_view background_mode,
                                           OutputNameLease& lease) {
  // A transparent background overrides the selected format, so "jpg" continues as "png" and the
  // twin loop reserves nothing more.
  const std::string initial = normalize_image_background(background_mode) == "transparent"
                                  ? std::string("png")
                                  : std::string(selected_format);
  const std::string ext = ui_format_to_api_and_ext(initial).second;
  TextToImagePlan plan;
  for (long long i = 1; i <= count; ++i) {
    plan.output_paths.push_back(
        lease.reserve(output_dir / path_from_text(text2image_name(i, ext))));
  }
  for (const fs::path& main : plan.output_paths) {
    // One entry is added per pass, so with two PNG names present this is index 3.
    const long long i = static_cast<long long>(plan.png_output_paths.size()) + 1;
    // Reserving a PNG main name again would give its twin a "_2" name.
    if (to_lower(path_text(main.extension())) == ".png") {
      plan.png_output_paths.push_back(main);
    } else {
      plan.png_output_paths.push_back(
          lease.reserve(output_dir / path_from_text(text2image_name(i, "png"))));
    }
  }
  return plan;
}

}  // namespace velmar
