#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "tk/widget.h"

namespace velmar {

/// Starts the desktop's file manager on a folder; answers whether it could be started.
using FolderOpener = std::function<bool(const std::filesystem::path&)>;

/// Opens the folder a field names, for the workspace's "打开文件夹" buttons: the text
/// without surrounding blanks must name an existing folder, otherwise the warning
/// "文件夹不存在" with `missing_text` shows over `owner` and nothing is created; an
/// opener that cannot start shows the error "打开失败" naming the folder. `opener`
/// empty: the platform's own.
void open_checked_folder(tk::Widget& owner, const std::string& text,
                         const std::string& missing_text, const FolderOpener& opener);

}  // namespace velmar
