#include "prompts/canvas.h"

#include <cstdint>
#include <optional>

#include "base/text.h"
#include "base/values.h"
#include "images/size_presets.h"

namespace velmar {
namespace {

constexpr std::string_view kFallbackParagraph =
    "输出画布像素仅由接口参数控制，禁止在成图中显示任何画布像素数值，也禁止把画布尺寸当成产品尺寸"
    "。";

// One side of a size text read as a decimal integer, white space and a sign allowed.
std::optional<std::int64_t> read_side(const std::string& part) { return try_to_int(Json(part)); }

// The composition paragraph of a size text, or nullopt when it is not two integers.
std::optional<std::string> composition_paragraph(const std::string& size) {
  const std::string lowered = to_lower(size);
  const std::size_t cut = lowered.find('x');
  if (cut == std::string::npos) return std::nullopt;
  const auto width = read_side(lowered.substr(0, cut));
  const auto height = read_side(lowered.substr(cut + 1));
  if (!width || !height) return std::nullopt;

  const char* orientation = *width > *height ? "横版" : (*height > *width ? "竖版" : "方版");
  const SizeSelection selection = infer_image_size_selection(std::string_view(size));
  std::string ratio = selection.ratio;
  if (const std::size_t dot = ratio.find("·"); dot != std::string::npos)
    ratio = ratio.substr(0, dot);
  ratio = strip(ratio);
  return "输出画布构图要求：使用 " + ratio + " 宽高比、" + orientation + "构图、" +
         selection.level +
         " 分辨率级别。这只是输出图片的画布规格，像素由接口参数控制；禁止在成图中显示画布像素或把画"
         "布规格当成产品实物尺寸。";
}

}  // namespace

std::string apply_canvas_size_instruction(std::string_view text, std::string_view canvas_size) {
  const std::string prompt = strip(text);
  const std::string size = normalize_size_text(canvas_size);
  if (size.empty() || size == "auto") return prompt;
  const std::optional<std::string> paragraph = composition_paragraph(size);
  return prompt + "\n\n" + (paragraph ? *paragraph : std::string(kFallbackParagraph));
}

}  // namespace velmar
