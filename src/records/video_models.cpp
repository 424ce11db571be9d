/*
 * Builds the list of offered video models by putting a new, non-empty administrator model before
 * the built-in names, which keep their own order.
 */
#include "records/video_models.h"

#include <algorithm>

namespace velmar {

std::vector<std::string> build_video_models(std::string_view admin_model) {
  std::vector<std::string> models;
  const bool listed = std::find(BUILTIN_VIDEO_MODELS.begin(), BUILTIN_VIDEO_MODELS.end(),
                                admin_model) != BUILTIN_VIDEO_MODELS.end();
  if (!admin_model.empty() && !listed) models.emplace_back(admin_model);
  models.insert(models.end(), BUILTIN_VIDEO_MODELS.begin(), BUILTIN_VIDEO_MODELS.end());
  return models;
}

}  // namespace velmar
