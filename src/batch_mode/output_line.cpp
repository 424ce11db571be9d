#include "batch_mode/output_line.h"

#include "base/errors.h"
#include "base/json.h"
#include "base/text.h"
#include "base/values.h"
#include "batch_mode/reply_text.h"

namespace velmar::batch {

namespace {

/// Characters of an error or a failed body that a log line shows.
constexpr std::size_t DETAIL_CHARS = 1000;

/// The member `key` of `record` when it is a record, else an empty record.
const Json& record_member(const Json& record, std::string_view key) {
  static const Json empty = Json::object();
  const Json* member = find_member(record, key);
  return member != nullptr && member->is_object() ? *member : empty;
}

}  // namespace

OutputLine read_output_line(std::string_view raw) {
  OutputLine line;
  const std::string text = strip(raw);
  if (text.empty()) return line;
  Json item;
  try {
    item = parse_json(text);
  } catch (const std::exception& error) {
    line.kind = OutputLine::Kind::unparsable;
    line.detail = error.what();
    return line;
  }
  const Json* custom_id = find_member(item, "custom_id");
  if (custom_id != nullptr && !custom_id->is_null()) line.custom_id = text_form(*custom_id);

  const Json* error = find_member(item, "error");
  if (error != nullptr && is_truthy(*error)) {
    line.kind = OutputLine::Kind::failed;
    line.detail = first_chars(json_text(*error), DETAIL_CHARS);
    return line;
  }
  const Json& response = record_member(item, "response");
  const Json& body = record_member(response, "body");
  const Json* status = find_member(response, "status_code");
  if (status != nullptr && is_truthy(*status)) {
    const std::optional<std::int64_t> code = try_to_int(*status);
    if (!code)
      throw Error("结果行的 status_code 不是整数：" + first_chars(printed_form(*status), 100));
    if (*code >= 400) {
      line.kind = OutputLine::Kind::http_failed;
      line.status = printed_form(*status);
      line.detail = first_chars(json_text(body), DETAIL_CHARS);
      return line;
    }
  }
  line.kind = OutputLine::Kind::no_image;
  const Json* data = find_member(body, "data");
  if (data == nullptr || !data->is_array() || data->empty() || !data->front().is_object()) {
    return line;
  }
  const Json& first = data->front();
  const std::string b64 = get_text_or(first, "b64_json", "");
  const std::string url = get_text_or(first, "url", "");
  if (!b64.empty()) {
    line.kind = OutputLine::Kind::base64;
    line.payload = b64;
  } else if (!url.empty()) {
    line.kind = OutputLine::Kind::url;
    line.payload = url;
  }
  return line;
}

}  // namespace velmar::batch
