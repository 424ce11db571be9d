/*
 * Checks the JSON bodies and prompt labels of the video model families by comparing exact text, so
 * a changed key order fails just like a wrong value. The inputs helper turns short arguments into
 * a VideoBodyInputs, build_video_payload picks the family from the model name, and dump gives the
 * text to compare. Further tests call the 苍 and yman builders directly to reach their limits, swap
 * the references inside a finished body, and read the labels. The tests share no state and can run
 * in any order.
 */
#include "video/payloads.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

using Urls = std::vector<std::string>;

// Derives api_resolution from resolution, so a case gives one label and the two fields cannot
// disagree: "2K" stays "2K" in resolution and becomes "2k" in api_resolution. The duration goes in
// as given, not fitted to the model, which lets the cases show what a builder does with unusual
// seconds.
VideoBodyInputs inputs(std::string model, std::string prompt, long long duration,
                       std::string resolution, std::string aspect, Urls uris, int max_refs) {
  VideoBodyInputs in;
  in.model = std::move(model);
  in.prompt = std::move(prompt);
  in.duration = duration;
  // Copied rather than moved, because the next line still reads the label.
  in.resolution = resolution;
  in.api_resolution = video_api_resolution(resolution);
  in.aspect_ratio = std::move(aspect);
  in.video_uris = std::move(uris);
  in.max_video_refs = max_refs;
  return in;
}

TEST(VideoPayloadTest, EachFamilyGetsItsBodyAsJsonText) {
  struct Case {
    const char* name;
    VideoBodyInputs in;
    // The complete expected body. An entry that a family leaves out has to be missing here, since
    // a null or an empty list would be printed and break the match.
    std::string json;
  };
  // The rows show which bodies fit the seconds themselves. For yman, 12 becomes "10" with
  // seedance2.0-900-720p and 8 becomes "30" with seedance2.5-9图; for 苍, 100 becomes 30. The other
  // rows send the number unchanged, or not at all for omni. The reference limit shows in the omni
  // row, where three addresses and a limit of 2 leave u1 and u2.
  const Case cases[] = {
      {"keik text to video: no resolution, no audio, no references",
       inputs("sd2-900", "p", 8, "模型固定", "16:9", {}, 9),
       R"({"model":"sd2-900","prompt":"p","aspect_ratio":"16:9","duration":8})"},
      {"keik typed in capitals is sent as typed, references under images",
       inputs("SD2-900", "p", 8, "模型固定", "16:9", {"u1"}, 9),
       R"({"model":"SD2-900","prompt":"p","aspect_ratio":"16:9","duration":8,"images":["u1"]})"},
      {"omni with two references: no duration, resolution or audio",
       inputs("omni-v2v-no-water", "p", 8, "模型固定", "9:16", {"u1", "u2", "u3"}, 2),
       R"({"model":"omni-v2v-no-water","prompt":"p","aspect_ratio":"9:16","reference_image_urls":["u1","u2"]})"},
      {"sd7 writes every @image label with a capital I",
       inputs("sd7-seedance-2.0-1080p", "@image1 与 @IMAGE12 和 @images", 8, "1080p", "16:9",
              {"u1"}, 5),
       R"({"model":"sd7-seedance-2.0-1080p","prompt":"@Image1 与 @Image12 和 @images","aspect_ratio":"16:9","duration":8,"generate_audio":true,"reference_image_urls":["u1"]})"},
      {"sd5 with references asks for the media mode",
       inputs("sd5-seedance-2.0", "p", 10, "720p", "16:9", {"u1", "u2"}, 9),
       R"({"model":"sd5-seedance-2.0","prompt":"p","aspect_ratio":"16:9","duration":10,"resolution":"720p","generate_audio":true,"reference_image_urls":["u1","u2"],"reference_mode":"media"})"},
      {"sd5 without references has no mode",
       inputs("sd5-seedance-2.0", "p", 10, "720p", "16:9", {}, 9),
       R"({"model":"sd5-seedance-2.0","prompt":"p","aspect_ratio":"16:9","duration":10,"resolution":"720p","generate_audio":true})"},
      {"grok: resolution, no audio, references under image_urls",
       inputs("grok-video", "p", 5, "480p", "1:1", {"u1", "u2"}, 1),
       R"({"model":"grok-video","prompt":"p","aspect_ratio":"1:1","duration":5,"resolution":"480p","image_urls":["u1"]})"},
      {"minimax at 2K sends 2k and audio", inputs("minimax-h3-2k", "p", 15, "2K", "21:9", {}, 5),
       R"({"model":"minimax-h3-2k","prompt":"p","aspect_ratio":"21:9","duration":15,"resolution":"2k","audio":true})"},
      {"sd8: no resolution and no audio",
       inputs("sd8-seedance-2.0-fast", "p", 10, "模型固定", "1:1", {}, 9),
       R"({"model":"sd8-seedance-2.0-fast","prompt":"p","aspect_ratio":"1:1","duration":10})"},
      {"yman 900-720p: the svip name, seconds as text, landscape 720p size",
       inputs("seedance2.0-900-720p", " p ", 12, "720p", "16:9", {}, 9),
       R"({"model":"seedance2.0-svip-900-720p","prompt":" p ","seconds":"10","size":"720x405"})"},
      {"yman 9图 at 1080p 9:16 with references: cleaned records and the asset mode",
       inputs("seedance2.5-9图", "p", 8, "1080p", "9:16", {" u1 ", "  ", "u2"}, 9),
       R"({"model":"seedance2.5-9图","prompt":"p","seconds":"30","size":"1080x1920","reference_images":[{"url":"u1"},{"url":"u2"}],"reference_mode":"asset"})"},
      {"yman 9图 without references: four keys only",
       inputs("seedance2.5-9图", "p", 8, "1080p", "9:16", {}, 9),
       R"({"model":"seedance2.5-9图","prompt":"p","seconds":"30","size":"1080x1920"})"},
      {"cang 480p ignores the resolution and keeps its ratio order",
       inputs("苍seedance-2.5-480p", "p", 100, "1080p", "4:3", {""}, 30),
       R"({"model":"sd4-seedance-2.5-480p","prompt":"p","aspect_ratio":"4:3","duration":30,"resolution":"480p","generate_audio":true})"},
      {"no family: audio and resolution",
       inputs("seedance-2.0-fast", "p", 8, "480p", "3:4", {"u1"}, 4),
       R"({"model":"seedance-2.0-fast","prompt":"p","aspect_ratio":"3:4","duration":8,"resolution":"480p","audio":true,"reference_image_urls":["u1"]})"},
      {"sd4: generate_audio", inputs("sd4-seedance-2.0-mini", "p", 8, "720p", "16:9", {}, 4),
       R"({"model":"sd4-seedance-2.0-mini","prompt":"p","aspect_ratio":"16:9","duration":8,"resolution":"720p","generate_audio":true})"},
  };
  // All rows report from this one line, so the case name is added to tell which body differs.
  // EXPECT lets the remaining rows run after a mismatch.
  for (const Case& c : cases) EXPECT_EQ(build_video_payload(c.in).dump(), c.json) << c.name;
}

TEST(VideoPayloadTest, CangKeepsThirtyCleanedAddressesAndAnIntegerDuration) {
  // Two blanks stand before 31 padded addresses to fix the order of the steps: cleaning comes
  // first, then the cut to 30. That leaves u1 to u30. A cut made before cleaning would keep only
  // u1 to u28.
  Urls urls = {" ", ""};
  for (int i = 1; i <= 31; ++i) urls.push_back(" u" + std::to_string(i) + " ");
  // The duration goes in as the text "30" and must come out as the number 29, so this checks both
  // the conversion and the lower maximum of the 720p model; the 480p row above reaches 30. The
  // prompt keeps its leading space.
  const VideoPayload body =
      build_cang_seedance25_payload("苍seedance-2.5-720p", " p", "30", "21:9", urls);
  std::string list;
  // Builds "u1","u2" and so on up to "u30", quoted and without padding, with a comma before each
  // item except the first.
  for (int i = 1; i <= 30; ++i)
    list += (i > 1 ? "," : "") + std::string("\"u") + std::to_string(i) + "\"";
  EXPECT_EQ(
      body.dump(),
      R"({"model":"sd4-seedance-2.5-720p","prompt":" p","aspect_ratio":"21:9","duration":29,"resolution":"720p","generate_audio":true,"reference_image_urls":[)" +
          list + "]}");
}

TEST(VideoPayloadTest, YmanCutsReferencesToTheModelLimit) {
  Urls urls;
  // Forty addresses exceed both limits checked below, so the sizes come from the model's maximum
  // and not from the input.
  for (int i = 0; i < 40; ++i) urls.push_back("u" + std::to_string(i));
  EXPECT_EQ(
      build_yman_video_payload("seedance2.5-kl", "p", 8, "720p", "16:9", urls)["reference_images"]
          .size(),
      30u);
  EXPECT_EQ(
      build_yman_video_payload("seedance2.0-me", "p", 8, "720p", "16:9", urls)["reference_images"]
          .size(),
      9u);
  // Both arguments carry spaces and the resolution a capital P, which checks that they are
  // normalized before the comparison. The next line shows that a ratio other than "9:16", here
  // "1:1", gets the landscape size.
  EXPECT_EQ(yman_video_size(" 9:16 ", " 1080P "), "1080x1920");
  EXPECT_EQ(yman_video_size("1:1", "720p"), "720x405");
  EXPECT_EQ(yman_video_size("9:16", "720p"), "405x720");
}

TEST(VideoPayloadTest, AReuploadReplacesOnlyTheReferenceEntry) {
  struct Case {
    const char* model;
    // The key the references stand under when the body is built; the replacement has to write to
    // the same one.
    std::string before_key;
    std::string after;
  };
  const Case cases[] = {
      {"seedance2.5-9图", "reference_images", R"([{"url":"n1"},{"url":"n2"}])"},
      {"sd2-900", "images", R"(["n1","n2"])"},
      {"grok-video-1.5", "image_urls", R"(["n1","n2"])"},
      {"苍seedance-2.5-480p", "reference_image_urls", R"(["n1","n2"])"},
      {"sd5-seedance-2.0", "reference_image_urls", R"(["n1","n2"])"},
  };
  for (const Case& c : cases) {
    VideoPayload body = build_video_payload(inputs(c.model, "p", 8, "720p", "16:9", {"o1"}, 9));
    // Counted before the swap. If the new addresses went under another key, the old entry would
    // remain beside it and the count would grow by one.
    const std::size_t keys = body.size();
    // Null stands in for a missing mode, so one comparison serves the rows with a mode ("asset"
    // for the yman row, "media" for sd5) and those without.
    const Json mode = body.value("reference_mode", Json());
    // Three new addresses with a limit of 2 check that the cut applies on replacement too: n3 must
    // not appear.
    replace_payload_references(body, c.model, {"n1", "n2", "n3"}, 2);
    EXPECT_EQ(body[c.before_key].dump(), c.after) << c.model;
    EXPECT_EQ(body.size(), keys) << c.model;
    EXPECT_EQ(body.value("reference_mode", Json()), mode) << c.model;
  }
}

// These labels end up inside prompts, so a wrong letter case or wording would leave the prompt
// pointing at no image. The index is 1-based and is printed as it is.
TEST(VideoPayloadTest, ReferenceLabelsFollowTheFamily) {
  EXPECT_EQ(video_reference_label("sd7-seedance-2.0-720p", 2), "@Image2");
  for (const char* model : {"grok-video", "sd2-900", "omni-v2v-no-water", "seedance2.0-me"}) {
    EXPECT_EQ(video_reference_label(model, 2), "第2张参考图") << model;
  }
  // A model of no family and the 苍 model share the lower-case form, unlike sd7 above.
  EXPECT_EQ(video_reference_label("seedance-2.0", 1), "@image1");
  EXPECT_EQ(video_reference_label("苍seedance-2.5-480p", 3), "@image3");
}

}  // namespace
}  // namespace velmar
