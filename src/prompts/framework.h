#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

namespace velmar {

/// The framework name of `framework` (a falsy value counts as the empty text): trimmed,
/// mapped through `FRAMEWORK_NAME_ALIASES`, and "品牌封面横幅" when it names no framework.
std::string normalize_framework_name(const Json& framework);

/// `text` followed by the paragraph that makes the image model lay the page out in
/// `framework`; `text` itself when the framework's instruction is empty.
std::string apply_framework_instruction(std::string_view text,
                                        const Json& framework = "品牌封面横幅");

}  // namespace velmar
