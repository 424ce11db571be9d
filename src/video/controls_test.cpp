/*
 * Checks the control state model by model and mode by mode, calling the pure function directly so
 * that no window is needed. A table drives one case per family variant and compares the row, the
 * fitted values, the box states and the duration to store. The remaining tests cover an empty
 * duration box and the effect of the work mode, template switch and theme on the prompt controls.
 * Inputs come from one helper, and a test changes the returned struct where it needs something the
 * helper does not take.
 */
#include "video/controls.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

using Strings = std::vector<std::string>;
using Values = std::vector<long long>;

// Defaults to image to video with the template switch off. The theme and the first listed model
// are not parameters, so they keep the struct's own defaults, dark and "seedance-2.0-mini".
VideoControlsInput in(std::string model, std::string resolution, std::string ratio,
                      std::optional<long long> duration, std::string mode = "图生视频",
                      bool template_switch = false) {
  VideoControlsInput i;
  i.model = std::move(model);
  i.resolution = std::move(resolution);
  i.ratio = std::move(ratio);
  i.duration = duration;
  i.mode = std::move(mode);
  i.template_switch = template_switch;
  return i;
}

TEST(VideoControlsTest, TheEightFamilyRows) {
  // One input with the expected outcome. An empty `config` means the spin box must keep its
  // configuration, and an empty `stored` means no duration may be written back.
  struct Case {
    const char* name;
    VideoControlsInput input;
    std::string row, resolution, resolution_box, ratio, duration_box;
    std::optional<DurationSpinConfig> config;
    std::optional<long long> stored;
  };
  // Where a family has a value list, the expected duration is the nearest entry: 23 is 7 away from
  // 30 but 8 away from 15, so it becomes 30, while 7 becomes 5 and 13 becomes 15. Cases that
  // already fit, such as 30 within 4 to 30, expect nothing to store. The minimax case with
  // capitals and outer spaces also shows that neither affects the choice of row.
  const Case cases[] = {
      {"cang 480p keeps 30 of 4..30", in("苍seedance-2.5-480p", "1080p", "4:3", 30), "1", "480p",
       "disabled", "4:3", "normal", DurationSpinConfig{{}, 4, 30}, std::nullopt},
      {"cang 720p lowers 30 to 29", in("苍seedance-2.5-720p", "480p", "16:9", 30), "1", "720p",
       "disabled", "16:9", "normal", DurationSpinConfig{{}, 4, 29}, 29},
      {"9图 always 30, choosable resolution", in("seedance2.5-9图", "480p", "1:1", 8), "2a", "720p",
       "readonly", "16:9", "readonly", DurationSpinConfig{{30}, 30, 30}, 30},
      {"kl 15 or 30", in("seedance2.5-kl", "720p", "9:16", 23), "2b", "720p", "disabled", "9:16",
       "readonly", DurationSpinConfig{{15, 30}, 15, 30}, 30},
      {"yman 10 or 15, from a free model", in("seedance2.0-900-3", "480p", "1:1", 8), "2c", "720p",
       "disabled", "16:9", "readonly", DurationSpinConfig{{10, 15}, 10, 15}, 10},
      {"omni keeps duration and bounds", in("omni-v2v-no-water", "480p", "21:9", 99), "3",
       "模型固定", "disabled", "16:9", "disabled", std::nullopt, std::nullopt},
      {"sd8 7 becomes 5", in("sd8-seedance-2.0-fast", "720p", "21:9", 7), "4", "模型固定",
       "disabled", "16:9", "readonly", DurationSpinConfig{{5, 10, 15}, 5, 15}, 5},
      {"sd8 13 becomes 15", in("sd8-seedance-2.0-fast", "720p", "1:1", 13), "4", "模型固定",
       "disabled", "1:1", "readonly", DurationSpinConfig{{5, 10, 15}, 5, 15}, 15},
      {"keik: fixed, duration untouched", in("sd2-900", "720p", "3:4", 99), "5", "模型固定",
       "disabled", "3:4", "normal", DurationSpinConfig{{}, 4, 15}, std::nullopt},
      {"sd7 1080p", in("sd7-seedance-2.0-1080p", "480p", "16:9", 8), "5", "1080p", "disabled",
       "16:9", "normal", DurationSpinConfig{{}, 4, 15}, std::nullopt},
      {"minimax 3 becomes 5", in(" MINIMAX-H3-2K ", "2K", "16:9", 3), "6", "2K", "readonly", "16:9",
       "normal", DurationSpinConfig{{}, 5, 15}, 5},
      {"minimax keeps 0 and 20", in("minimax-h3-2k", "1080p", "16:9", 0), "6", "480p", "readonly",
       "16:9", "normal", DurationSpinConfig{{}, 5, 15}, std::nullopt},
      {"grok from 1 second", in("grok-video", "1080p", "4:3", 1), "7", "480p", "readonly", "4:3",
       "normal", DurationSpinConfig{{}, 1, 15}, std::nullopt},
      {"grok 1.5 offers 1080p", in("grok-video-1.5", "1080p", "4:3", 1), "7", "1080p", "readonly",
       "4:3", "normal", DurationSpinConfig{{}, 1, 15}, std::nullopt},
      {"no family", in("my-model", "720p", "4:3", 40), "8", "720p", "readonly", "4:3", "normal",
       DurationSpinConfig{{}, 4, 15}, std::nullopt},
      {"blank model uses the first listed", in("  ", "720p", "4:3", 8), "8", "720p", "readonly",
       "4:3", "normal", DurationSpinConfig{{}, 4, 15}, std::nullopt},
  };
  // The case name is attached to each check because a failure inside the loop would otherwise not
  // tell which table entry caused it.
  for (const Case& c : cases) {
    const VideoControlsState s = video_controls_state(c.input);
    EXPECT_EQ(s.row, c.row) << c.name;
    EXPECT_EQ(s.resolution, c.resolution) << c.name;
    EXPECT_EQ(s.resolution_box_state, c.resolution_box) << c.name;
    EXPECT_EQ(s.ratio, c.ratio) << c.name;
    EXPECT_EQ(s.duration_spin_state, c.duration_box) << c.name;
    // This has to be a fatal check: the lines below dereference both optionals, and a non-fatal
    // mismatch would let them read an empty one.
    ASSERT_EQ(s.duration_config.has_value(), c.config.has_value()) << c.name;
    if (c.config) {
      EXPECT_EQ(s.duration_config->values, c.config->values) << c.name;
      EXPECT_EQ(s.duration_config->from, c.config->from) << c.name;
      EXPECT_EQ(s.duration_config->to, c.config->to) << c.name;
    }
    // Comparing the optionals themselves also catches a needless write-back, since a value equal
    // to the input still differs from nullopt.
    EXPECT_EQ(s.store_duration, c.stored) << c.name;
    // Everything is decided in the same pass, whatever had to be fitted.
    EXPECT_EQ(s.language_box_state, "readonly") << c.name;
  }
  // The order of the choices matters as well as their content: the two lists hold the same six
  // ratios, but 4:3 comes before 3:4 in the first and after it in the second.
  EXPECT_EQ(video_controls_state(in("苍seedance-2.5-480p", "", "", 8)).ratio_choices,
            (Strings{"16:9", "9:16", "1:1", "21:9", "4:3", "3:4"}));
  EXPECT_EQ(video_controls_state(in("x", "", "", 8)).ratio_choices,
            (Strings{"16:9", "9:16", "1:1", "21:9", "3:4", "4:3"}));
}

// Rows 1 and 6 stand for the two rules that read the duration, fitted and minimum five. The
// general row does not read it, so the same empty box raises no error there and the pass runs on
// to build the prompt box.
TEST(VideoControlsTest, AnEmptiedDurationBoxIsAnErrorWhereTheRowReadsIt) {
  EXPECT_TRUE(
      video_controls_state(in("苍seedance-2.5-480p", "", "", std::nullopt)).duration_unreadable);
  EXPECT_TRUE(video_controls_state(in("minimax-h3-2k", "", "", std::nullopt)).duration_unreadable);
  const VideoControlsState general = video_controls_state(in("seedance-2.0", "", "", std::nullopt));
  EXPECT_FALSE(general.duration_unreadable);
  EXPECT_TRUE(general.prompt_box.has_value());
}

TEST(VideoControlsTest, WorkModesAndTheTemplateSwitch) {
  VideoControlsInput on = in("seedance-2.0", "480p", "16:9", 8, "图生视频", true);
  on.theme = "light";
  const VideoControlsState a = video_controls_state(on);
  EXPECT_EQ(a.store_template_enabled, true);
  EXPECT_EQ(a.gpt_check_state, "normal");
  EXPECT_EQ(a.template_box_state, "readonly");
  ASSERT_TRUE(a.prompt_box);
  EXPECT_EQ(a.prompt_box->state, "disabled");
  EXPECT_EQ(a.prompt_box->background, "#e3e3e3");
  EXPECT_EQ(a.prompt_box->foreground, "#252525");
  EXPECT_EQ(a.prompt_box->cursor, "#20252b");
  EXPECT_EQ(a.prompt_box->label, "模板模式\n（无需填写）");
  EXPECT_EQ(a.prompt_box->count_spin_state, "disabled");

  // With the switch off the template setting must still be stored, as false, because the mode is
  // image to video. This input keeps the default theme, so the dark colours are checked here and
  // the light ones above.
  const VideoControlsState off =
      video_controls_state(in("seedance-2.0", "480p", "16:9", 8, "图生视频", false));
  EXPECT_EQ(off.store_template_enabled, false);
  EXPECT_EQ(off.gpt_check_state, "normal");
  EXPECT_EQ(off.template_box_state, "disabled");
  EXPECT_EQ(off.prompt_box->state, "normal");
  EXPECT_EQ(off.prompt_box->background, "#1f1f1f");
  EXPECT_EQ(off.prompt_box->cursor, "#ffffff");
  EXPECT_EQ(off.prompt_box->label, "视频提示词\n（每段一条）");

  // The switch is on here but must have no effect: text to video stores no template value,
  // disables both template controls and keeps the prompt box and its count editable.
  const VideoControlsState text =
      video_controls_state(in("seedance-2.0", "480p", "16:9", 8, "文生视频", true));
  EXPECT_FALSE(text.store_template_enabled.has_value());
  EXPECT_EQ(text.gpt_check_state, "disabled");
  EXPECT_EQ(text.template_box_state, "disabled");
  EXPECT_EQ(text.language_box_state, "readonly");
  EXPECT_EQ(text.prompt_box->state, "normal");
  EXPECT_EQ(text.prompt_box->count_spin_state, "normal");

  // A mode outside the two video modes still fits the model's values, so 480p becomes 720p and 8
  // seconds becomes 10, but it gets no prompt box and a disabled language box.
  const VideoControlsState image =
      video_controls_state(in("seedance2.0-900-3", "480p", "1:1", 8, "图生图", true));
  EXPECT_EQ(image.resolution, "720p");
  EXPECT_EQ(image.store_duration, 10);
  EXPECT_EQ(image.gpt_check_state, "disabled");
  EXPECT_EQ(image.language_box_state, "disabled");
  EXPECT_FALSE(image.prompt_box.has_value());
}

}  // namespace
}  // namespace velmar
