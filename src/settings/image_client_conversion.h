#pragma once

// The one conversion of a run's client options to the image client's construction
// arguments.
//
// Pure; any thread (a missing required key is raised here, on the caller's thread).

#include "image_client/image_client.h"
#include "run_options/image_client_options.h"

namespace velmar {

/// The client arguments of `options`: connection, size and quality as given, the request
/// format of the format and background, the time-out as given and no retries (the runs
/// retry). Throws Error for the first missing required key in the order of
/// `ImageClientOptions`. The log callback, clock, stop event and upload folder stay unset.
ImageClientSettings image_client_settings(const ImageClientOptions& options);

}  // namespace velmar
