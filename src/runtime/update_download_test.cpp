/*
 * Runs downloads against the fixture's fake client service and checks what reaches the disk, what
 * the progress callback was told and which error came out. A test first sets the reply for a path,
 * then calls `_download` with a target in its own temporary folder, and last compares the reports,
 * the file and the error text. The callbacks run inside that call, so plain local variables are
 * enough to collect results. The tests of the cap, the progress arithmetic and the digest need no
 * service.
 */
#include "runtime/update_download.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/http.h"
#include "base/text.h"
#include "runtime/safe_extract.h"
#include "runtime/test_support.h"

namespace velmar {
namespace {

using Download = UpdateFixture;

/// Every report of one download.
struct Reports {
  std::vector<int> values;
  std::vector<std::string> texts;
  // The callback keeps a pointer to this object, so the object must stay alive and in place until
  // the download returns.
  UpdateProgress callback() {
    return [this](int value, const std::string& text) {
      values.push_back(value);
      texts.push_back(text);
    };
  }
};

std::string ascii_upper(std::string text) {
  // The cast to unsigned char is needed because `std::toupper` is undefined for negative values
  // other than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Spells the report text out again instead of calling `download_progress_text`, so a changed
// wording or number format fails the tests.
std::string mb_text(const char* number) {
  return std::string("正在下载入口更新：") + number + " MB";
}

/// `size` bytes that are not all alike.
std::string package_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Index 1 gives 131 >> 7 = 1 and index 100 gives 13100 >> 7 = 102; the cast keeps the low eight
  // bits, and the pattern repeats after 32768 bytes.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) >> 7);
  return bytes;
}

TEST_F(Download, TenMebibytesWithASizeReportNinthsOfNinety) {
  const std::string bytes = package_bytes(10 * 1024 * 1024);
  service_.package(FakeClientService::PACKAGE_PATH, bytes);
  Reports reports;
  const std::filesystem::path target = root_ / "a.zip";
  _download(service_.url(FakeClientService::PACKAGE_PATH), target, sha256_hex(bytes),
            reports.callback());
  // Each 1 MiB piece adds 1 × 90 ÷ 10 = 9. The last report is 90, not 100, because 90 is the
  // highest value a download gives.
  EXPECT_EQ(reports.values, (std::vector<int>{9, 18, 27, 36, 45, 54, 63, 72, 81, 90}));
  EXPECT_EQ(reports.texts,
            (std::vector<std::string>{
                mb_text("1.0"), mb_text("2.0"), mb_text("3.0"), mb_text("4.0"), mb_text("5.0"),
                mb_text("6.0"), mb_text("7.0"), mb_text("8.0"), mb_text("9.0"), mb_text("10.0")}));
  EXPECT_EQ(read_file_bytes(target), bytes);
}

TEST_F(Download, WithoutASizeEveryReportCarries25) {
  // Three full pieces and one of 524288 bytes make four reports. With no size announced the total
  // stays 0, which selects the fixed value 25, while the texts still follow the bytes received.
  const std::string bytes = package_bytes(3 * 1024 * 1024 + 524288);
  service_.package(FakeClientService::ROOT_PACKAGE_PATH, bytes, PackageDelivery::chunked);
  Reports reports;
  const std::filesystem::path target = root_ / "a.zip";
  _download(service_.url(FakeClientService::ROOT_PACKAGE_PATH), target, "", reports.callback());
  EXPECT_EQ(reports.values, (std::vector<int>{25, 25, 25, 25}));
  EXPECT_EQ(reports.texts, (std::vector<std::string>{mb_text("1.0"), mb_text("2.0"), mb_text("3.0"),
                                                     mb_text("3.5")}));
  EXPECT_EQ(read_file_bytes(target), bytes);
}

TEST_F(Download, ACompressedReplyIsKeptAsSentNeverInflated) {
  // A small gzip reply that would inflate to many times its size on disk.
  const std::string inflated(4 * 1024 * 1024, 'z');
  const std::string packed = gzip_of(inflated);
  FakeReply reply = FakeReply::bytes(packed, "application/zip");
  reply.headers.emplace_back("Content-Encoding", "gzip");
  service_.service().on("GET", FakeClientService::PACKAGE_PATH, reply);
  Reports reports;
  const std::filesystem::path target = root_ / "a.zip";
  // The digest given here is that of the inflated content, so the download can only fail if the
  // hash is taken over the bytes as sent.
  EXPECT_THROW(_download(service_.url(FakeClientService::PACKAGE_PATH), target,
                         sha256_hex(inflated), reports.callback()),
               Error);
  const FakeRequest sent =
      service_.service().requests("GET", FakeClientService::PACKAGE_PATH).at(0);
  EXPECT_EQ(sent.header("Accept-Encoding"), "identity");
  // The packed bytes fit in one piece and equal the announced size, so received × 90 ÷ total is 90
  // at the first and only report.
  EXPECT_EQ(reports.values, std::vector<int>{90}) << "the announced bytes, once";
  EXPECT_FALSE(std::filesystem::exists(target)) << "the digest of the sent bytes differs";
  _download(service_.url(FakeClientService::PACKAGE_PATH), target, sha256_hex(packed));
  EXPECT_EQ(read_file_bytes(target), packed);
}

TEST_F(Download, NoMoreThanTheCapOrTheAnnouncedSizeReachesTheDisk) {
  constexpr std::uint64_t cap = 3 * 1024 * 1024;
  const std::string large = package_bytes(cap + 1);
  // The body is 2 × (cap + 1) bytes. Three 1 MiB pieces fill the cap exactly; the fourth finds cap
  // - received = 0 and is refused before it is written.
  FakeReply endless = FakeReply::bytes(large + large, "application/zip");
  endless.chunked = true;  // no size announced: it ends only at the cap
  // One byte above the cap is refused from the header alone, before the destination is opened, so
  // no report comes and no file is made.
  FakeReply announced_above = FakeReply::bytes(large, "application/zip");
  // The body stays 10 bytes below the cap, so only the announced size can refuse it. After the
  // first piece 5 announced bytes remain, and the next piece of 1 MiB is larger than that.
  FakeReply longer = FakeReply::bytes(package_bytes(cap - 10), "application/zip");
  longer.chunked = true;
  longer.headers.emplace_back("Content-Length", std::to_string(1024 * 1024 + 5));
  struct Case {
    const char* name;
    FakeReply reply;
    std::string_view error;
    std::uint64_t most_written;
    bool file_made;
  };
  const Case cases[] = {
      {"endless body", endless, OVERSIZED_DOWNLOAD_TEXT, cap, true},
      {"announced above the cap", announced_above, OVERSIZED_DOWNLOAD_TEXT, 0, false},
      {"longer than announced", longer, LONGER_THAN_ANNOUNCED_TEXT, 1024 * 1024 + 5, true},
  };
  for (const Case& c : cases) {
    service_.service().on("GET", FakeClientService::PACKAGE_PATH, c.reply);
    const std::filesystem::path target = root_ / "a.zip";
    std::uint64_t written = 0;
    bool made = false;
    try {
      _download(
          service_.url(FakeClientService::PACKAGE_PATH), target, "",
          [&](int, const std::string&) {
            made = true;
            // A report follows the write of its piece, and the writes are unbuffered, so the size
            // seen here already includes that piece. The callback running at all proves that the
            // file was made.
            written = std::filesystem::file_size(target);
          },
          cap);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), c.error) << c.name;
    }
    EXPECT_LE(written, c.most_written) << c.name;
    EXPECT_EQ(made, c.file_made) << c.name;
    // A refusal for size removes the partial file, unlike a transport error or a failing callback,
    // which leave it.
    EXPECT_FALSE(std::filesystem::exists(target)) << c.name << ": the partial file goes";
  }
  // Exactly the cap passes.
  service_.package(FakeClientService::PACKAGE_PATH, package_bytes(cap));
  // The last piece equals the room that is left, and the check refuses only a larger one. The
  // empty function also covers a download without reports.
  _download(service_.url(FakeClientService::PACKAGE_PATH), root_ / "b.zip", "", {}, cap);
  EXPECT_EQ(std::filesystem::file_size(root_ / "b.zip"), cap);
}

TEST(DownloadCap, IsTheExtractionCapPlusTheZipOverhead) {
  // The two limits are separate constants in different headers. If the extraction limit changes
  // alone, this fails and shows that the download cap must follow.
  EXPECT_EQ(PACKAGE_BYTE_CAP, ExtractLimits{}.max_total_bytes + PACKAGE_ZIP_OVERHEAD_BYTES);
}

TEST(DownloadProgress, ValuesAndTexts) {
  EXPECT_EQ(download_progress_value(1, 0), 25);
  EXPECT_EQ(download_progress_value(0, 100), 0);
  // 99 × 90 ÷ 100 is 89.1, cut to 89.
  EXPECT_EQ(download_progress_value(99, 100), 89);  // whole part, not rounded
  EXPECT_EQ(download_progress_value(100, 100), 90);
  // A received count above the total would give 900 and is held at 90.
  EXPECT_EQ(download_progress_value(1000, 100), 90);
  // 2^62 × 90 does not fit in 64 bits, so the product needs the 128-bit type. A double would round
  // 2^62 + 1 to 2^62 and report 90 too early.
  EXPECT_EQ(download_progress_value(1ull << 62, (1ull << 62) + 1), 89);  // no overflow
  EXPECT_EQ(download_progress_text(3670016), mb_text("3.5"));
  EXPECT_EQ(download_progress_text(1101005), mb_text("1.1"));  // 1.05000019 rounds up
  EXPECT_EQ(download_progress_text(0), mb_text("0.0"));
}

TEST_F(Download, ExpectedDigestIsComparedWithoutLetterCaseAndWithoutTrimming) {
  const std::string bytes = "package bytes";
  service_.package(FakeClientService::PACKAGE_PATH, bytes);
  const std::string url = service_.url(FakeClientService::PACKAGE_PATH);
  const std::string digest = sha256_hex(bytes);
  struct Case {
    const char* name;
    std::string expected;
    bool accepted;
  };
  // Only letter case is evened out. A blank or line break after a correct digest makes the strings
  // differ, so the download counts as a mismatch and its file is deleted. An empty string skips
  // the comparison.
  const Case cases[] = {
      {"lower case", digest, true},
      {"upper case", ascii_upper(digest), true},
      {"trailing blank", digest + " ", false},
      {"trailing line break", digest + "\n", false},
      {"another digest", sha256_hex("other"), false},
      {"empty: no check", "", true},
  };
  for (const Case& c : cases) {
    const std::filesystem::path target = root_ / "a.zip";
    if (c.accepted) {
      EXPECT_NO_THROW(_download(url, target, c.expected)) << c.name;
      EXPECT_EQ(read_file_bytes(target), bytes) << c.name;
    } else {
      try {
        _download(url, target, c.expected);
        ADD_FAILURE() << c.name << ": no error";
      } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), SHA256_MISMATCH_TEXT) << c.name;
      }
      EXPECT_FALSE(std::filesystem::exists(target)) << c.name << ": the file is deleted";
    }
  }
  // Without an expected value a wrong file is kept as it came.
  EXPECT_NO_THROW(_download(url, root_ / "kept.zip", ""));
  EXPECT_EQ(read_file_bytes(root_ / "kept.zip"), bytes);
}

TEST_F(Download, AnErrorStatusWritesNothing) {
  service_.missing_package(FakeClientService::PACKAGE_PATH);
  const std::filesystem::path target = root_ / "a.zip";
  try {
    _download(service_.url(FakeClientService::PACKAGE_PATH), target, "");
    ADD_FAILURE() << "no error";
  } catch (const HttpStatusError& error) {
    // The exact type matters: callers can read the status from it, which a plain Error does not
    // offer.
    EXPECT_EQ(error.status(), 404);
  }
  EXPECT_FALSE(std::filesystem::exists(target));
  // The status is checked before the destination is opened. Opening it first would truncate the
  // older file even though no package came.
  write_file_bytes(target, "older");
  EXPECT_THROW(_download(service_.url(FakeClientService::PACKAGE_PATH), target, ""),
               HttpStatusError);
  EXPECT_EQ(read_file_bytes(target), "older") << "an existing file is left untouched";
}

TEST_F(Download, ABodyCutShortLeavesThePartialFile) {
  FakeReply reply = FakeReply::bytes(package_bytes(3 * 1024 * 1024), "application/zip");
  reply.truncate = true;
  service_.service().on("GET", FakeClientService::PACKAGE_PATH, reply);
  const std::filesystem::path target = root_ / "a.zip";
  Reports reports;
  // The expected digest is deliberately wrong: had the hash check run after the broken transfer,
  // the file would be gone and the error would be a different one.
  EXPECT_THROW(_download(service_.url(FakeClientService::PACKAGE_PATH), target, sha256_hex("x"),
                         reports.callback()),
               HttpTransportError);
  ASSERT_TRUE(std::filesystem::exists(target)) << "no hash check ran, nothing was deleted";
  EXPECT_EQ(std::filesystem::file_size(target), 1024u * 1024u);
  // One of three announced MiB arrived as a whole piece: 1 × 90 ÷ 3 = 30.
  EXPECT_EQ(reports.values, std::vector<int>{30});
}

TEST_F(Download, AFailingCallbackEndsTheDownloadWithItsError) {
  service_.package(FakeClientService::PACKAGE_PATH, package_bytes(2 * 1024 * 1024 + 10));
  const std::filesystem::path target = root_ / "a.zip";
  int calls = 0;
  try {
    _download(service_.url(FakeClientService::PACKAGE_PATH), target, "",
              [&](int, const std::string&) {
                // The second report comes after the second piece was written, so 2 MiB are on
                // disk. The exception leaves `_download` before the last 10 bytes are written, and
                // the partial file stays.
                if (++calls == 2) throw Error("窗口已关闭");
              });
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "窗口已关闭");
  }
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(std::filesystem::file_size(target), 2u * 1024u * 1024u);
}

TEST_F(Download, InsecureAddressesAreRefusedBeforeTheyConnect) {
  const std::filesystem::path target = root_ / "a.zip";
  struct Case {
    const char* name;
    std::string url;
    std::string refused;
  };
  // The first hop goes to the fake service on this machine, where plain http is allowed; the
  // redirect's target is elsewhere and is refused.
  service_.service().on("GET", "/moved.zip",
                        FakeReply::redirect("http://cdn.example.com/pkg/a.zip?sig=secret"));
  // The refused address in the error carries the port and leaves out the query, so a signature in
  // a package address does not end up in the message.
  const Case cases[] = {
      {"plain http elsewhere", "http://cdn.example.com/a.zip", "http://cdn.example.com:80/a.zip"},
      {"redirect to plain http", service_.url("/moved.zip"), "http://cdn.example.com:80/pkg/a.zip"},
  };
  for (const Case& c : cases) {
    try {
      _download(c.url, target, "");
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), std::string(INSECURE_PACKAGE_URL_TEXT) + c.refused)
          << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(target)) << c.name;
  }
}

TEST(Sha256, LowerCaseDigestOfTheFile) {
  TempDir folder;
  // Known digests of a three-byte and an empty file; the empty one shows that no content is a
  // valid input, while a missing file raises an error.
  EXPECT_EQ(_sha256(folder.write("abc", "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(_sha256(folder.write("empty", "")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_THROW(_sha256(folder / "missing"), Error);
  EXPECT_TRUE(is_sha256_hex(std::string(64, 'A')));
  EXPECT_FALSE(is_sha256_hex(std::string(63, 'a')));
  // The length is right here and only the last letter is wrong; the next case has 64 good digits
  // but fails for its extra blank.
  EXPECT_FALSE(is_sha256_hex(std::string(63, 'a') + "g"));
  EXPECT_FALSE(is_sha256_hex(" " + std::string(64, 'a')));
}

}  // namespace
}  // namespace velmar
