/*
 * Pins the compiled-in template and language tables to a separate copy of the expected names,
 * style lines and placeholders. Specs and table rows are paired by index, so reordering either
 * side alone fails. One test rebuilds the first two lines of each row from its spec, the next
 * searches the third line for placeholders and per-template wording, and the last two exercise the
 * lookups with present and absent keys. Only the first template's third line is compared in full;
 * in the others a prose change shows up only where it touches a checked fragment.
 */
#include "video/video_prompt_templates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace velmar {
namespace {

// The names, style keywords and placeholders of the 23 templates as the table fixes them.
struct TemplateSpec {
  // Includes the category list in the closing parentheses, because the expected first line of the
  // text is cut out of it.
  const char* name;
  // Kept without the 成片风格： label, which the test puts in front before comparing the second line.
  const char* style;
  // Brackets included, listed by first appearance in the full template; the order check relies on
  // this.
  std::vector<std::string> placeholders;
};

// Entry i describes table row i, so a template added to the table needs its spec at the same
// position. The static is built on the first call and the reference stays valid after that.
const std::vector<TemplateSpec>& template_specs() {
  static const std::vector<TemplateSpec> specs = {
      {"模板一：高能痛点爆破带货流（适用：日用百货、清洁用品、厨房工具、低客单实用好物）",
       "高密度信息、强情绪开场、真实演示、快速成交",
       {"【产品名称】", "【目标人群】", "【痛点】", "【卖点1】", "【卖点2】", "【卖点3】"}},
      {"模板二：高级时装电影／OOTD变装流（适用：男装、女装、包袋、鞋帽、时尚配饰）",
       "杂志大片、动作匹配转场、面料表现、城市时尚",
       {"【产品/服装名称】", "【人物参考图】", "【目标人群】", "【版型优势】", "【面料优势】",
        "【搭配优势】"}},
      {"模板三：顶级产品TVC／ASMR质感流（适用：珠宝、香水、腕表、化妆品、家居精品、消费电子）",
       "奢侈品棚拍、克制运镜、材质光影、原生音效",
       {"【产品名称】", "【黑色镜面/天然石材/磨砂亚克力】", "【触碰声】", "【开合声】",
        "【材质摩擦声】", "【可填写】"}},
      {"模板四：真实宝妈信任种草流（适用：婴儿服装、喂养用品、玩具、洗护、母婴日用品）",
       "自然家庭纪录片、温暖可信、细节验证、克制表演",
       {"【产品名称】", "【安全/舒适/清洁/使用便利】", "【卖点1】", "【卖点2】"}},
      {"模板五：电影级美食诱惑／探店流（适用：餐厅、烘焙、烧烤、饮品、零食、预制食品）",
       "食欲微距、制作过程、温度与质感、真实试吃",
       {"【店铺/食品名称】", "【酥脆/爆汁/拉丝/冰爽/香气】", "【地址/团购/购物车】"}},
      {"模板六：悬念剧情＋神反转软植入流（适用：创意百货、礼物、玩具、小家电、新奇实用品）",
       "前三秒悬念、生活化表演、产品后置、结尾反转",
       {"【产品名称】", "【核心功能】"}},
      {"模板七：反向警告／逆向种草流（适用：零食、清洁剂、懒人用品、游戏设备、效率工具）",
       "严肃假警告、凡尔赛证明、逐层反转、强记忆口播",
       {"【产品名称】", "【卖点1】", "【卖点2】", "【卖点3】"}},
      {"模板八：专业极限测试／证据链流（适用：行李箱、保护壳、面料、防水用品、胶粘用品、耐用品）",
       "实验室式测试、冲击慢动作、数据可读、结果可信",
       {"【产品名称】", "【耐压/耐磨/防水/拉力/抗冲击】"}},
      {"模板九：Before & After电影级强对比流（适用：清洁、收纳、美妆、服装塑形、修复类视觉产品）",
       "构图锁定、光色反差、动作擦拭转场、结果可验证",
       {"【产品名称】", "【使用前】", "【使用后】", "【使用方式】"}},
      {"模板十：真实仓库清仓／捡漏纪实流（适用：纸品、垃圾袋、库存服装、家居日用、低客单百货）",
       "纪实仓库、数量冲击、真实材质测试、限时成交",
       {"【产品名称】", "【换包装/批次清仓/活动库存】", "【价格/数量/期限】"}},
      {"模板十一：评论质疑／一镜实证流（适用：功能型产品、工具、清洁用品、耐用品、美妆工具）",
       "评论钩子、一镜到底、现场验证、可信回应",
       {"【产品名称】", "【真实常见质疑】", "【卖点】"}},
      {"模板十二：生活技巧／先教学后种草流（适用：厨房工具、收纳用品、清洁工具、安装配件、多功能用"
       "品）",
       "实用教学、俯拍步骤、问题解决、弱销售感",
       {"【产品名称】", "【租房党/家庭/车主/学生】", "【具体问题】"}},
      {"模板十三：第一人称约会／伴侣视角流（适用：香水、口红、服装、首饰、包袋、情侣礼物）",
       "沉浸式POV、自然互动、浪漫生活片、情绪价值",
       {"【产品名称】", "【咖啡馆/海边/城市夜景/周末约会】", "【轻松/心动/惊喜】"}},
      {"模板十四：动作匹配／丝滑卡点变装流（适用：系列服装、鞋履、帽子、眼镜、包袋、多色产品）",
       "固定构图、动作无缝衔接、精准踩点、造型递进",
       {"【产品系列】", "【数量】", "【版型/多搭配/多色选择】", "【文案】"}},
      {"模板十五：奢侈品局部叙事／慢动作光影流（适用：珠宝、腕表、丝绸、高跟鞋、皮具、高端礼品）",
       "高级材质、局部叙事、光线雕刻、极简文案",
       {"【高端产品名称】", "【优雅/力量/神秘/精致】"}},
      {"模板十六：街头随机挑战／真实反应流（适用：服装、鞋履、发饰、造型工具、便携实用品）",
       "街头纪实、单问题挑战、快速验证、自然反应",
       {"【产品名称】", "【可现场验证的问题】", "【步行街/校园外/商圈】"}},
      {"模板十七：沉浸式开箱＋组装满足流（适用：礼盒、玩具、家具、工具、电子产品、套装产品）",
       "秩序感俯拍、真实ASMR、步骤清晰、成品英雄镜头",
       {"【产品名称】", "【部件/配件】", "【核心亮点】"}},
      {"模板十八：错误示范VS正确示范教学流（适用：服装穿法、配饰、收纳、安装工具、功能设计产品）",
       "同条件分屏、错误原因、正确步骤、结果闭环",
       {"【产品名称】", "【错误做法】", "【正确步骤】"}},
      {"模板十九：Packing Orders高级打包流（适用：饰品、穿戴甲、文具、手机壳、礼物、小型手作产品）",
       "整洁工作台、订单故事、打包ASMR、品牌温度",
       {"【产品】", "【客户名】", "【订购商品】", "【可选赠品】"}},
      {"模板二十：TikTok Made Me Buy "
       "It全球爆款流（适用：厨房工具、清洁用品、收纳神器、创意家居、车载用品）",
       "英文原生、视觉先行、笨拙VS丝滑、全球易懂",
       {"【产品】", "【痛点】", "【优势 1】", "【优势 2】"}},
      {"模板二十一：Factory "
       "Direct工厂价值揭秘流（适用：服装、鞋包、美妆工具、假发、运动用品、标准化商品）",
       "生产过程、做工证据、成本逻辑、英文跨境转化",
       {"【产品】", "【材质/工艺/定制/规模】", "【用户提供的价格或促销】", "【产品类别】"}},
      {"模板二十二：无语言全球视觉／Satisfying流（适用：减压玩具、RGB灯、收纳、文具、机械小物、高颜"
       "值产品）",
       "零对白、动作节拍、满足感声音、跨语言传播",
       {"【产品名称】", "【启动/按压/展开/排列/变色/收纳】",
        "【Satisfying / Need this? / So clean】"}},
      {"模板二十三：顶级商业产品TVC｜纯产品光影大片流（适用：化妆品、珠宝首饰、消费电子、酒类、礼盒"
       "、金属制品、玻璃制品）",
       "黑场揭幕、轮廓光扫描、机械臂环绕、材质反射、空间切换、英雄镜头",
       {"【时长】",
        "【画幅】",
        "【清晰度】",
        "【参考图编号】",
        "【产品名称】",
        "【整体轮廓】",
        "【尺寸比例】",
        "【主体颜色】",
        "【表面材质】",
        "【底座结构】",
        "【顶部结构】",
        "【按键/接口/喷口】",
        "【灯带位置】",
        "【Logo及文字位置】",
        "【开场音效】",
        "【主色】",
        "【灯光/核心结构】",
        "【黑色镜面/天然石材/磨砂金属/透明亚克力】",
        "【90—120度】",
        "【辅助色】",
        "【金属/玻璃/塑料/皮革/陶瓷】",
        "【蓝黑色/深灰色/香槟金/品牌主题色】",
        "【光波/光晕/倒影/几何光影】",
        "【暗场遮挡/灯光擦拭/镜面反射/背景光带】",
        "【极简银灰影棚/深色未来空间/暖金奢华影棚】",
        "【冷色轮廓光】",
        "【暖色高光】",
        "【纯黑/品牌主题色】",
        "【灯带/屏幕/标志性结构】",
        "【低沉电子脉冲】",
        "【产品启动声】",
        "【材质触发声】",
        "【柔和能量扩散声】"}},
  };
  return specs;
}

// Adjacent literals join with nothing between them, so a piece may end inside a placeholder. No
// newline may be added: the table text is split at newlines, and this must equal its third piece.
const char* const kTemplateOneFull =
    "完整提示词模板：你是一位擅长制造停留和转化的TikTok短视频导演兼带货编剧。请根据参考图，为产品【"
    "产品名称】创作一支15秒、9:"
    "16竖屏的高能带货视频。目标受众为【目标人群】，核心痛点是【痛点】，必须清楚证明【卖点1】【卖点2"
    "】【卖点3】。0—3秒必须以正在发生的失败场面开场，不要先介绍产品：用中近景捕捉人物被痛点逼到崩溃"
    "的瞬间，配合突然推镜、快速甩镜或物体落下的动作，在第一秒给出可看懂的视觉冲突；主播直视镜头说一"
    "句8个英文单词以内的强钩子，不使用空泛的“你需要这个”。3—6秒通过遮挡镜头、响指或动作匹配完成产品"
    "出场，镜头从人物反应切到正常距离的产品使用中景，产品与使用环境同框，不能只拍静止商品。6—11秒安"
    "排两次连续功能演示：第一次用俯拍或侧前方近景说明操作，第二次用固定机位强对比展示结果；每个动作"
    "必须写明手从哪里进入、产品如何使用、效果在哪里出现，并用节拍点切换镜头。11—13秒给出人物真实惊"
    "喜反应和一句具体利益总结，避免夸张假笑。13—15秒回到干净的产品使用场景，主播指向购物车并给出自"
    "然紧迫的CTA。请逐镜写明时间、景别、机位、运镜、人物动作、产品动作、光线、环境、转场、音效、英"
    "文台词及对应中文字幕。整体采用明亮真实的商业短视频质感，肤色自然、背景整洁、节奏快但画面可读。"
    "产品外形、颜色、比例、结构和Logo必须严格保持参考图一致；禁止产品变形、错误文字、异常手指、无意"
    "义粒子、重复物体和廉价AI光效。";

TEST(VideoPromptTemplatesTest, NamesAndFirstTwoLinesAreTheFixedOnes) {
  const auto& rows = video_prompt_template_rows();
  // Ends the test on a size mismatch, because the loop uses row indexes to reach into the specs.
  ASSERT_EQ(rows.size(), template_specs().size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TemplateSpec& spec = template_specs()[i];
    EXPECT_EQ(rows[i].name, spec.name) << i + 1;
    const std::vector<std::string> lines = split(rows[i].text, "\n");
    // Must hold before lines[0] to lines[2] are read, so it asserts instead of expecting.
    ASSERT_EQ(lines.size(), 3u) << spec.name;
    const std::string name = spec.name;
    const std::size_t open = name.find("（适用：");
    // Takes what lies between （适用： and the final ）. Sizes are in UTF-8 bytes: the marker has 12
    // and the closing parenthesis 3, so the length is name.size() - open - 15. Each spec name must
    // contain the marker and end with that parenthesis.
    const std::string categories =
        name.substr(open + std::string("（适用：").size(),
                    name.size() - open - std::string("（适用：").size() - std::string("）").size());
    // Index 22 is template twenty-three, whose first line ends in 等产品。 after the categories; the
    // other rows repeat the list from the name unchanged.
    const std::string first =
        i == 22 ? "适用品类：化妆品、珠宝首饰、消费电子、酒类、礼盒、金属制品、玻璃制品等产品。"
                : "适用品类：" + categories;
    EXPECT_EQ(lines[0], first) << spec.name;
    EXPECT_EQ(lines[1], std::string("成片风格：") + spec.style) << spec.name;
    EXPECT_TRUE(starts_with(lines[2], "完整提示词模板：")) << spec.name;
  }
  EXPECT_EQ(split(rows[0].text, "\n")[2], kTemplateOneFull);
}

TEST(VideoPromptTemplatesTest, EveryFullTemplateHasItsPlaceholdersInOrderAndItsDashes) {
  const auto& rows = video_prompt_template_rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TemplateSpec& spec = template_specs()[i];
    const std::string body = split(rows[i].text, "\n")[2];
    // Placeholders in order of first appearance.
    std::size_t last = 0;
    for (const std::string& placeholder : spec.placeholders) {
      // Searches from the start each time, so a placeholder that is used again later still counts
      // at its first position.
      const std::size_t at = body.find(placeholder);
      ASSERT_NE(at, std::string::npos) << spec.name << " lacks " << placeholder;
      EXPECT_GE(at, last) << spec.name << ": " << placeholder << " out of order";
      last = at;
    }
    // One-based, to match the numerals in the template names: row index 18 is template nineteen.
    const std::size_t no = i + 1;
    if (no == 19 || no == 21) {
      EXPECT_TRUE(contains(body, "0–3秒")) << spec.name;
    } else if (no == 20) {
      EXPECT_TRUE(contains(body, "0–3 秒")) << spec.name;
    } else {
      // These templates write time ranges with an em dash, while nineteen to twenty-one use the
      // shorter en dash, twenty with a space before 秒. Two and fourteen open with a two-second
      // range instead of three.
      EXPECT_TRUE(contains(body, no == 2 || no == 14 ? "0—2秒" : "0—3秒")) << spec.name;
      EXPECT_FALSE(contains(body, "–")) << spec.name;
    }
    if (no == 23) {
      EXPECT_TRUE(starts_with(
          body, "完整提示词模板：制作一支【时长】、【画幅】、【清晰度】的顶级商业产品TVC广告片"));
    } else {
      EXPECT_TRUE(starts_with(body, "完整提示词模板：你是一位")) << spec.name;
    }
    // Twenty-three is exempt because its length is the placeholder 【时长】, not a fixed number.
    EXPECT_TRUE(contains(body, "15秒") || no == 23) << spec.name;
    // Six has to mention 15秒 but not this exact phrase; twenty-three leaves its aspect ratio to
    // 【画幅】.
    if (no != 6 && no != 23) {
      EXPECT_TRUE(contains(body, "15秒、9:16竖屏")) << spec.name;
    }
  }
}

TEST(VideoPromptTemplatesTest, OnlyTheLastTwoAreTheNoDialogueTemplates) {
  const auto& rows = video_prompt_template_rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Derived from the name, then compared with the position, so the two must stay at indexes 21
    // and 22 and no earlier row may carry either prefix.
    const bool silent =
        starts_with(rows[i].name, "模板二十二") || starts_with(rows[i].name, "模板二十三");
    EXPECT_EQ(silent, i >= 21) << rows[i].name;
  }
  EXPECT_TRUE(starts_with(rows[0].name, "模板一："));
  // A name missing from the table yields the first row's text.
  EXPECT_EQ(video_prompt_template_text("不存在的模板"), rows[0].text);
  // A row other than the first, so a lookup that always fell back would fail here.
  EXPECT_EQ(video_prompt_template_text(rows[4].name), rows[4].text);
}

TEST(VideoPromptTemplatesTest, LanguagesMapToTheirEnglishNames) {
  EXPECT_EQ(VIDEO_LANGUAGES.size(), 10u);
  EXPECT_EQ(VIDEO_LANGUAGES.front().first, "English");
  EXPECT_EQ(video_language_english_name("简体中文"), "Simplified Chinese");
  // English is also the fallback, so this check alone can't tell a hit from a miss; the labels
  // before and after it can.
  EXPECT_EQ(video_language_english_name("English"), "English");
  // The last row of the table, which shows that the scan reaches the end.
  EXPECT_EQ(video_language_english_name("Bahasa Indonesia"), "Indonesian");
  // Not among the ten labels, so the fallback answers.
  EXPECT_EQ(video_language_english_name("Deutsch"), "English");
}

}  // namespace
}  // namespace velmar
