#pragma once

// What a run builds its image client from: the connection, the request's size, quality,
// format and background, and the time budget. The settings parsers fill it per use (the
// batch requires every key; the text-to-image runs give defaults), and one converter
// (`image_client_settings` of settings) makes the client's arguments.
//
// Plain data; safe to read from any thread once made.

#include <string>

#include "base/json.h"
#include "run_options/required_setting.h"

namespace velmar {

/// The connection of a run: which service family, its key, address and model.
struct ConnectionOptions {
  RequiredSetting<std::string> provider;
  RequiredSetting<std::string> api_key;
  RequiredSetting<std::string> base_url;
  RequiredSetting<std::string> model;
};

/// The client options of a run; the converter reads them in this order, so the first
/// missing key in it is the one named.
struct ImageClientOptions {
  ConnectionOptions connection;
  RequiredSetting<std::string> size;
  RequiredSetting<std::string> quality;
  /// The saved format label ("jpg", "png", "webp").
  RequiredSetting<std::string> format;
  /// The background label as stored (the client maps it).
  std::string background;
  /// Seconds as stored; the client converts any whole-number value and fails for others.
  RequiredSetting<Json> timeout;
};

}  // namespace velmar
