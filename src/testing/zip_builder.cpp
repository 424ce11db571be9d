/*
 * Builds ZIP and gzip bytes for tests. make_zip writes each header by hand around stored data, so
 * a member can declare a size or checksum that its data does not have. make_deflated_zip lets
 * libzip compress into a temporary archive and reads that file back, and gzip_of cuts the raw
 * deflate stream out of such an archive and wraps it in a gzip header and trailer.
 */
#include "testing/zip_builder.h"

#include <zip.h>

#include <array>
#include <stdexcept>

#include "base/atomic_file.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

// Low byte first, the order ZIP uses: put32 turns 0x04034b50 into the bytes 50 4b 03 04.
void put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

void put64(std::string& out, std::uint64_t value) {
  put32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
  put32(out, static_cast<std::uint32_t>(value >> 32));
}

constexpr std::uint32_t UTF8_FLAG = 1u << 11;
constexpr std::uint32_t DOS_TIME = (12u << 11) | (0u << 5);                   // 12:00:00
// The year since 1980 sits above four month bits and five day bits: 23552 + 96 + 10 = 23658.
constexpr std::uint32_t DOS_DATE = ((2026u - 1980u) << 9) | (3u << 5) | 10u;  // 2026-03-10

/// The size fields and the Zip64 extra field (empty when not needed) of one member.
struct Sizes {
  std::uint32_t compressed;
  std::uint32_t uncompressed;
  std::string extra;
};

// The compressed size is the data's real length; only the uncompressed size follows declared_size.
// 0xFFFFFFFF is itself the Zip64 marker, so a declared size from that value on moves both sizes
// into the extra field.
Sizes sizes_of(const ZipMember& member) {
  const std::uint64_t real = member.data.size();
  const std::uint64_t declared = member.declared_size.value_or(real);
  if (declared <= 0xFFFFFFFEu) {
    return {static_cast<std::uint32_t>(real), static_cast<std::uint32_t>(declared), ""};
  }
  std::string extra;
  put16(extra, 0x0001);
  // Sixteen bytes follow: two 64-bit sizes, the uncompressed one first.
  put16(extra, 16);
  put64(extra, declared);
  put64(extra, real);
  return {0xFFFFFFFFu, 0xFFFFFFFFu, extra};
}

}  // namespace

ZipMember ZipMember::file(std::string name, std::string data) {
  return ZipMember{.name = std::move(name), .data = std::move(data)};
}

ZipMember ZipMember::folder(std::string name) {
  return ZipMember{.name = std::move(name), .unix_mode = 040755};
}

// A ZIP link is a member whose data is the target path and whose mode has the link type bits.
ZipMember ZipMember::link(std::string name, std::string target) {
  return ZipMember{.name = std::move(name), .data = std::move(target), .unix_mode = 0120777};
}

std::uint32_t crc32_of(const std::string& bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> values{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      values[i] = c;
    }
    return values;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string make_zip(const std::vector<ZipMember>& members) {
  std::string out;
  std::string directory;
  for (const ZipMember& member : members) {
    // Taken before the header is appended, because the directory entry must point at the member's
    // first byte.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = member.declared_crc.value_or(crc32_of(member.data));
    const Sizes sizes = sizes_of(member);
    // Zip64 needs version 4.5 of the format, written as 45; other members ask for 2.0.
    const std::uint32_t needed = sizes.extra.empty() ? 20 : 45;

    put32(out, 0x04034b50);
    put16(out, needed);
    put16(out, UTF8_FLAG);
    put16(out, 0);  // stored
    put16(out, DOS_TIME);
    put16(out, DOS_DATE);
    put32(out, crc);
    put32(out, sizes.compressed);
    put32(out, sizes.uncompressed);
    put16(out, static_cast<std::uint32_t>(member.name.size()));
    put16(out, static_cast<std::uint32_t>(sizes.extra.size()));
    out += member.name;
    out += sizes.extra;
    out += member.data;

    put32(directory, 0x02014b50);
    put16(directory, (3u << 8) | needed);  // made by Unix
    put16(directory, needed);
    put16(directory, UTF8_FLAG);
    put16(directory, 0);
    put16(directory, DOS_TIME);
    put16(directory, DOS_DATE);
    put32(directory, crc);
    put32(directory, sizes.compressed);
    put32(directory, sizes.uncompressed);
    put16(directory, static_cast<std::uint32_t>(member.name.size()));
    put16(directory, static_cast<std::uint32_t>(sizes.extra.size()));
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    // The Unix mode fills the upper half of the external attributes: 0120777 is 0xA1FF, so a link
    // gets 0xA1FF0000.
    put32(directory, member.unix_mode << 16);
    put32(directory, offset);
    directory += member.name;
    directory += sizes.extra;
  }
  const std::uint32_t directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(members.size()));
  put16(out, static_cast<std::uint32_t>(members.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

namespace {

std::uint32_t get32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint32_t get16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

}  // namespace

// Uses only each member's name and data; declared sizes, checksums and modes have no effect here.
std::string make_deflated_zip(const std::vector<ZipMember>& members) {
  TempDir folder;
  const std::filesystem::path path = folder / "deflated.zip";
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const ZipMember& member : members) {
    // The final 0 leaves the bytes owned by members. libzip reads them during zip_close, so they
    // must live until then.
    zip_source_t* source = zip_source_buffer(archive, member.data.data(), member.data.size(), 0);
    const zip_int64_t index = source == nullptr ? -1
                                                : zip_file_add(archive, member.name.c_str(), source,
                                                               ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      // The archive owns a source only once it is added, so a rejected one is freed here.
      if (source != nullptr) zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("zip_file_add failed");
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
  }
  if (zip_close(archive) != 0) {
    // A failed zip_close leaves the archive open, so it still has to be discarded.
    zip_discard(archive);
    throw std::runtime_error("zip_close failed");
  }
  // The bytes are read before folder goes out of scope and deletes the file.
  return read_file_bytes(path);
}

std::string gzip_of(const std::string& data) {
  const std::string archive = make_deflated_zip({ZipMember::file("x", data)});
  // The first local header: sizes at 18, name and extra lengths at 26 and 28.
  if (get16(archive, 8) != 8) throw std::runtime_error("gzip_of: the data was not deflated");
  const std::uint32_t compressed = get32(archive, 18);
  // The fixed header takes 30 bytes; with the name "x" and no extra field the stream starts at 31.
  const std::size_t start = 30 + get16(archive, 26) + get16(archive, 28);
  // The length is explicit because the header contains zero bytes.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  out += archive.substr(start, compressed);
  // The gzip trailer describes the uncompressed data: its CRC-32, then its length modulo 2^32.
  put32(out, crc32_of(data));
  put32(out, static_cast<std::uint32_t>(data.size()));
  return out;
}

}  // namespace velmar
