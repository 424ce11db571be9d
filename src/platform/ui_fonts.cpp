/*
 * Builds a new map at each call, giving four Windows face names the same installed face.
 */
#include "platform/ui_fonts.h"

namespace velmar::platform {

std::map<std::string, std::string> ui_font_substitutes() {
  return {
      {"Microsoft YaHei UI", kUiFontFamily},
      {"Microsoft YaHei", kUiFontFamily},
      {"微软雅黑", kUiFontFamily},
      {"Segoe UI", kUiFontFamily},
  };
}

}  // namespace velmar::platform
