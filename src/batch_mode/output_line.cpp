#include "batch_mode/output_line.h"

#include <utility>

#include "base/errors.h"
#include "base/json.h"
#include "base/text.h"
#include "base/values.h"
#include "batch_mode/reply_text.h"

namespace velmar::batch {

namespace {

/// Characters of an error or a failed body that a log line shows.
constexpr std::size_t DETAIL_CHARS = 1000;

/// The member `key` of `record` when it is a record, else an empty record (in `empty`).
Json& record_member(Json& record, std::string_view key, Json& empty) {
  if (record.is_object()) {
    const auto member = record.find(std::string(key));
    if (member != record.end() && member->is_object()) return *member;
  }
  empty = Json::object();
  return empty;
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' ||
         (c >= '\x1c' && c <= '\x1f');
}

/// `raw` without surrounding white space. Only a line that starts or ends in a non-ASCII
/// character is copied (to cut Unicode white space too); a JSON line is a view of itself.
std::string_view trimmed(std::string_view raw, std::string& storage) {
  while (!raw.empty() && is_ascii_space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_ascii_space(raw.back())) raw.remove_suffix(1);
  if (raw.empty() || (static_cast<unsigned char>(raw.front()) < 0x80 &&
                      static_cast<unsigned char>(raw.back()) < 0x80)) {
    return raw;
  }
  storage = strip(raw);
  return storage;
}

/// The text member `key` of `record` taken out of it (so a large image text is not copied),
/// or "" when it is absent or falsy; another value gives its text form.
std::string take_text(Json& record, std::string_view key) {
  const Json* member = find_member(record, key);
  if (member == nullptr || !is_truthy(*member)) return "";
  if (!member->is_string()) return text_form(*member);
  return std::move(record[std::string(key)].get_ref<std::string&>());
}

}  // namespace

bool is_blank_output_line(std::string_view line) {
  std::string storage;
  return trimmed(line, storage).empty();
}

OutputLine read_output_line(std::string_view raw, std::string_view secret) {
  OutputLine line;
  std::string storage;
  const std::string_view text = trimmed(raw, storage);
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
    line.detail = first_chars_scrubbed(json_text(*error), DETAIL_CHARS, secret);
    return line;
  }
  Json no_response;
  Json no_body;
  Json& response = record_member(item, "response", no_response);
  Json& body = record_member(response, "body", no_body);
  const Json* status = find_member(response, "status_code");
  if (status != nullptr && is_truthy(*status)) {
    const std::optional<std::int64_t> code = try_to_int(*status);
    if (!code)
      throw Error("结果行的 status_code 不是整数：" + first_chars(printed_form(*status), 100));
    if (*code >= 400) {
      line.kind = OutputLine::Kind::http_failed;
      line.status = printed_form(*status);
      line.detail = first_chars_scrubbed(json_text(body), DETAIL_CHARS, secret);
      return line;
    }
  }
  line.kind = OutputLine::Kind::no_image;
  const auto data = body.find("data");
  if (data == body.end() || !data->is_array() || data->empty() || !data->front().is_object()) {
    return line;
  }
  Json& first = data->front();
  line.payload = take_text(first, "b64_json");
  if (!line.payload.empty()) {
    line.kind = OutputLine::Kind::base64;
    return line;
  }
  line.payload = take_text(first, "url");
  if (!line.payload.empty()) line.kind = OutputLine::Kind::url;
  return line;
}

}  // namespace velmar::batch
