/*
 * Runs single text-to-image attempts against a fake image service and reads the saved files back
 * from disk. The fixture owns the service, folder, name lease and stop flag; a run is planned from
 * them, a client is wrapped as a generator, and both go to `run_text_to_image_one`. Request counts
 * kept by the service show how often an attempt really reached it. The last test uses no service:
 * it turns stored records into client settings and compares the resulting members.
 */
#include "text_to_image_logic/single_image.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/text.h"
#include "image_client/test_support.h"
#include "images/vips_image.h"
#include "records/failures.h"
#include "settings/image_client_conversion.h"
#include "settings/run_options_parse.h"
#include "testing/fake_image_service.h"
#include "testing/file_size_limit.h"
#include "testing/png_writer.h"
#include "testing/temp_dir.h"
#include "text_to_image_logic/test_support.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using test_client::InstantClock;
using test_client::no_system_route;

/// A 2 x 2 RGBA PNG; `see_through` makes one pixel transparent.
std::string rgba_png(bool see_through) {
  std::string samples;
  for (int i = 0; i < 4; ++i) samples += std::string{'\x40', '\x80', '\xc0', '\xff'};
  // Samples lie as R, G, B, A per pixel, so index 3 is the alpha of the first pixel; the other
  // three pixels stay opaque.
  if (see_through) samples[3] = '\0';
  return stored_png_bytes(2, 2, 6, samples);
}

// Judges the content by its leading bytes, so a file whose extension and encoding disagree is
// caught. In WebP the tag "WEBP" follows a 4-byte "RIFF" and a 4-byte length, hence offset 8; the
// size check comes first because `substr` throws when its start is past the end.
std::string kind_of(const std::string& bytes) {
  if (starts_with(bytes, "\x89PNG")) return "png";
  if (starts_with(bytes, "\xff\xd8")) return "jpeg";
  if (bytes.size() > 12 && bytes.substr(8, 4) == "WEBP") return "webp";
  return "other";
}

// GoogleTest builds a new fixture for each test, so request counts, leased names and the folder
// start afresh there, but they carry over between the cases looped inside one test.
class TextToImageOne : public ::testing::Test {
 protected:
  TextToImageRun run_for(const std::string& format, const std::string& background) {
    return testing::fake_service_text_run(service_.base_url(), dir_.path(), {"一只猫"}, format,
                                          background, 2, lease_);
  }
  // Each call makes a new client. Its settings point at `clock_`, so a generator must not outlive
  // the fixture.
  TextImageGenerator generator(const TextToImageRun& run) {
    ImageClientSettings settings = image_client_settings(run.options.client);
    settings.clock = &clock_;
    settings.send_system = no_system_route;
    return make_client_text_generator(settings);
  }
  std::size_t creations() const { return service_.api().count("POST", "/v1/images/generations"); }

  FakeImageService service_{{.polls_until_done = 1}};
  InstantClock clock_;
  TempDir dir_;
  OutputNameLease lease_;
  StopEvent stop_;
};

TEST_F(TextToImageOne, TheEffectiveFormatChoosesThePlannedPathAndTheEncoding) {
  struct Case {
    const char* name;
    std::string format;
    std::string background;
    bool see_through;
    std::string file;
    std::string kind;
  };
  // The first two rows send the same see-through image: "正常" still gives a JPEG, while "自动"
  // switches to the PNG name. Row three differs from row two only in its opaque image and stays
  // JPEG, so the choice depends on the bytes returned.
  const Case cases[] = {
      {"normal jpg", "jpg", "正常", true, "text2image_00001.jpg", "jpeg"},
      {"auto with alpha goes to the png twin", "jpg", "自动", true, "text2image_00001.png", "png"},
      {"auto without alpha stays jpeg", "jpg", "自动", false, "text2image_00001.jpg", "jpeg"},
      {"transparent is png", "jpg", "透明背景", false, "text2image_00001.png", "png"},
      {"webp", "webp", "正常", false, "text2image_00001.webp", "webp"},
  };
  for (const Case& c : cases) {
    service_.set_image(rgba_png(c.see_through));
    const TextToImageRun run = run_for(c.format, c.background);
    // The service lives through the whole loop, so the count is compared with its value before
    // this attempt.
    const std::size_t before = creations();
    const fs::path path = run_text_to_image_one(1, run.prompts[0], run, generator(run), stop_);
    EXPECT_EQ(path.filename(), c.file) << c.name;
    const std::string bytes = read_file_bytes(path);
    EXPECT_EQ(kind_of(bytes), c.kind) << c.name;
    const DecodedImage decoded = decode_image_bytes(bytes, ReadOrder::random);
    // The service returns a 2 x 2 image, so 1024 pixels can only come from the resize to the run's
    // "1024x1024".
    EXPECT_EQ(decoded.image.width(), 1024) << c.name;
    EXPECT_EQ(decoded.image.height(), 1024) << c.name;
    EXPECT_EQ(creations(), before + 1) << c.name << ": one request per attempt";
    const std::string prompt =
        service_.api().requests("POST", "/v1/images/generations").back().json().value("prompt", "");
    EXPECT_TRUE(starts_with(prompt, "一只猫")) << c.name;
    EXPECT_EQ(contains(prompt, "透明底强制规则"), c.background == "透明背景") << c.name;
    // Every row expects number 00001, so the file and both leased names are given up before the
    // next row plans its own.
    fs::remove(path);
    lease_.release(run.plan.output_paths[0]);
    lease_.release(run.plan.png_output_paths[0]);
  }
}

TEST_F(TextToImageOne, AStopBeforeTheStartSendsNothingAndAFailureIsOneAttempt) {
  const TextToImageRun run = run_for("jpg", "正常");
  stop_.set();
  try {
    run_text_to_image_one(1, "p", run, generator(run), stop_);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "任务已停止");
  }
  EXPECT_EQ(creations(), 0u);
  // The same flag serves the second attempt, which would otherwise end before its request too.
  stop_.clear();
  service_.script(FakeImageEndpoint::generations, {FakeReply::text("upstream busy", 503)});
  EXPECT_THROW(run_text_to_image_one(1, "p", run, generator(run), stop_), std::exception);
  EXPECT_EQ(creations(), 1u) << "the client does not retry: the rounds do";
  // The generator throws before the write step is reached, so nothing appears under the planned
  // name.
  EXPECT_FALSE(fs::exists(run.plan.output_paths[0]));
}

TEST_F(TextToImageOne, AWriteCutShortLeavesNoTornImageAndTheNextAttemptSavesIt) {
  service_.set_image(rgba_png(false));
  const TextToImageRun run = run_for("jpg", "正常");
  const fs::path planned = run.plan.output_paths[0];
  write_file_bytes(planned, "stray");  // e.g. left by a crash: the next attempt replaces it
  {
    // The limit holds only inside this block; the attempt after it runs without the limit and can
    // save its image.
    const FileSizeLimit limit(1000);
    // A failed save is the local kind, which the rounds never send again.
    EXPECT_THROW(run_text_to_image_one(1, "p", run, generator(run), stop_),
                 GeneratedImageSaveError);
  }
  // The old content survives because the planned name is replaced only once the new bytes are
  // completely written.
  EXPECT_EQ(read_file_bytes(planned), "stray");
  const fs::path saved = run_text_to_image_one(1, "p", run, generator(run), stop_);
  EXPECT_EQ(saved, planned);
  EXPECT_EQ(kind_of(read_file_bytes(planned)), "jpeg");
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir_.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u) << "no temporary file is left";
}

}  // namespace
}  // namespace velmar

namespace velmar {
namespace {

TEST(TextToImageClientSettings, TimeOutIs180AndAbsentMembersAreEmpty) {
  struct Case {
    Json record;
    std::string size;
    std::string background;
    std::string output_format;
  };
  // Rows cover values of unexpected kinds: the number 1024 becomes "1024", true becomes "true",
  // and null becomes empty text like an absent member. An unknown background passes through and
  // leaves "jpg" alone, whereas "透明背景" turns "jpg" into "png".
  const std::vector<Case> cases = {
      {Json{{"size", "64x64"}, {"format", "jpg"}, {"background", "正常"}, {"timeout", 30}}, "64x64",
       "正常", "jpg"},
      {Json{{"format", "jpg"}}, "", "", "jpg"},
      {Json{{"format", "jpg"}, {"background", "透明背景"}}, "", "透明背景", "png"},
      {Json{{"size", 1024}, {"format", "png"}, {"background", nullptr}}, "1024", "", "png"},
      {Json{{"size", true}, {"format", "jpg"}, {"background", "奇怪"}}, "true", "奇怪", "jpg"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const ImageClientSettings client =
        image_client_settings(parse_text_window_client_options(cases[i].record));
    // The first row stores a timeout of 30 and still must give 180, so the record's own value has
    // no effect.
    EXPECT_EQ(client.timeout, Json(180));
    EXPECT_EQ(client.retries, Json(0));
    EXPECT_EQ(client.size, cases[i].size);
    EXPECT_EQ(client.background, cases[i].background);
    EXPECT_EQ(client.output_format, cases[i].output_format);
  }
}

}  // namespace
}  // namespace velmar
