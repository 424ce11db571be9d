/*
 * Holds the prompt texts and answers two separate questions about images: whether a file name has
 * a suffix the run takes, and whether libvips has a loader for AVIF. The texts are views of string
 * literals, so they stay valid for the whole life of the program.
 */
#include "titles/tables.h"

#include <algorithm>
#include <string>
#include <vips/vips8>

#include "base/text.h"
#include "images/vips_image.h"
#include "records/file_names.h"

namespace velmar::titles {

bool is_supported_image(const std::filesystem::path& path) {
  const std::string suffix = to_lower(file_name_suffix(path_text(path.filename())));
  return std::find(SUPPORTED_IMAGES.begin(), SUPPORTED_IMAGES.end(), suffix) !=
         SUPPORTED_IMAGES.end();
}

bool avif_decoding_available() {
  try {
    // The lookup below needs the library's operation types registered, so the start comes first. A
    // start that throws Error counts as no AVIF support.
    ensure_vips_started();
  } catch (const Error&) {
    return false;
  }
  return vips_type_find("VipsOperation", "heifload_buffer") != 0;
}

const std::string_view DEFAULT_INSTRUCTION =
    "请准确分析产品图片，仅根据图片中真实可见的产品、图案、材质、颜色、形状和用途写标题。"
    "不要虚构品牌、授权、认证、尺寸、材质或图片中无法确认的信息；不要加入侵权品牌词。"
    "标题要自然、可搜索、符合所选平台规则。";

// Adjacent literals join without a separator, so the breaks in the source add nothing to the text.
// The line ends of the prompt are the six written \n, which give seven lines.
const std::string_view AMAZON_BUILTIN_INSTRUCTION =
    "你是做亚马逊帆布海报类目，根据图片的内容进行侵权检测，去掉美国商标网里面的品牌名。"
    "侵权风险要用中文，风险程度放最前面，风险程度分低中高，高风险的文字红色，中风险的文字黄色，"
    "低风险的文字绿色。生成产品标题亮点。\n"
    "按下面【】中的这种格式生成，要完整按照【】中的格式，不要关键词堆砌。要求：1、产品标题≤45字节；"
    "2、产品亮点125字节以内、正常大小写；3、Search Terms 250个字节以内、全小写、不要标题符号；"
    "4、完整的标题。\n"
    "【侵权风险说明未检索到同款版权登记作品与知名IP元素，AI生成火焰特效狼肖像，属于原创野性力量题材"
    "，"
    "TRO侵权风险较低。\n"
    "1、产品标题(37字符≤40) Fire Wolf Head Portrait Canvas Wall Art\n"
    "2、产品亮点(约117字符) Fiery Glowing Eye Artwork Living Room Man Cave Home Prints Bold Wild "
    "Animal Fantasy Power Themed Wall Decor\n"
    "3、Search Terms (约236字节≤240)\n"
    "4、fire wolf head wall art portrait painting fiery glowing eye decor bold wild animal fantasy "
    "artwork living room man cave home decoration power spirit poster burning wolf wildlife "
    "nature art print】";

const std::string_view TEMU_BUILTIN_INSTRUCTION =
    "你是一名电商运营，请准确分析产品图片，仅根据图片中真实可见的产品、图案、材质、颜色、形状和用途"
    "写标题，"
    "区分图片内容侵权风险，侵权风险要用中文，风险程度放最前面，风险程度分低中高，高风险的文字红色，"
    "中风险的文字黄色，低风险的文字绿色。不要虚构品牌、授权、认证、尺寸、材质或图片中无法确认的信息"
    "；"
    "不要加入侵权品牌词，去掉美国商标网里面的品牌名。标题要自然、可搜索、符合所选平台规则。";

// The pairs refer to the prompts above without copying their text; Amazon stays at index 0 and
// TEMU at 1.
const std::array<std::pair<std::string_view, std::string_view>, BUILTIN_PROMPT_COUNT>
    BUILTIN_TITLE_PROMPTS = {
        {{PLATFORM_AMAZON, AMAZON_BUILTIN_INSTRUCTION}, {PLATFORM_TEMU, TEMU_BUILTIN_INSTRUCTION}}};

}  // namespace velmar::titles
