/*
 * Turns a field's text into an absolute folder path and hands it to an opener, reporting either
 * kind of failure in a message box.
 */
#include "visual_workspace/folder_open.h"

#include <system_error>

#include "base/path_text.h"
#include "base/text.h"
#include "platform/shell_open.h"
#include "tk/dialogs.h"

namespace velmar {

void open_checked_folder(tk::Widget& owner, const std::string& text,
                         const std::string& missing_text, const FolderOpener& opener) {
  namespace fs = std::filesystem;
  const std::string stripped = strip(text);
  std::error_code error;
  const fs::path path = path_from_text(stripped);
  // With an error_code, is_directory answers false instead of throwing, so a missing path, a plain
  // file and an unreadable one all end in the same warning.
  if (stripped.empty() || !fs::is_directory(path, error)) {
    tk::dialogs().message_box(&owner, tk::MessageKind::warning, "文件夹不存在", missing_text);
    return;
  }
  const fs::path folder = fs::absolute(path, error).lexically_normal();
  const bool started = opener ? opener(folder) : platform::shell_open(folder);
  if (!started) {
    tk::dialogs().message_box(&owner, tk::MessageKind::error, "打开失败",
                              "无法打开文件夹：" + display_path_text(folder));
  }
}

}  // namespace velmar
