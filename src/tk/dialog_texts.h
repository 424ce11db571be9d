#pragma once

#include "tk/interp.h"

namespace velmar::tk {

/// Makes the toolkit's own dialogs speak Chinese: the message catalogue's locale becomes
/// zh_cn and the toolkit's catalogue is loaded for it ("确定", "取消", "目录：" ...), with
/// the answers of a yes/no question read "是" and "否" (the toolkit's catalogue gives them
/// the words of OK and Cancel). Call once per interpreter, at start.
void use_chinese_dialogs(Interp& interp);

/// The folder chooser's OK (and Return in its entry) chooses the folder an absolute path
/// typed into the entry names at once, where the toolkit's chooser would first change into
/// it and wait for a second OK; everything else keeps the toolkit's own behaviour. Loads the
/// chooser's procedures, so `TkDialogs::choose_directory` calls it before each chooser
/// instead of the start (a second call changes nothing).
void choose_typed_folder_at_once(Interp& interp);

}  // namespace velmar::tk
