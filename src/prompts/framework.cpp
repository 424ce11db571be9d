/*
 * Resolves a requested layout framework to a known name and appends that framework's instruction
 * to a prompt. Both steps use FRAMEWORK_INSTRUCTIONS, so the resolved name serves directly as the
 * lookup key.
 */
#include "prompts/framework.h"

#include "base/text.h"
#include "prompts/options.h"
#include "prompts/values.h"

namespace velmar {

std::string normalize_framework_name(const Json& framework) {
  std::string name = strip(prompt_text_of(framework));
  // An alias is followed once only, and its target must itself have an instruction row, or the
  // default name is returned.
  if (const std::string* alias = find_row(FRAMEWORK_NAME_ALIASES, name)) name = *alias;
  if (find_row(FRAMEWORK_INSTRUCTIONS, name) != nullptr) return name;
  return "品牌封面横幅";
}

std::string apply_framework_instruction(std::string_view text, const Json& framework) {
  const std::string name = normalize_framework_name(framework);
  const std::string* desc = find_row(FRAMEWORK_INSTRUCTIONS, name);
  if (desc == nullptr || desc->empty()) return std::string(text);
  return std::string(text) + "\n\n框架要求：本次版式必须采用“" + name + "”。" + *desc +
         " 不要照搬其他框架；所有模块、场景、卖点、尺寸和文字信息都要围绕该框架重新组织。";
}

}  // namespace velmar
