/*
 * Finds public web addresses for local images, and obtains a new one by posting a JPEG to an image
 * host. The lookup reads text files beside the image first and JSON mapping files in the same
 * folder second, and stops at the first address found; a missing or unreadable file just yields an
 * empty string. The upload is strict instead: it returns an https address or throws, with the key
 * scrubbed from the message.
 */
#include "image_client/public_urls.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <system_error>

#include "base/errors.h"
#include "base/text.h"
#include "base/values.h"
#include "image_client/errors.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

// Tried in this order; a later file is read only if the earlier ones gave no address for the
// image.
constexpr const char* MAPPING_FILES[] = {"image_urls.json", "urls.json", "public_urls.json"};

/// The whole content of a regular file, or nullopt when it is missing or unreadable.
std::optional<std::string> read_file_bytes(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

/// `bytes` with every byte sequence that is not valid UTF-8 dropped.
std::string drop_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 1;
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    if (i + length <= bytes.size() && is_valid_utf8(bytes.substr(i, length))) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      // Skipping a single byte lets a good character right after a broken one survive: in C3 62
      // the C3 asks for two bytes, the pair is invalid, and 62 is then kept as b.
      ++i;
    }
  }
  return out;
}

std::string sidecar_url(const fs::path& candidate) {
  const std::optional<std::string> bytes = read_file_bytes(candidate);
  if (!bytes) return {};
  // The explicit view selects the text overload, since extract_first_url also takes Json. It
  // points into a temporary that lives until the call is done.
  return extract_first_url(std::string_view(drop_invalid_utf8(*bytes)));
}

std::string mapping_url(const fs::path& mapping_file, const fs::path& image) {
  const std::optional<std::string> bytes = read_file_bytes(mapping_file);
  if (!bytes) return {};
  Json mapping;
  try {
    mapping = parse_json(*bytes, /*allow_bom=*/false);
  } catch (const std::exception&) {
    return {};
  }
  if (!mapping.is_object()) return {};
  // For in/cat.png the keys are cat.png, cat and in/cat.png. A key whose value is empty or holds
  // no address does not end the search.
  for (const std::string& key :
       {image.filename().string(), image.stem().string(), image.string()}) {
    const Json* value = find_member(mapping, key);
    if (value == nullptr || !is_truthy(*value)) continue;
    std::string url = extract_first_url(*value);
    if (!url.empty()) return url;
  }
  return {};
}

/// A reply member as text, with the key scrubbed before any cut.
std::string text_or(const Json& value, std::string_view key) {
  if (value.is_string()) return scrub_secret(value.get<std::string>(), key);
  return scrubbed_api_error(value, key, 100000);
}

}  // namespace

std::string read_public_url_for_image(const fs::path& path) {
  try {
    const fs::path folder = path.parent_path();
    const std::string name = path.filename().string();
    const std::string stem = path.stem().string();
    // For cat.png this gives cat.png.url, cat.url, cat.png.txt, cat.txt. The full name goes before
    // the stem, which a cat.jpg in the same folder would share.
    for (const std::string& sidecar :
         {name + ".url", stem + ".url", name + ".txt", stem + ".txt"}) {
      std::string url = sidecar_url(folder / sidecar);
      if (!url.empty()) return url;
    }
    for (const char* mapping_name : MAPPING_FILES) {
      std::string url = mapping_url(folder / mapping_name, path);
      if (!url.empty()) return url;
    }
  } catch (const std::exception&) {
    // A file that cannot be examined counts as absent.
  }
  return {};
}

// The result keeps the order of first appearance but can be shorter than the input, so indexes do
// not correspond: addresses A, none, A, B give A, B.
std::vector<std::string> public_urls_for_images(const std::vector<fs::path>& original_paths) {
  std::vector<std::string> urls;
  std::set<std::string> taken;
  for (const fs::path& path : original_paths) {
    std::string url = read_public_url_for_image(path);
    if (!url.empty() && taken.insert(url).second) urls.push_back(std::move(url));
  }
  return urls;
}

std::string upload_public_image(const PublicImageUpload& upload) {
  const std::string& key = upload.api_key;
  HttpRequest request;
  request.method = "POST";
  request.url = upload.upload_url;
  request.body = HttpBody::multipart({{"key", key}, {"action", "upload"}, {"format", "json"}},
                                     {MultipartFile{.field = "source",
                                                    .file_name = upload.file_name,
                                                    .content_type = "image/jpeg",
                                                    .data = upload.jpeg_bytes}});
  request.connect_timeout = 30;
  request.read_timeout = 180;
  // The key travels in the body: a 307 or 308 elsewhere would post it there again.
  request.hops = HopRule::same_origin;
  // The choice yields a temporary sender, whose life the reference extends to the end of the
  // function.
  const HttpSender& send = upload.send ? upload.send : HttpSender(send_system_request);
  HttpResponse response;
  try {
    response = send(request);
  } catch (const std::exception& e) {
    // The chained cause can repeat the key as well, so it is scrubbed along with the message.
    throw Error(scrub_secret("Freeimage上传失败：" + upload.display_name + " · " + e.what(), key),
                scrub_secret_from_chain(std::current_exception(), key));
  }
  Json reply = Json::object();
  try {
    reply = parse_json(response.body, /*allow_bom=*/true);
  } catch (const std::exception&) {
    reply = Json::object();
  }
  std::string address;
  if (reply.is_object()) {
    const Json* image = find_member(reply, "image");
    if (image != nullptr && image->is_object()) {
      if (const Json* url = find_member(*image, "url"); url != nullptr && !url->is_null()) {
        // Parsing has already undone one level of escapes; this handles an address that was
        // escaped twice and still reads https:\/\/.
        address = replace_all(strip(text_or(*url, {})), "\\/", "/");
      }
    }
  }
  const Json* status_code = find_member(reply, "status_code");
  // The reply's own code must be the number 200; the string "200" is refused even when the HTTP
  // status is good.
  const bool host_ok =
      status_code != nullptr && status_code->is_number() && status_code->get<double>() == 200.0;
  if (response.status < 400 && host_ok && starts_with(to_lower(address), "https://"))
    return address;

  std::string detail;
  for (const char* member : {"error", "status_txt"}) {
    const Json* value = find_member(reply, member);
    if (value != nullptr && is_truthy(*value)) {
      detail = text_or(*value, key);
      break;
    }
  }
  // Scrubbing comes before the cut to 300; the other way round, a key lying across the cut would
  // leave its first part unmasked.
  if (detail.empty())
    detail = utf8_substr(scrub_secret(utf8_make_valid(response.body), key), 0, 300);
  throw Error(scrub_secret("Freeimage上传失败：" + upload.display_name + " · HTTP " +
                               std::to_string(response.status) + " · " + detail,
                           key));
}

}  // namespace velmar
