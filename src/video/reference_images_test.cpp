/*
 * Checks upload order, caching, failure texts, the JPEG quality and size ladder and the data URI,
 * using images written to a temporary directory. The upload tests share a fixture whose seams lead
 * to a fake video service and whose line collector records progress messages, so a test can
 * compare the returned addresses with the requests received and the lines logged. The encoder and
 * data URI tests need no service and work on files alone. Failures that end in a codec's or host's
 * own wording are compared by their start.
 */
#include "video/reference_images.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/path_text.h"
#include "base/text.h"
#include "images/test_support.h"
#include "records/file_names.h"
#include "testing/temp_dir.h"
#include "video/test_support.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using namespace velmar::test_images;
using video_test::Lines;
using video_test::seams_for;

// seams_ is built from fake_ and clock_, so it has to stay declared after them: members are
// initialised in declaration order.
class VideoReferenceTest : public ::testing::Test {
 protected:
  // Writes a valid one-colour PNG of 24 × 16 pixels, small enough to need neither shrinking nor a
  // second encoding.
  fs::path image(const std::string& name) {
    return write_temp(dir_.path(), name, png_of(solid(24, 16, {200, 40, 40})));
  }
  // The fallback text matches no expected message, so a call that does not throw shows up as a
  // failed comparison.
  std::string error_of(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "(no error)";
  }

  TempDir dir_;
  FakeVideoService fake_;
  FakeClock clock_;
  VideoSeams seams_ = seams_for(fake_, clock_);
  Lines lines_;
};

// The main image is also in the list but counts once, so seven files make an order of seven and
// the sixth and seventh are named. The absence of requests and log lines shows that the count is
// tested before any image is handled.
TEST_F(VideoReferenceTest, TooManyImagesFailBeforeAnythingHappens) {
  std::vector<fs::path> paths;
  for (int i = 1; i <= 7; ++i) paths.push_back(image("p" + std::to_string(i) + ".png"));
  const std::string message = error_of(
      [&] { _video_freeimage_reference_urls(paths[0], paths, lines_.emit(), 5, nullptr, seams_); });
  EXPECT_EQ(message, "当前视频模型最多支持 5 张参考图，本组共有 7 张；超出上限：p6.png、p7.png。");
  EXPECT_TRUE(fake_.http().requests().empty());
  EXPECT_TRUE(lines_.all().empty());
  // Exactly the maximum passes.
  paths.resize(5);
  EXPECT_EQ(_video_freeimage_reference_urls(paths[0], paths, lines_.emit(), 5, nullptr, seams_)
                .urls.size(),
            5u);
}

TEST_F(VideoReferenceTest, TheMainImageComesFirstAndOnce) {
  const fs::path a = image("a.png"), b = image("b.png"), m = image("main.png");
  // The main image moves from the middle to the front, while the repeated a keeps both places:
  // only entries equal to the main image are dropped.
  EXPECT_EQ(reference_upload_order(m, {a, m, b, a}), (std::vector<fs::path>{m, a, b, a}));
  EXPECT_EQ(reference_upload_order(m, {a, b}), (std::vector<fs::path>{m, a, b}));
}

TEST_F(VideoReferenceTest, TheUploadFormAndTheAddressesInOrder) {
  const fs::path main = image("主图.png");
  const fs::path other = image("___.webp.png");
  ReferenceUrlCache cache;
  // The list puts the other image first, yet the main one must get the first upload and the first
  // address.
  const ReferenceUrls got =
      _video_freeimage_reference_urls(main, {other, main}, lines_.emit(), 5, &cache, seams_);
  const std::string base = "https://127.0.0.1:" + std::to_string(fake_.http().port()) + "/files/";
  EXPECT_EQ(got.urls, (std::vector<std::string>{base + "ref-1.jpg", base + "ref-2.jpg"}));
  EXPECT_EQ(got.ordered_paths, (std::vector<fs::path>{main, other}));
  const std::vector<FakeRequest> uploads = fake_.http().requests("POST", "/api/1/upload");
  ASSERT_EQ(uploads.size(), 2u);
  const std::vector<FakePart>& parts = uploads[0].parts;
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].name, "key");
  EXPECT_EQ(parts[0].content, "fi-key");
  EXPECT_EQ(parts[1].name, "action");
  EXPECT_EQ(parts[1].content, "upload");
  EXPECT_EQ(parts[2].name, "format");
  EXPECT_EQ(parts[2].content, "json");
  EXPECT_EQ(parts[3].name, "source");
  EXPECT_EQ(parts[3].filename, "主图.jpg");
  EXPECT_EQ(parts[3].content_type, "image/jpeg");
  // The source was a PNG, so a JPEG loader recognising the bytes proves a real conversion and not
  // just a new suffix.
  EXPECT_EQ(loader_of(parts[3].content), "jpegload_buffer");
  // Only the last suffix comes off, leaving "___.webp", which safe_name reduces to "webp" before
  // ".jpg" is added.
  EXPECT_EQ(uploads[1].part("source")->filename, "webp.jpg");
  const std::vector<std::string> lines = lines_.all();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(starts_with(lines[0], "上传参考图 @Image1：主图.png → JPG ")) << lines[0];
  EXPECT_TRUE(ends_with(lines[0], "KB"));
  EXPECT_EQ(cache.size(), 2u);
}

TEST_F(VideoReferenceTest, TheCacheUploadsOneFileOnceUnderAnySpelling) {
  const fs::path main = image("m.png");
  fs::create_directory(dir_ / "sub");
  // Unequal to main as a path, so the upload order keeps both; it resolves to the same file, so
  // both share one cache key.
  const fs::path other_spelling = dir_ / "sub" / ".." / "m.png";
  ReferenceUrlCache cache;
  const ReferenceUrls got = _video_freeimage_reference_urls(main, {main, other_spelling},
                                                            lines_.emit(), 5, &cache, seams_);
  EXPECT_EQ(fake_.http().count("POST", "/api/1/upload"), 1u);
  ASSERT_EQ(got.urls.size(), 2u);
  EXPECT_EQ(got.urls[0], got.urls[1]);
  EXPECT_TRUE(lines_.any_contains("复用已上传参考图 @Image2：m.png"));
  // Without a cache every position is uploaded.
  _video_freeimage_reference_urls(main, {main, other_spelling}, lines_.emit(), 5, nullptr, seams_);
  // One upload from the cached call plus two from the call without a cache.
  EXPECT_EQ(fake_.http().count("POST", "/api/1/upload"), 3u);
}

// Each case sets one reply of the host and runs a single upload against it. The outcome is the
// returned address or the failure text, and the "Freeimage" prefix of the expectation tells which
// comparison applies.
TEST_F(VideoReferenceTest, TheHostsRepliesDecide) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::string outcome;  // the address, or the start of the failure
  };
  // The tag takes 6 characters, so the expected 300 are the tag and 294 of the 400 filler
  // characters, and the cut falls inside the filler.
  const std::string page = "<html>" + std::string(400, 'x') + "</html>";
  // The first reply is given as raw text because its escaped slashes and the blanks around the
  // address must reach the parser exactly as written.
  const Case cases[] = {
      {"an escaped https address",
       FakeReply::text(R"({"status_code":200,"image":{"url":" https:\/\/i.host\/a.jpg "}})", 200,
                       "application/json"),
       "https://i.host/a.jpg"},
      {"a scheme in capitals passes unchanged",
       FakeReply::json({{"status_code", 200}, {"image", {{"url", "HTTPS://I.host/B.jpg"}}}}),
       "HTTPS://I.host/B.jpg"},
      {"a plain http address is refused",
       FakeReply::json({{"status_code", 200}, {"image", {{"url", "http://i.host/a.jpg"}}}}),
       "Freeimage上传失败：m.png · HTTP 200 · "},
      {"a status code given as text is refused",
       FakeReply::json({{"status_code", "200"}, {"image", {{"url", "https://i.host/a.jpg"}}}}),
       "Freeimage上传失败：m.png · HTTP 200 · "},
      {"the host's error text",
       FakeReply::json({{"status_code", 400}, {"error", "Invalid API key"}}, 400),
       "Freeimage上传失败：m.png · HTTP 400 · Invalid API key"},
      {"an HTML page: its first 300 characters", FakeReply::text(page, 502, "text/html"),
       "Freeimage上传失败：m.png · HTTP 502 · " + page.substr(0, 300)},
  };
  const fs::path main = image("m.png");
  for (const Case& c : cases) {
    fake_.http().on("POST", "/api/1/upload", c.reply);
    // A new cache for each case: with a shared one, the address from the first case would be
    // reused and the later replies would not be requested.
    ReferenceUrlCache cache;
    std::string outcome;
    try {
      outcome = _video_freeimage_reference_urls(main, {main}, lines_.emit(), 5, &cache, seams_)
                    .urls.at(0);
    } catch (const std::exception& error) {
      outcome = error.what();
      // A refused upload must leave no address behind, or a later call would reuse it instead of
      // trying again.
      EXPECT_TRUE(cache.empty()) << c.name;
    }
    if (starts_with(c.outcome, "Freeimage")) {
      EXPECT_TRUE(starts_with(outcome, c.outcome)) << c.name << ": " << outcome;
      // The access key is part of the upload form, so this makes sure it does not surface in a
      // failure text that people read.
      EXPECT_EQ(outcome.find("fi-key"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(outcome, c.outcome) << c.name;
    }
  }
}

TEST_F(VideoReferenceTest, AnUndecodableImageNamesTheFile) {
  const fs::path broken = write_temp(dir_.path(), "broken.jpg", "not a picture");
  // The list is empty, but the main image is still in the order. Encoding comes before the upload,
  // so no request may have been made.
  EXPECT_TRUE(starts_with(error_of([&] {
                            _video_freeimage_reference_urls(broken, {}, lines_.emit(), 5, nullptr,
                                                            seams_);
                          }),
                          "参考图转JPG失败：broken.jpg · "));
  EXPECT_TRUE(fake_.http().requests().empty());
}

TEST_F(VideoReferenceTest, NamesInGbkReadAsTheirCharactersInFailures) {
  // "毛衣" in GBK, as unpacked from an archive.
  const std::string sweater = "\xC3\xAB\xD2\xC2";
  const fs::path first = image(sweater + "_1.png");
  const fs::path second = image(sweater + "_2.png");
  const fs::path broken = write_temp(dir_.path(), sweater + "_3.jpg", "not a picture");
  const fs::path gif = write_temp(dir_.path(), sweater + "_4.gif", "GIF89a");
  const fs::path big = dir_ / (sweater + "_5.jpg");
  write_file_bytes(big, "");
  // Grows the empty file to one byte over the limit without building that much data in memory.
  fs::resize_file(big, VIDEO_DATA_URI_MAX_BYTES + 1);
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string start;
  };
  const Case cases[] = {
      {"too many images",
       [&] { _video_freeimage_reference_urls(first, {second}, lines_.emit(), 1, nullptr, seams_); },
       "当前视频模型最多支持 1 张参考图，本组共有 2 张；超出上限：毛衣_2.png。"},
      {"an undecodable image",
       [&] { _video_freeimage_reference_urls(broken, {}, lines_.emit(), 5, nullptr, seams_); },
       "参考图转JPG失败：毛衣_3.jpg · "},
      {"a refused upload",
       [&] {
         // The refusal is set inside the call that needs it. The two cases before it fail before
         // any request, and the two after it use no service.
         fake_.http().on("POST", "/api/1/upload",
                         FakeReply::json({{"status_code", 400}, {"error", "bad"}}, 400));
         _video_freeimage_reference_urls(first, {}, lines_.emit(), 5, nullptr, seams_);
       },
       "Freeimage上传失败：毛衣_1.png · HTTP 400"},
      {"a type the service does not take", [&] { _video_image_data_uri(gif); },
       "视频参考图仅支持 png/jpg/webp：毛衣_4.gif"},
      {"a file over the size", [&] { _video_image_data_uri(big); }, "参考图超过25MB：毛衣_5.jpg"},
  };
  for (const Case& c : cases) {
    const std::string message = error_of(c.call);
    EXPECT_TRUE(starts_with(message, c.start)) << c.name << ": " << message;
  }
}

// The log shows the converted characters, while the uploaded name is derived from the path's own
// text. Both calls share one cache, so the first logs an upload, the second logs a reuse, and the
// host receives one request.
TEST_F(VideoReferenceTest, AnUploadOfANameInGbkShowsItsCharactersAndSendsItsOwnName) {
  const std::string sweater = "\xC3\xAB\xD2\xC2";
  const fs::path main = image(sweater + "_1.png");
  ReferenceUrlCache cache;
  for (int call = 0; call < 2; ++call)
    _video_freeimage_reference_urls(main, {main}, lines_.emit(), 5, &cache, seams_);
  const std::vector<std::string> lines = lines_.all();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(starts_with(lines[0], "上传参考图 @Image1：毛衣_1.png → JPG ")) << lines[0];
  EXPECT_EQ(lines[1], "复用已上传参考图 @Image1：毛衣_1.png");
  const std::vector<FakeRequest> uploads = fake_.http().requests("POST", "/api/1/upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].part("source")->filename,
            safe_name(file_name_stem(path_text(main.filename()))) + ".jpg");
}

TEST(VideoJpegTest, TheLadderLowersQualityThenSizeAndStopsAtEightEncodings) {
  TempDir dir;
  const fs::path big = write_temp(dir.path(), "big.png", png_of(noise_rgb(2600, 1300)));
  // A limit of one byte cannot be met, so the ladder runs to its end: qualities 88, 82, 76 and 70
  // at full width, then four smaller sizes at 70, which makes eight encodings. The width 1411 is
  // above 1280 and shrinks once more; 1157 ends the loop.
  const Sd7Jpeg smallest = sd7_jpeg_encode(big, 2560, 88, 1);
  EXPECT_EQ(smallest.encodes, 8);
  EXPECT_EQ(smallest.quality, 70);
  EXPECT_EQ(smallest.width, 1157);  // 2560, 2099, 1721, 1411, 1157
  EXPECT_EQ(decode(smallest.bytes).width(), 1157);
  // With the default limit the first encoding is accepted, so these values show the fitted size
  // and the starting quality untouched.
  const Sd7Jpeg first = sd7_jpeg_encode(big);
  EXPECT_EQ(first.encodes, 1);
  EXPECT_EQ(first.quality, 88);
  EXPECT_EQ(first.width, 2560);
  EXPECT_EQ(first.height, 1280);
  const vips::VImage progressive = decode(first.bytes);
  // libvips sets this field when it loads a progressive JPEG.
  EXPECT_EQ(progressive.get_int("interlaced"), 1);
  // Between the ends: qualities first, at the fitted size.
  const std::size_t at_82 = sd7_jpeg_encode(big, 2560, 82, SIZE_MAX).bytes.size();
  // The limit is exactly the size of the encoding at 82. The one at 88 must be larger, and the
  // next meets the limit with equality, so the ladder stops after two encodings without shrinking.
  const Sd7Jpeg second = sd7_jpeg_encode(big, 2560, 88, at_82);
  EXPECT_EQ(second.encodes, 2);
  EXPECT_EQ(second.width, 2560);
}

TEST(VideoJpegTest, UprightOnWhiteAndNeverEnlarged) {
  TempDir dir;
  // Orientation 6 asks for a quarter turn, so 40 × 20 stored pixels must come out as 20 × 40. The
  // same sizes show that a small image is not enlarged towards 2560.
  const fs::path turned =
      write_temp(dir.path(), "turned.jpg", jpeg_with_orientation(solid(40, 20, {10, 200, 10}), 6));
  const vips::VImage upright_result = decode(_sd7_jpeg_bytes(turned));
  EXPECT_EQ(upright_result.width(), 20);
  EXPECT_EQ(upright_result.height(), 40);
  // Fully transparent red: if the alpha were merely dropped, green would stay near 0, so a high
  // green value proves the white background. Asking for 250 instead of 255 leaves room for JPEG
  // loss.
  const fs::path clear = write_temp(dir.path(), "clear.png", png_of(solid(30, 30, {255, 0, 0, 0})));
  const vips::VImage white = decode(_sd7_jpeg_bytes(clear));
  EXPECT_EQ(white.bands(), 3);
  EXPECT_GE(white.getpoint(15, 15)[0], 250);
  EXPECT_GE(white.getpoint(15, 15)[1], 250);
  const fs::path palette = write_temp(dir.path(), "palette.png", palette_png(8, 8, 2));
  // The transparent entry (blue) becomes white: its green is high where red, blue and black
  // all have none (the JPEG's colour subsampling blends it with its red neighbours).
  EXPECT_GE(decode(_sd7_jpeg_bytes(palette)).getpoint(1, 1)[1], 120);
}

TEST(VideoDataUriTest, SizeFirstThenType) {
  TempDir dir;
  const fs::path exact = dir / "exact.JPG";
  {
    // The inner braces release this 25 MiB string before the file is read back and encoded.
    std::string bytes(VIDEO_DATA_URI_MAX_BYTES, 'a');
    write_file_bytes(exact, bytes);
  }
  const std::string uri = _video_image_data_uri(exact);
  // Three letters "a" encode as "YWFh". The capital suffix and the contents, which are no picture,
  // show that the type comes from the name in any case.
  EXPECT_TRUE(starts_with(uri, "data:image/jpeg;base64,YWFh"));
  // Breaks both rules, size and type, so the message reveals which one is tested first.
  const fs::path over = dir / "over.gif";
  write_file_bytes(over, std::string(VIDEO_DATA_URI_MAX_BYTES + 1, 'a'));
  EXPECT_THROW(
      {
        try {
          // The inner try checks the text and then rethrows, because EXPECT_THROW has to see the
          // exception as well.
          _video_image_data_uri(over);
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "参考图超过25MB：over.gif");
          throw;
        }
      },
      Error);
  const fs::path gif = dir.write("small.gif", "GIF89a");
  try {
    _video_image_data_uri(gif);
    // Reached only when the call returns normally; without it, a missing failure would pass
    // unnoticed.
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "视频参考图仅支持 png/jpg/webp：small.gif");
  }
  EXPECT_EQ(_video_image_data_uri(dir.write("x.webp", "abc")), "data:image/webp;base64,YWJj");
}

}  // namespace
}  // namespace velmar
