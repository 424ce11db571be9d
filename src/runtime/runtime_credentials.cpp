/*
 * Obtains the credential record, keeps a protected copy on disk and installs its keys in the
 * credential store. An installation prefers an unexpired cached record, then a request to the
 * service, then a cached record still within the grace period. Replies and cached records pass the
 * same shape check, and expiry texts go through a small ISO 8601 reader whose result is compared
 * with the runtime clock. The store is changed in one batch, and only after a record has been
 * obtained, so a failed fetch without a usable cache leaves it as it was.
 */
#include "runtime/runtime_credentials.h"

#include <filesystem>

#include "base/errors.h"
#include "base/text.h"
#include "base/values.h"
#include "platform/startup_log.h"
#include "runtime/client_service_http.h"
#include "runtime/credential_store.h"
#include "runtime/protected_storage.h"
#include "runtime/runtime_paths.h"
#include "runtime/runtime_seams.h"

namespace velmar {

namespace {

// Checks the shape only: "keys" may be empty, its values may have any type and "expires_at" may be
// missing, so code that reads the record must cope with that.
bool is_valid_credential_record(const Json& record) {
  if (!record.is_object()) return false;
  const Json* keys = find_member(record, "keys");
  return keys != nullptr && keys->is_object();
}

// The text of a failed credential reply: the body's "detail" or "message" when it is a
// JSON record, else its first 300 characters; "服务器返回HTTP <status>" when that is empty.
std::string credential_failure_text(const HttpResponse& response) {
  Json chosen;
  bool body_is_record = false;
  try {
    Json body = parse_json(response.body);
    if (body.is_object()) {
      body_is_record = true;
      chosen = get_value(body, "detail");
      if (!is_truthy(chosen)) chosen = get_value(body, "message");
    }
  } catch (const std::exception&) {
  }
  // A JSON list or bare string is not a record and is quoted as raw text, just like a body that
  // does not parse.
  if (!body_is_record) chosen = utf8_substr(utf8_make_valid(response.body), 0, 300);
  if (!is_truthy(chosen)) return "服务器返回HTTP " + std::to_string(response.status);
  return chosen.is_string() ? chosen.get<std::string>() : text_form(chosen);
}

// ---- ISO 8601 reading ----

struct Cursor {
  std::string_view text;
  std::size_t at = 0;
  bool done() const { return at >= text.size(); }
  // The '\0' at the end matches no digit, sign or separator, so the readers below need no bounds
  // checks of their own.
  char peek() const { return done() ? '\0' : text[at]; }
};

// Exactly `count` ASCII digits.
std::optional<int> read_digits(Cursor& cursor, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    char c = cursor.peek();
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    ++cursor.at;
  }
  return value;
}

bool next_is_digit(const Cursor& cursor) { return cursor.peek() >= '0' && cursor.peek() <= '9'; }

// Days from 1970-01-01, with years counted from March so that a leap day comes last. For
// 1970-01-01 the year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
// 719468 = 0.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  // January of year 0000 arrives here as year -1; taking off 399 before the truncating division
  // gives era -1 and yoe 399, not a negative yoe.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  // The -3 turns unsigned and the sum wraps back into range: March gives 0, January 10, February
  // 11.
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// `month` must be 1 to 12, as it indexes the table; the caller checks that first.
int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// Seconds of HH[:MM[:SS[.fff]]] (or the basic form without colons); nullopt when malformed.
std::optional<double> read_clock(Cursor& cursor, bool allow_fraction) {
  auto hour = read_digits(cursor, 2);
  if (!hour || *hour > 23) return std::nullopt;
  double seconds = *hour * 3600.0;
  bool extended = cursor.peek() == ':';
  if (extended) ++cursor.at;
  if (!extended && !next_is_digit(cursor)) return seconds;
  auto minute = read_digits(cursor, 2);
  if (!minute || *minute > 59) return std::nullopt;
  seconds += *minute * 60.0;
  // Seconds must follow in the same form as the minutes. "12:0000" stops after 12:00 and leaves
  // "00" behind, which the caller then rejects.
  if (extended ? cursor.peek() != ':' : !next_is_digit(cursor)) return seconds;
  if (extended) ++cursor.at;
  auto second = read_digits(cursor, 2);
  if (!second || *second > 59) return std::nullopt;
  seconds += *second;
  if (allow_fraction && (cursor.peek() == '.' || cursor.peek() == ',')) {
    ++cursor.at;
    if (!next_is_digit(cursor)) return std::nullopt;
    double scale = 0.1;
    while (next_is_digit(cursor)) {
      seconds += (cursor.peek() - '0') * scale;
      scale /= 10;
      ++cursor.at;
    }
  }
  return seconds;
}

std::optional<double> parse_iso_instant(std::string_view text) {
  Cursor cursor{text};
  auto year = read_digits(cursor, 4);
  if (!year) return std::nullopt;
  // The first separator fixes the form for the whole date: "2026-0310" and "202603-10" are both
  // refused.
  bool extended = cursor.peek() == '-';
  if (extended) ++cursor.at;
  auto month = read_digits(cursor, 2);
  if (!month || *month < 1 || *month > 12) return std::nullopt;
  if (extended) {
    if (cursor.peek() != '-') return std::nullopt;
    ++cursor.at;
  }
  auto day = read_digits(cursor, 2);
  if (!day || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  double seconds = static_cast<double>(days_from_civil(*year, *month, *day)) * 86400.0;
  if (cursor.done()) return seconds;

  char separator = cursor.peek();
  if (separator != 'T' && separator != 't' && separator != ' ') return std::nullopt;
  ++cursor.at;
  auto clock = read_clock(cursor, true);
  if (!clock) return std::nullopt;
  seconds += *clock;
  if (cursor.done()) return seconds;

  char sign = cursor.peek();
  if (sign != '+' && sign != '-') return std::nullopt;
  ++cursor.at;
  auto offset = read_clock(cursor, true);
  if (!offset || !cursor.done()) return std::nullopt;
  // The offset is how far local time is ahead of UTC, so it is taken off: 20:00 at +08:00 is 12:00
  // UTC.
  return sign == '+' ? seconds - *offset : seconds + *offset;
}

CredentialStore& credential_store() { return runtime_credential_store(); }

}  // namespace

RuntimeCredentials fetch_credentials(int timeout, std::string& cache_error) {
  // Cleared before anything can throw, so a reused string never carries the reason of an earlier
  // call.
  cache_error.clear();
  std::string base_url = client_service_base_url();
  if (base_url.empty()) throw Error("尚未配置安全凭证服务器地址。");

  Json body = Json::object();
  body["client_version"] = CLIENT_VERSION;
  HttpResponse response = post_client_service_json(base_url + "/api/v1/client/credentials", body,
                                                   credential_request_timeouts(timeout));
  // The status is checked before the body is parsed, so an HTML error page yields its own text and
  // not a parser error.
  if (response.status >= 400) throw Error(credential_failure_text(response));

  Json reply = parse_json(response.body);
  if (!is_valid_credential_record(reply)) throw Error("服务器没有返回有效的安全凭证。");

  try {
    _save_cache(reply);
  } catch (const std::exception& error) {
    // The keys are good; only the fallback copy for later starts is missing.
    cache_error = error.what();
  }
  return reply;
}

RuntimeCredentials fetch_credentials(int timeout) {
  std::string ignored;
  return fetch_credentials(timeout, ignored);
}

void _save_cache(const RuntimeCredentials& data) { write_protected_json(_credential_path(), data); }

RuntimeCredentials _load_cache(bool require_fresh) {
  try {
    Json record = read_protected_json(_credential_path());
    if (!is_valid_credential_record(record)) return Json::object();
    if (require_fresh) {
      // A missing "expires_at" becomes "", which does not parse, so such a record is never fresh.
      std::optional<double> expiry = _parse_time(get_value(record, "expires_at", ""));
      if (!expiry || runtime_clock().now() >= *expiry) return Json::object();
    }
    return record;
  } catch (const std::exception&) {
    return Json::object();
  }
}

std::optional<double> _parse_time(const Json& value) {
  try {
    // The reader knows only numeric offsets, hence the replacement. A bare number is read as
    // digits too: 1773144000 gives year 1773 and month 14, and is refused.
    std::string text = replace_all(text_form(value), "Z", "+00:00");
    return parse_iso_instant(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void clear_cached_credentials() {
  try {
    std::error_code ignored;
    std::filesystem::remove(_credential_path(), ignored);
  } catch (const std::exception&) {
  }
}

CredentialInstallReport install_runtime_credentials_with_report(bool force_refresh) {
  CredentialInstallReport report;
  if (!server_enabled()) return report;

  RuntimeCredentials record = force_refresh ? Json::object() : _load_cache(true);
  report.from_cache = !record.empty();
  if (record.empty()) {
    try {
      record = fetch_credentials(15, report.cache_error);
    } catch (const std::exception&) {
      // Loaded without the freshness test, so a forced refresh that fails can also return to a
      // copy that has not expired yet.
      RuntimeCredentials cached = _load_cache(false);
      if (cached.empty()) throw;
      std::optional<double> expiry = _parse_time(get_value(cached, "expires_at", ""));
      // An unexpired copy gives a negative difference and passes; exactly 43200 s after expiry
      // still passes, 43200.5 s does not. The bare `throw` passes on the fetch error itself.
      if (!expiry || runtime_clock().now() - *expiry > CREDENTIAL_GRACE_SECONDS) throw;
      record = std::move(cached);
      report.from_cache = true;
    }
  }

  const Json keys = get_object(record, "keys");
  std::vector<std::pair<std::string, std::optional<std::string>>> changes;
  // Every row yields a change, so a variable whose key is missing, falsy or blank is removed and
  // does not keep the value of an earlier record.
  for (const CredentialEnvRow& row : CredentialEnvMap) {
    Json value = get_value(keys, row.credential);
    std::string key = is_truthy(value) ? strip(text_form(value)) : std::string();
    changes.emplace_back(row.variable, key.empty() ? std::nullopt : std::optional(key));
  }
  credential_store().apply(changes);
  report.image_key_installed = !credential_store().get("VELM_IMAGE_API_KEY").empty();
  return report;
}

bool install_runtime_credentials(bool force_refresh) {
  CredentialInstallReport report = install_runtime_credentials_with_report(force_refresh);
  if (!report.cache_error.empty()) {
    platform::report_startup_problem(CREDENTIAL_CACHE_FAILURE_PREFIX + report.cache_error);
  }
  return report.image_key_installed;
}

std::optional<std::string> installed_credential(const std::string& variable) {
  return credential_store().find(variable);
}

}  // namespace velmar
