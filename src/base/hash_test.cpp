/*
 * Checks the digests against known values and the Base64 functions against each other, including
 * the input that decoding must refuse.
 */
#include "base/hash.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

TEST(HashTest, Sha256KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  TempDir dir;
  // Longer than three 65536-byte reads, with 3392 bytes left over, so the file digest has to join
  // several pieces.
  const std::string big(200000, 'x');
  const auto path = dir.write("f.bin", big);
  EXPECT_EQ(sha256_file_hex(path), sha256_hex(big));
  EXPECT_THROW(sha256_file_hex(dir / "none"), Error);
}

TEST(HashTest, Base64RoundTripsAndPads) {
  // The last case has an explicit length because its zero byte would otherwise end the string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00\x3e\x3f", 5), "//4APj8="},
  };
  for (const auto& [raw, encoded] : cases) {
    EXPECT_EQ(base64_encode(raw), encoded);
    EXPECT_EQ(base64_decode(encoded), raw);
  }
  EXPECT_EQ(base64_decode("Zm9v\r\nYg=="), "foob");  // line breaks are skipped
}

TEST(HashTest, Base64RejectsBadPadding) {
  // Covers too few symbols, too little or too much padding, and data after padding.
  for (const std::string bad : {"Zm9vY", "Zm9vYg", "Zm9vYg=", "Zg==Zg==", "Zm8==", "="}) {
    EXPECT_THROW(base64_decode(bad), Error) << bad;
  }
}

}  // namespace
}  // namespace velmar
