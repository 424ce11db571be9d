#pragma once

#include <cstdint>
#include <string>

#include "base/errors.h"
#include "base/json.h"

namespace velmar {

/// The runtime configuration: routing and model data of the built-in image service and
/// the default video service, as a string-keyed record with JSON values. It holds no
/// secret.
using RuntimeConfig = Json;

/// A runtime configuration that the client may not cache; carries the user-facing message.
class InvalidRuntimeConfig : public Error {
 public:
  using Error::Error;
};

/// A version number or key revision that cannot be read as a whole number.
class VersionConversionError : public Error {
 public:
  using Error::Error;
};

/// Builds the compiled-in default configuration from the built-in service table of the
/// records layer (endpoints, models, failure threshold), so that both name the same values.
RuntimeConfig make_default_runtime_config();

/// The compiled-in default configuration (DEFAULT_RUNTIME_CONFIG), built at the first call;
/// never modified.
const RuntimeConfig& default_runtime_config();

/// A record's "version" (or any value) read as a whole number: falsy values give
/// `fallback`; integers themselves; fractions cut toward zero; true 1; a text holding a
/// decimal integer that integer. Anything else throws VersionConversionError.
std::int64_t runtime_version_number(const Json& value, std::int64_t fallback = 0);

/// The version number of `config`'s "version" member (default 0).
std::int64_t config_version(const Json& config);

/// `config_version(config)`, or 0 when the version cannot be converted: for comparing
/// versions where a broken one must not stop the caller.
std::int64_t lenient_config_version(const Json& config);

/// `override` merged over `base`: records meet recursively, any other value of
/// `override` replaces base's value; keys new to the result come last. A missing or
/// empty `override` (or one that is no record) changes nothing. Neither argument is
/// modified.
Json _merge(const Json& base, const Json& override);

/// The static configuration: default_runtime_config() merged with the local runtime file.
RuntimeConfig bundled_runtime_config();

/// The configuration the program runs with: the static configuration, merged with the
/// protected cache when that can be read and its version is not lower. Endpoints that
/// would carry a key over an insecure connection (image "edit_url", "generation_url",
/// "base_url"; video "default_url", "base_url") are blanked, so that their users fall
/// back to the built-in endpoints; each one ignored is reported once per process
/// (`insecure_endpoint_text`) on standard error and in the start-up log. Never throws for
/// missing or damaged files.
RuntimeConfig active_runtime_config();

/// The line that tells the user the endpoint `url` of the configuration field `field` (such
/// as "image.edit_url") was ignored as insecure; the address is shown without its query.
std::string insecure_endpoint_text(const std::string& field, const std::string& url);

/// Checks a configuration published by the client service before it is cached; throws
/// InvalidRuntimeConfig with the first failing rule's message (or VersionConversionError
/// for a version that cannot be converted).
void validate_runtime_config(const Json& value);

}  // namespace velmar
