#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "image_client/results.h"

namespace velmar {

// Public addresses of local reference images, for services that take reference images
// only by URL: the user writes the address into a small file beside the image
// (photo.jpg.url, photo.url, photo.jpg.txt, photo.txt) or into a mapping file in its
// folder ("image_urls.json", "urls.json", "public_urls.json", keyed by file name,
// stem or full path). Files are read anew on every call; nothing is written.

/// The public address of one image (the user's original file, not an upload copy), or
/// "" when none is found. Sidecars win over mapping files. Never throws for missing,
/// unreadable or malformed files.
std::string read_public_url_for_image(const std::filesystem::path& path);

/// The public addresses of the user's original reference images, in order, each at
/// most once; images without one add nothing.
std::vector<std::string> public_urls_for_images(
    const std::vector<std::filesystem::path>& original_paths);

/// Path of the public image host's upload interface.
inline constexpr const char* PUBLIC_IMAGE_HOST_UPLOAD_PATH = "/api/1/upload";

/// One upload to the public image host.
struct PublicImageUpload {
  /// The full upload address (https, path "/api/1/upload").
  std::string upload_url{};
  /// The host's access key, sent unchanged as the form field "key".
  std::string api_key{};
  /// The file name shown in failure texts.
  std::string display_name{};
  /// The name of the "source" file part (e.g. "<stem>.jpg").
  std::string file_name{};
  /// The JPEG bytes sent as "source".
  std::string jpeg_bytes{};
  /// Sends the request (default `send_system_request`).
  HttpSender send{};
};

/// Uploads one JPEG to the public image host (multipart "key", "action"="upload",
/// "format"="json", file "source"; connect 30 s, read 180 s) and returns the host's
/// direct https address ("\/" read as "/"). Throws Error "Freeimage上传失败：<name> · <error>"
/// on a transport failure (cause attached) and "Freeimage上传失败：<name> · HTTP <status> ·
/// <detail>" when the host refuses (status 400+, "status_code" not 200, or no https address). The
/// access key never appears in a failure text.
std::string upload_public_image(const PublicImageUpload& upload);

}  // namespace velmar
