/*
 * Reads the current value of each option once and copies them into a plain settings struct for the
 * image client.
 */
#include "settings/image_client_conversion.h"

#include "images/format.h"

namespace velmar {

ImageClientSettings image_client_settings(const ImageClientOptions& options) {
  ImageClientSettings client;
  client.provider = options.connection.provider.get();
  client.api_key = options.connection.api_key.get();
  client.base_url = options.connection.base_url.get();
  client.model = options.connection.model.get();
  client.size = options.size.get();
  client.quality = options.quality.get();
  // Depends on the background as well as on the chosen format.
  client.output_format = image_request_output_format(options.format.get(), options.background);
  client.timeout = options.timeout.get();
  // Fixed at zero, whatever the options hold.
  client.retries = 0;
  client.background = options.background;
  return client;
}

}  // namespace velmar
