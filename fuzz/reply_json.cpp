// Service replies as the image client and the settings model read them: the reply body
// through `parse_response_json` (the JSON parser with its depth limit and byte escapes),
// then every walker that looks into a reply for an image, a result address, a Gemini
// image, a display text or relay model names. A body gives a value or the ordinary
// unreadable-body error, never a crash; a parsed value written out reads back the same.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/http.h"
#include "base/json.h"
#include "base/json_walk.h"
#include "base/values.h"
#include "fuzz_support.h"
#include "image_client/call.h"
#include "image_client/errors.h"
#include "image_client/gemini.h"
#include "image_client/results.h"
#include "settings/relay_models.h"
#include "testing/png_writer.h"

namespace velmar::fuzz {
namespace {

/// Result downloads answered here: the direct route with an HTML page, the system route
/// with a small PNG, so that both routes of a download run without a network.
ResultDownload offline_download() {
  static const std::string png = stored_png_bytes(1, 1, 2, std::string("\x10\x20\x30", 3));
  ResultDownload download;
  download.request_api_key = "sk-fuzz-key";
  download.route_base_url = "https://relay.example.com/v1";
  download.timeout = 30;
  download.send_direct = [](const HttpRequest& request) {
    HttpResponse response;
    response.status = 200;
    response.headers = {{"Content-Type", "text/html"}};
    response.body = "<html>gateway</html>";
    response.url = request.url;
    return response;
  };
  download.send_system = [](const HttpRequest& request) {
    HttpResponse response;
    response.status = 200;
    response.headers = {{"Content-Type", "image/png"}};
    response.body = png;
    response.url = request.url;
    return response;
  };
  return download;
}

/// A parsed value written in each of the program's forms reads back equal.
void check_round_trips(const Json& value) {
  JsonFormat ascii;
  ascii.ensure_ascii = true;
  for (const std::string& text : {json_compact(value), json_file_text(value), json_canonical(value),
                                  json_dump(value, ascii)}) {
    Json again;
    try {
      again = parse_json(text);
    } catch (const Error& e) {
      broken_promise(std::string("a written value does not read back: ") + e.what());
    }
    // The canonical form sorts keys, so only that form may change the order.
    if (text != json_canonical(value)) {
      expect(again == value, "a written value reads back different");
    } else {
      expect(json_canonical(again) == text, "the canonical form is not stable");
    }
  }
}

/// Every reply walker over `value`; each may throw only its documented Error.
void walk_reply(const Json& value) {
  const std::string url = extract_result_url(value);
  expect(url.empty() || url.starts_with("http://") || url.starts_with("https://"),
         "a result address that is no http(s) address");
  try {
    (void)extract_any_image(value, offline_download());
  } catch (const Error&) {
    // A download that failed, or an address that does not parse.
  }
  try {
    (void)gemini_extract_image(value);
  } catch (const Error&) {
    // Bad Base64.
  }
  (void)public_display_text(value);
  (void)extract_first_url(value);
  (void)short_api_error(value);
  (void)text_form(value);
  std::size_t visited = 0;
  walk_json(value, [&](const JsonNode& node) {
    expect(node.depth <= REPLY_WALK_MAX_DEPTH, "a walk went below its depth limit");
    ++visited;
    return JsonWalkStep::enter;
  });
  expect(visited <= REPLY_WALK_MAX_NODES, "a walk spent more than its node budget");
  try {
    raise_result_missing(value);
  } catch (const Error&) {
  }
}

/// The relay's model-list reply as the settings model reads it: the shared parser, then
/// the name collection over the shared walker.
void read_relay_reply(std::string_view text) {
  Json reply;
  try {
    reply = parse_json(text);
  } catch (const Error&) {
    return;
  }
  std::vector<std::string> names;
  std::set<std::string> seen;
  collect_model_names(reply, names, seen, 50);
  expect(names.size() <= 50, "more model names than the limit");
}

}  // namespace
}  // namespace velmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmar;
  using namespace velmar::fuzz;
  const std::string_view text = input_text(data, size);
  HttpResponse response;
  response.status = 200;
  response.headers = {{"Content-Type", "application/json"}};
  response.body = std::string(text);
  Json value;
  try {
    value = parse_response_json(response, "接口");
  } catch (const Error& e) {
    // An unreadable body is a passing gateway failure, retried like one.
    expect(is_retryable_gateway_error(e), "an unreadable body that is not retried");
    read_relay_reply(text);
    return 0;
  }
  check_round_trips(value);
  walk_reply(value);
  read_relay_reply(text);
  return 0;
}
