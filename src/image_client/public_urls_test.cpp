/*
 * Runs the address lookup on real files in a temporary folder, and the host upload against a
 * FakeService that records what it receives. Several lookup tests add or overwrite files step by
 * step, so an expectation rests on the files written before it and the statements cannot be
 * reordered freely. Upload tests register a reply first, then send the form, and then check the
 * returned address, the recorded parts or the failure text.
 */
#include "image_client/public_urls.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/text.h"
#include "testing/fake_service.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

class PublicUrlLookup : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so sidecars and mapping files from one
  // test are not seen by the next.
  TempDir dir;
  std::filesystem::path image(const std::string& name) { return dir.write(name, "jpeg bytes"); }
};

TEST_F(PublicUrlLookup, SidecarWinsOverMappingFile) {
  const auto photo = image("photo.jpg");
  dir.write("photo.jpg.url", "https://cdn.example/sidecar.jpg\n");
  dir.write("image_urls.json", R"({"photo.jpg": "https://cdn.example/mapped.jpg"})");
  EXPECT_EQ(read_public_url_for_image(photo), "https://cdn.example/sidecar.jpg");
}

// Works from the weakest sidecar to stronger ones: photo.txt answers alone, then loses to
// photo.jpg.txt, which in turn loses to photo.url once that holds an address. Files are added
// without removing earlier ones, so each new result shows precedence and not mere presence.
TEST_F(PublicUrlLookup, SidecarOrderAndContent) {
  const auto photo = image("photo.jpg");
  dir.write("photo.txt", "地址是 https://cdn.example/txt.jpg，谢谢");
  EXPECT_EQ(read_public_url_for_image(photo), "https://cdn.example/txt.jpg");
  dir.write("photo.jpg.txt", "https://cdn.example/first.jpg https://cdn.example/second.jpg");
  EXPECT_EQ(read_public_url_for_image(photo), "https://cdn.example/first.jpg");
  // A stronger sidecar without an address must not end the search; the answer stays with
  // photo.jpg.txt.
  dir.write("photo.url", "no address at all");
  EXPECT_EQ(read_public_url_for_image(photo), "https://cdn.example/first.jpg");
  // The two leading bytes are not valid UTF-8. The address after them must still be found, so one
  // undecodable byte may not discard the whole file.
  dir.write("photo.url", std::string("\xff\xfe") + "https://cdn.example/stem-url.jpg");
  EXPECT_EQ(read_public_url_for_image(photo), "https://cdn.example/stem-url.jpg");
  std::filesystem::create_directory(dir / "photo.jpg.url");  // a folder is passed over
  EXPECT_EQ(read_public_url_for_image(photo), "https://cdn.example/stem-url.jpg");
}

// Covers two orders at once: within one file the file name beats the stem, and between files
// image_urls.json beats urls.json, which beats public_urls.json. That is why later.png never shows
// up although its key matches.
TEST_F(PublicUrlLookup, MappingFilesKeysAndOrder) {
  const auto photo = image("photo.png");
  dir.write("urls.json", R"({"photo": "https://cdn.example/stem.png"})");
  EXPECT_EQ(read_public_url_for_image(photo), "https://cdn.example/stem.png");
  dir.write(
      "urls.json",
      R"({"photo": "https://cdn.example/stem.png", "photo.png": "https://cdn.example/name.png"})");
  EXPECT_EQ(read_public_url_for_image(photo), "https://cdn.example/name.png");
  dir.write("public_urls.json", R"({"photo.png": "https://cdn.example/later.png"})");
  EXPECT_EQ(read_public_url_for_image(photo), "https://cdn.example/name.png");
  // The key is the full path and the value an object, so this also shows that an address may sit
  // under "url" inside the mapped value.
  dir.write("image_urls.json",
            "{\"" + photo.string() + "\": {\"url\": \"https://cdn.example/full.png\"}}");
  EXPECT_EQ(read_public_url_for_image(photo), "https://cdn.example/full.png");
}

TEST_F(PublicUrlLookup, MalformedMappingFilesArePassedOver) {
  const auto photo = image("a.jpg");
  dir.write("image_urls.json", R"(["https://cdn.example/array.jpg"])");
  // The byte order mark before the brace makes this file count as malformed, so its matching key
  // gives nothing. Both bad files stay in place below, which shows that the search goes on past
  // them to public_urls.json.
  dir.write("urls.json", "\xEF\xBB\xBF{\"a.jpg\": \"https://cdn.example/bom.jpg\"}");
  EXPECT_EQ(read_public_url_for_image(photo), "");
  dir.write("public_urls.json", R"({"a.jpg": ["https://cdn.example/listed.jpg", "x"]})");
  EXPECT_EQ(read_public_url_for_image(photo), "https://cdn.example/listed.jpg");
  // An empty text under the file name and a null under the stem both count as no address, and the
  // result is "" rather than an error.
  dir.write("public_urls.json", R"({"a.jpg": "", "a": null})");
  EXPECT_EQ(read_public_url_for_image(photo), "");
  EXPECT_EQ(read_public_url_for_image(dir / "missing" / "x.jpg"), "");
}

TEST_F(PublicUrlLookup, ListInOrderWithoutRepeats) {
  const auto a = image("a.jpg");
  const auto b = image("b.jpg");
  const auto c = image("c.jpg");
  EXPECT_TRUE(public_urls_for_images({}).empty());
  dir.write("b.url", "https://cdn.example/b.jpg");
  EXPECT_EQ(public_urls_for_images({a, b, c}),
            std::vector<std::string>{"https://cdn.example/b.jpg"});
  dir.write("a.url", "https://cdn.example/same.jpg");
  dir.write("c.url", "https://cdn.example/same.jpg");
  // The address shared by a and c keeps the place of its first use: a gives same.jpg, b gives
  // b.jpg, and c adds nothing.
  EXPECT_EQ(
      public_urls_for_images({a, b, c}),
      (std::vector<std::string>{"https://cdn.example/same.jpg", "https://cdn.example/b.jpg"}));
}

TEST_F(PublicUrlLookup, UploadCopiesInAFreshFolderFindNothing) {
  // The lookup must be given the user's originals; a copy elsewhere has no sidecar.
  const auto original = image("shoe.jpg");
  dir.write("shoe.url", "https://cdn.example/shoe.jpg");
  TempDir upload_dir;
  // The copy differs in both folder and stem, so neither a sidecar name nor a mapping key of the
  // original can match it.
  const auto copy = upload_dir.write("ref_01_upload.jpg", "jpeg");
  EXPECT_TRUE(public_urls_for_images({copy}).empty());
  EXPECT_EQ(public_urls_for_images({original}),
            std::vector<std::string>{"https://cdn.example/shoe.jpg"});
}

class ImageHostUpload : public ::testing::Test {
 protected:
  FakeService host;
  // The display name ends in .png and the file name in .jpg, so a test can tell which one reached
  // a failure text and which one the file part. No sender is set, so the default one really sends
  // the request to the fake host.
  PublicImageUpload upload() {
    return PublicImageUpload{.upload_url = host.url(PUBLIC_IMAGE_HOST_UPLOAD_PATH),
                             .api_key = "host-key-123",
                             .display_name = "主图.png",
                             .file_name = "主图.jpg",
                             .jpeg_bytes = "\xFF\xD8\xFFjpeg"};
  }
};

TEST_F(ImageHostUpload, SendsTheFormAndReturnsTheDirectAddress) {
  // The raw string keeps both backslashes, and JSON decoding turns each pair into one. The parsed
  // address therefore still contains "\/", and the upload itself has to turn that into "/".
  host.on("POST", "/api/1/upload",
          FakeReply::text(
              R"({"status_code": 200, "image": {"url": "https:\\/\\/iili.example\\/a.jpg"}})", 200,
              "application/json"));
  EXPECT_EQ(upload_public_image(upload()), "https://iili.example/a.jpg");
  const auto requests = host.requests("POST", "/api/1/upload");
  ASSERT_EQ(requests.size(), 1u);
  const FakeRequest& r = requests[0];
  ASSERT_EQ(r.parts.size(), 4u);
  EXPECT_EQ(r.parts[0].name, "key");
  EXPECT_EQ(r.parts[0].content, "host-key-123");
  EXPECT_EQ(r.parts[1].name, "action");
  EXPECT_EQ(r.parts[1].content, "upload");
  EXPECT_EQ(r.parts[2].name, "format");
  EXPECT_EQ(r.parts[2].content, "json");
  EXPECT_EQ(r.parts[3].name, "source");
  EXPECT_EQ(r.parts[3].filename, "主图.jpg");
  EXPECT_EQ(r.parts[3].content_type, "image/jpeg");
  EXPECT_EQ(r.parts[3].content, "\xFF\xD8\xFFjpeg");
}

// Each case takes its detail from a different place: the "error" object with the key masked, the
// whole body when the address is not https, "status_txt" when "error" is empty, and the raw body
// when it is not JSON. The status shown is the HTTP one, so a "status_code" of 500 in a 200 reply
// reads HTTP 200. The last detail is cut at 300 characters: 6 for the tag plus 294.
TEST_F(ImageHostUpload, RefusalsNameStatusAndDetail) {
  struct Case {
    FakeReply reply;
    std::string expected;
  } cases[] = {
      {FakeReply::json(
           Json{{"status_code", 400}, {"error", Json{{"message", "bad key host-key-123"}}}}, 400),
       R"(Freeimage上传失败：主图.png · HTTP 400 · {"message": "bad key ***"})"},
      {FakeReply::json(
           Json{{"status_code", 200}, {"image", Json{{"url", "http://iili.example/a.jpg"}}}}),
       R"(Freeimage上传失败：主图.png · HTTP 200 · {"status_code":200,"image":{"url":"http://iili.example/a.jpg"}})"},
      {FakeReply::json(Json{{"status_code", 500}, {"error", ""}, {"status_txt", "Busy"}}),
       "Freeimage上传失败：主图.png · HTTP 200 · Busy"},
      {FakeReply::text("<html>" + std::string(400, 'e') + "</html>", 502, "text/html"),
       "Freeimage上传失败：主图.png · HTTP 502 · <html>" + std::string(294, 'e')},
  };
  for (const Case& c : cases) {
    host.on("POST", "/api/1/upload", c.reply);
    try {
      upload_public_image(upload());
      // FAIL returns from the test, so an upload that wrongly succeeds also ends the remaining
      // cases.
      FAIL() << c.expected;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
  }
}

// The scheme is matched without regard to case and the surrounding spaces are trimmed, but the
// address keeps its capitals because paths can be case-sensitive.
TEST_F(ImageHostUpload, CapitalSchemePassesUnchanged) {
  host.on("POST", "/api/1/upload",
          FakeReply::json(Json{{"status_code", 200},
                               {"image", Json{{"url", " HTTPS://iili.example/A.jpg "}}}}));
  EXPECT_EQ(upload_public_image(upload()), "HTTPS://iili.example/A.jpg");
}

TEST_F(ImageHostUpload, TransportFailureKeepsTheCause) {
  host.on("POST", "/api/1/upload", FakeReply::connection_reset());
  try {
    upload_public_image(upload());
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(starts_with(e.what(), "Freeimage上传失败：主图.png · ConnectionResetError"))
        << e.what();
    EXPECT_TRUE(e.cause() != nullptr);
  }
}

// Statuses 307 and 308 tell a client to repeat the POST with its body, so following one would hand
// the form, key included, to the other server.
TEST_F(ImageHostUpload, TheKeyInTheFormFollowsNoRedirectToAnotherOrigin) {
  FakeService elsewhere;  // records whatever reaches it
  elsewhere.on("POST", "/api/1/upload",
               FakeReply::json(Json{{"status_code", 200},
                                    {"image", Json{{"url", "https://iili.example/a.jpg"}}}}));
  for (const int status : {307, 308}) {
    host.on("POST", "/api/1/upload", FakeReply::redirect(elsewhere.url("/api/1/upload"), status));
    try {
      upload_public_image(upload());
      ADD_FAILURE() << status << ": no error";
    } catch (const Error& e) {
      EXPECT_TRUE(starts_with(e.what(), "Freeimage上传失败：主图.png · InsecureAddress: "))
          << e.what();
      EXPECT_FALSE(contains(e.what(), "host-key-123")) << e.what();
    }
  }
  // One request per status: the refused redirect is not retried against the first host either.
  EXPECT_EQ(host.count("POST", "/api/1/upload"), 2u);
  EXPECT_TRUE(elsewhere.requests().empty()) << "no byte was sent to the other origin";
}

TEST_F(ImageHostUpload, AKeyEchoedAcrossTheSnippetCutIsScrubbedFirst) {
  // Not JSON: the detail is the body's first 300 characters, the key beginning at 290.
  host.on("POST", "/api/1/upload",
          FakeReply::text(std::string(290, 'e') + "host-key-123 rejected", 403, "text/html"));
  try {
    upload_public_image(upload());
    FAIL();
  } catch (const Error& e) {
    // The 12-character key shrinks to 3, so 290 + 3 leaves room for the 7 characters of " reject".
    // Cutting before scrubbing would leave "host-key-1", which no longer matches the key and would
    // stay in the text.
    EXPECT_EQ(std::string(e.what()),
              "Freeimage上传失败：主图.png · HTTP 403 · " + std::string(290, 'e') + "*** reject");
  }
}

}  // namespace
}  // namespace velmar
