#include "batch_mode/openai_query.h"

#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/values.h"
#include "batch_mode/batch_ids.h"
#include "batch_mode/batch_plan.h"
#include "batch_mode/job_files.h"
#include "batch_mode/output_line.h"
#include "batch_mode/query_button.h"
#include "batch_mode/reply_text.h"
#include "batch_mode/result_caps.h"
#include "batch_mode/result_save.h"
#include "batch_mode/skipped_result.h"
#include "image_client/endpoints.h"
#include "image_client/results.h"

namespace velmar::batch {

namespace fs = std::filesystem;

std::vector<std::string> error_file_preview(std::string_view body, std::string_view secret) {
  std::vector<std::string> preview;
  std::size_t start = 0;
  for (int number = 1; number <= ERROR_PREVIEW_LINES && start <= body.size(); ++number) {
    const std::size_t end = std::min(body.find('\n', start), body.size());
    const std::string line = strip(body.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    try {
      preview.push_back(
          first_chars_scrubbed(json_text(parse_json(line)), ERROR_PREVIEW_CHARS, secret));
    } catch (const std::exception&) {
      // Not JSON: the line itself.
      preview.push_back(first_chars_scrubbed(line, ERROR_PREVIEW_CHARS, secret));
    }
  }
  return preview;
}

namespace {

constexpr std::size_t ERRORS_DETAIL_CHARS = 1200;

/// The values of one query run.
struct OpenAiQuery {
  DerivedJobFiles files;
  std::optional<fs::path> output_root;
  std::string root;
  std::string api_key;
  double timeout = 0;
  /// The custom ids the manifest plans; empty when it plans none (missing or damaged), and
  /// then every line that names a sub-task is read as one of this job's.
  std::set<std::string> planned_ids;
  int saved = 0;
  int errors = 0;
  /// Lines passed over whose image a later query may still fetch (counted in `errors` too).
  int fetch_later = 0;
  /// Result image requests in a row that got no answer; an answer starts it again.
  int unanswered_in_row = 0;
  /// Set once the query stops for want of answers: the lines left unread whose image a
  /// later query may fetch.
  std::optional<int> unread;

  /// Whether a line naming `custom_id` is one of this job's results.
  bool plans(const std::string& custom_id) const {
    return planned_ids.empty() || planned_ids.contains(custom_id);
  }
};

/// Result image requests in a row without an answer that end the query: a dead network would
/// otherwise cost a time-out for every line.
constexpr int UNANSWERED_IMAGES_TO_STOP = 3;

bool status_in(std::string_view status, std::initializer_list<std::string_view> options) {
  for (std::string_view option : options) {
    if (status == option) return true;
  }
  return false;
}

/// A GET to the batch service with the bearer key, on https only (plain http to this machine).
HttpResponse keyed_get(const OpenAiQuery& query, std::string url,
                       const BatchEnvironment& environment) {
  HttpRequest request;
  request.url = std::move(url);
  request.headers = {{"Authorization", "Bearer " + query.api_key}};
  request.connect_timeout = query.timeout;
  request.read_timeout = query.timeout;
  request.hops = HopRule::secure;
  return environment.request(request);
}

/// The bytes at a result image address: http or https only (redirects too), no credentials,
/// at most the environment's `result_image_cap`. Every failure passes over this line only
/// (SkippedResult), so that one result that cannot be fetched now never keeps the ones after
/// it from being saved: for good beyond the cap, for an address refused for what it is
/// (another scheme, also through a redirect, or no valid address) and for an address the
/// service answers 404 or 410 (the image is gone); as a result a later query may fetch for any
/// other failure status, a redirect loop and a request without an answer (no connection, a
/// reset, a time-out), which also counts towards `UNANSWERED_IMAGES_TO_STOP`.
std::string download_result_image(OpenAiQuery& query, const std::string& url,
                                  const BatchEnvironment& environment) {
  const std::string address = first_chars(url_without_query(url), 200);
  const std::string scheme = parse_url(url).scheme;
  if (scheme != "http" && scheme != "https") {
    throw SkippedResult("结果图片地址不是 http 或 https，已拒绝：" + address);
  }
  HttpRequest request;
  request.url = url;
  request.connect_timeout = query.timeout;
  request.read_timeout = query.timeout;
  request.max_body_bytes = environment.result_image_cap;
  HttpResponse response;
  try {
    response = environment.request(request);
  } catch (const HttpTransportError& error) {
    switch (error.failure()) {
      case HttpFailure::stopped:
        throw;
      case HttpFailure::invalid_url:
      case HttpFailure::insecure_hop:
        throw SkippedResult(utf8_make_valid(error.what()), std::current_exception());
      case HttpFailure::too_large:
        query.unanswered_in_row = 0;
        throw SkippedResult("结果图片超过 " + cap_text(environment.result_image_cap) +
                                " 上限，已停止下载：" + address,
                            std::current_exception());
      case HttpFailure::too_many_redirects:
        query.unanswered_in_row = 0;
        throw SkippedResult(utf8_make_valid(error.what()), std::current_exception(),
                            SkipCure::later_query);
      default:
        ++query.unanswered_in_row;
        throw SkippedResult("结果图片下载失败，没有收到回复：" + address + "（" +
                                utf8_make_valid(error.what()) + "）",
                            std::current_exception(), SkipCure::later_query);
    }
  }
  query.unanswered_in_row = 0;
  const std::string status = std::to_string(response.status);
  if (response.status == 404 || response.status == 410) {
    throw SkippedResult("结果图片地址已失效 HTTP " + status + "：" + address);
  }
  if (response.status >= 400) {
    throw SkippedResult("结果图片下载失败 HTTP " + status + "：" + address, nullptr,
                        SkipCure::later_query);
  }
  return response.body;
}

/// Thrown inside the stream of the output file when its cap is reached: ends the transfer.
struct OutputFileCut {};

/// The output file as received: the file to read its lines from, whether it was cut at the
/// cap (then its last line is incomplete), and whether it came complete but without a single
/// non-blank byte, or with bytes but without a line that names one of this job's sub-tasks
/// (then it holds no line to read; `foreign` when it named only sub-tasks of another job).
struct ReceivedOutput {
  fs::path lines;
  bool cut = false;
  bool empty = false;
  bool unreadable = false;
  /// An unreadable file that named sub-tasks, all of another job.
  bool foreign = false;
  /// For an unreadable file: the start of its first non-blank line, as the log shows it.
  std::string opening{};
  /// A reply without a line met the copy kept by an earlier query, and left it as it was.
  bool kept_earlier = false;

  bool has_lines() const { return !empty && !unreadable; }
};

/// Whether `piece` holds a byte other than ASCII white space.
bool has_text(std::string_view piece) {
  return piece.find_first_not_of(" \t\r\n\v\f") != std::string_view::npos;
}

/// Calls `line(number, text)` for every line of the file at `path` in order (numbered from 1,
/// without its line feed; a last line without one counts too), or `too_long(number)` for a
/// line of more than `cap` bytes, which is never held whole; either returns false to stop
/// reading. In a file `cut` short, what follows the last line feed is the start of a longer
/// line: it counts as too long. Throws Error when the file cannot be read.
void for_each_line(const fs::path& path, std::size_t cap, bool cut,
                   const std::function<bool(int number, std::string_view text)>& line,
                   const std::function<bool(int number)>& too_long) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("无法读取结果文件：" + display_path_text(path));
  std::string current;
  bool over = false;
  int number = 1;
  const auto end_line = [&] {
    const bool go_on = over ? too_long(number) : line(number, current);
    current.clear();
    over = false;
    ++number;
    return go_on;
  };
  std::string block(1024 * 1024, '\0');
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::string_view got(block.data(), static_cast<std::size_t>(in.gcount()));
    std::size_t start = 0;
    while (start < got.size()) {
      const std::size_t feed = got.find('\n', start);
      const std::string_view piece =
          got.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
      if (!over && piece.size() > cap - current.size()) {
        over = true;
        current.clear();
      }
      if (!over) current.append(piece);
      if (feed == std::string_view::npos) break;
      if (!end_line()) return;
      start = feed + 1;
    }
  }
  if (in.bad()) throw Error("无法读取结果文件：" + display_path_text(path));
  if (cut) over = true;
  if (!current.empty() || over) end_line();
}

/// Characters of an unreadable output file's first line that the log shows.
constexpr std::size_t OPENING_CHARS = 200;

/// What an output line is to the job: no sub-task's result, the result of a sub-task it plans,
/// or the result of a sub-task it never planned.
enum class LineOwner { none, planned, foreign };

/// What output line `raw` is to the job of `query`. A sub-task's result is a JSON record that
/// names its custom id and that can be read; a page, a byte-order mark, an error record of the
/// service or a record whose status code is no number is none. A file of nothing but such
/// lines must not replace the kept copy, nor must one whose results all belong to another job.
LineOwner result_line_owner(std::string_view raw, const OpenAiQuery& query) {
  try {
    const OutputLine line = read_output_line(raw);
    if (line.kind == OutputLine::Kind::unparsable || line.custom_id.empty()) {
      return LineOwner::none;
    }
    return query.plans(line.custom_id) ? LineOwner::planned : LineOwner::foreign;
  } catch (const Error&) {
    return LineOwner::none;
  }
}

/// Looks through a complete output file for a result line of the job (stopping at the first).
/// Without one, `received` is marked unreadable (and foreign when a line named another job's
/// sub-task), with the start of the first non-blank line (without a byte-order mark; valid
/// UTF-8, the key scrubbed, 200 characters) as its opening.
void survey_output_file(const fs::path& path, std::size_t line_cap, const OpenAiQuery& query,
                        ReceivedOutput& received) {
  constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
  const std::string_view secret = query.api_key;
  bool found = false;
  bool opened = false;
  for_each_line(
      path, line_cap, false,
      [&](int, std::string_view text) {
        const LineOwner owner = result_line_owner(text, query);
        if (owner == LineOwner::planned) {
          found = true;
          return false;
        }
        if (owner == LineOwner::foreign) received.foreign = true;
        if (opened) return true;
        // Enough bytes for the shown characters and a key that begins among them.
        std::string_view start = text.substr(0, OPENING_CHARS * 4 + secret.size());
        if (start.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK)
          start.remove_prefix(BYTE_ORDER_MARK.size());
        if (is_blank_output_line(start)) return true;
        opened = true;
        received.opening =
            first_chars_scrubbed(strip(utf8_make_valid(start)), OPENING_CHARS, secret);
        return true;
      },
      [](int) { return true; });
  received.unreadable = !found;
  if (found) {
    received.opening.clear();
    received.foreign = false;
  }
}

/// Streams the output file `file_id` into a temporary file beside the job's output file, at
/// most `cap` bytes. A complete download then replaces the job's output file; a download cut at
/// the cap is read from the temporary file and never replaces the copy kept by an earlier
/// query, nor does a complete reply without a result line (blank, a page: a service fault, and
/// the copy's lines are the only record of the paid results). An error reply writes nothing.
/// Throws Error (the temporary file is removed).
ReceivedOutput download_output_file(const OpenAiQuery& query, const std::string& file_id,
                                    std::uint64_t cap, const BatchEnvironment& environment) {
  HttpRequest request;
  request.url = openai_file_content_url(query.root, file_id);
  request.headers = {{"Authorization", "Bearer " + query.api_key}};
  request.connect_timeout = query.timeout;
  request.read_timeout = query.timeout;
  request.hops = HopRule::secure;
  fs::path part = query.files.output;
  part += "." + std::to_string(current_thread_ident()) + ".part";
  std::ofstream out;
  std::uint64_t written = 0;
  bool blank = true;
  const auto write_failed = [&] {
    return Error("无法写入结果文件：" + display_path_text(query.files.output));
  };
  const auto open_part = [&] {
    out.open(part, std::ios::binary | std::ios::trunc);
    if (!out) throw write_failed();
  };
  const HttpStreamSink sink{
      .on_head =
          [&](const HttpResponse& head) {
            if (head.status >= 400) return false;  // the reply detail is read whole (capped)
            open_part();
            return true;
          },
      .on_chunk =
          [&](std::string_view piece) {
            const bool over = piece.size() > cap - written;
            if (over) piece = piece.substr(0, static_cast<std::size_t>(cap - written));
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            if (!out) throw write_failed();
            written += piece.size();
            if (blank && has_text(piece)) blank = false;
            if (over) throw OutputFileCut{};
          },
  };
  ReceivedOutput received{.lines = part};
  try {
    const HttpResponse response = environment.request_streamed(request, sink);
    if (response.status >= 400) throw Error(http_failure_text("下载结果文件失败 HTTP ", response));
    if (!out.is_open()) open_part();
    out.close();
    if (!out) throw write_failed();
    received.empty = blank;
    if (!blank) survey_output_file(part, environment.result_image_cap, query, received);
    std::error_code error;
    if (!received.has_lines() && fs::exists(query.files.output, error)) {
      fs::remove(part, error);
      received.kept_earlier = true;
    } else {
      fs::rename(part, query.files.output, error);
      if (error) throw write_failed();
      received.lines = query.files.output;
    }
  } catch (const OutputFileCut&) {
    out.close();
    if (!out) throw write_failed();
    received.cut = true;
  } catch (...) {
    out.close();
    std::error_code ignored;
    fs::remove(part, ignored);
    throw;
  }
  return received;
}

/// `_download_openai_error_file`: downloads, keeps and previews the error file; never throws.
void download_error_file(const OpenAiQuery& query, const std::string& error_file_id,
                         const BatchEnvironment& environment, const WorkerLog& log) {
  if (error_file_id.empty()) return;
  try {
    log("检测到错误文件，正在下载 OpenAI error_file_id：" + error_file_id);
    if (!is_valid_openai_id(error_file_id)) throw Error("error_file_id 格式不正确，已拒绝。");
    const HttpResponse response =
        keyed_get(query, openai_file_content_url(query.root, error_file_id), environment);
    if (response.status >= 400) {
      log(http_failure_text("错误文件下载失败 HTTP ", response));
      return;
    }
    write_file_bytes(query.files.errors, response.body);
    log("错误文件已保存：" + display_path_text(query.files.errors));
    const std::vector<std::string> preview = error_file_preview(response.body, log.key());
    if (!preview.empty()) log("错误文件前几行：" + join(preview, " | "));
  } catch (const std::exception& error) {
    log(std::string("错误文件下载/解析失败：") + error.what());
  }
}

/// The manifest as a lookup by custom id (a later entry with the same id wins).
std::map<std::string, Json> manifest_by_custom_id(std::vector<Json> manifest) {
  std::map<std::string, Json> entries;
  for (Json& entry : manifest) {
    const std::string id = get_text(entry, "custom_id", "");
    entries.insert_or_assign(id, std::move(entry));
  }
  return entries;
}

/// Characters of a foreign custom id that the log shows.
constexpr std::size_t FOREIGN_ID_CHARS = 80;

/// The log line of output line `number`, which names `custom_id`, a sub-task the job never
/// planned (none when empty); `key` is scrubbed before the id is cut.
std::string foreign_line_text(int number, const std::string& custom_id, std::string_view key) {
  const std::string line = "第 " + std::to_string(number) + " 行结果";
  if (custom_id.empty()) return line + "没有 custom_id，不属于本任务，已跳过。";
  return line + "不属于本任务（custom_id：" +
         first_chars_scrubbed(custom_id, FOREIGN_ID_CHARS, key) + "），已跳过。";
}

/// Counts and logs output line `number` when it carries no result of this job to look for an
/// image in: no JSON, another job's sub-task (before any request for its image), a failed
/// sub-task; a blank line is passed over uncounted. False for a line whose image is looked for.
bool passed_over(OpenAiQuery& query, const OutputLine& line, int number, const WorkerLog& log) {
  if (line.kind == OutputLine::Kind::blank) return true;
  if (line.kind == OutputLine::Kind::unparsable) {
    ++query.errors;
    log("第 " + std::to_string(number) + " 行结果解析失败：" + line.detail);
    return true;
  }
  if (!query.plans(line.custom_id)) {
    ++query.errors;
    log(foreign_line_text(number, line.custom_id, log.key()));
    return true;
  }
  if (line.kind == OutputLine::Kind::failed) {
    ++query.errors;
    log("子任务 " + line.custom_id + " 错误：" + line.detail);
    return true;
  }
  if (line.kind == OutputLine::Kind::http_failed) {
    ++query.errors;
    log("子任务 " + line.custom_id + " 失败 HTTP " + line.status + ": " + line.detail);
    return true;
  }
  return false;
}

/// Whether output line `raw`, left unread once the query stopped, holds an image of this job
/// that a later query may fetch: a line of a planned sub-task that carries an image (read
/// without any request).
bool fetchable_later(const OpenAiQuery& query, std::string_view raw, std::string_view key) {
  try {
    const OutputLine line = read_output_line(raw, key);
    return (line.kind == OutputLine::Kind::base64 || line.kind == OutputLine::Kind::url) &&
           query.plans(line.custom_id);
  } catch (const std::exception&) {
    return false;
  }
}

/// Handles output line `number`: counts and logs its failure, or saves its image; once the
/// query has stopped for want of answers, only counts it as unread when a later query may
/// fetch its image.
void handle_output_line(OpenAiQuery& query, std::string_view raw, int number,
                        const std::map<std::string, Json>& manifest, const Json& run_background,
                        const BatchEnvironment& environment, const WorkerLog& log) {
  if (query.unread) {
    if (fetchable_later(query, raw, log.key())) ++*query.unread;
    return;
  }
  const OutputLine line = read_output_line(raw, log.key());
  if (passed_over(query, line, number, log)) return;
  const std::string who = line.custom_id.empty() ? std::to_string(number) : line.custom_id;
  const auto found = manifest.find(line.custom_id);
  const Json entry = found != manifest.end() ? found->second : Json::object();
  const std::string output_path = get_text_or(entry, "output_path", "");
  std::string bytes;
  try {
    if (line.kind == OutputLine::Kind::base64) bytes = decoded_result_image(line.payload);
    if (line.kind == OutputLine::Kind::url)
      bytes = download_result_image(query, line.payload, environment);
  } catch (const SkippedResult& skipped) {
    // Ending the query here would keep the paid results after this line from being saved, and
    // every later query would stop at the same line: only missing answers in a row end it.
    ++query.errors;
    if (skipped.cure() == SkipCure::later_query) ++query.fetch_later;
    log("子任务 " + who + " 已跳过：" + skipped.what());
    if (query.unanswered_in_row >= UNANSWERED_IMAGES_TO_STOP) query.unread = 0;
    return;
  }
  if (bytes.empty() || output_path.empty()) {
    ++query.errors;
    log("子任务 " + who + " 没有解析到图片。");
    return;
  }
  const std::optional<fs::path> path =
      query.output_root ? confined_output_path(output_path, *query.output_root) : std::nullopt;
  if (!path) {
    ++query.errors;
    log(refused_path_line("子任务 " + who + " ", output_path));
    return;
  }
  const fs::path written = save_result_image(std::move(bytes), *path, entry, run_background);
  ++query.saved;
  log("已保存图片：" + display_path_text(written));
}

/// Downloads the output file into its job file and handles its lines.
void fetch_results(OpenAiQuery& query, const std::string& output_file_id, const Json& status,
                   const BatchRunOptions& options, const BatchEnvironment& environment,
                   const WorkerLog& log) {
  log("准备下载OpenAI结果文件：" + output_file_id);
  if (!is_valid_openai_id(output_file_id)) throw Error("output_file_id 格式不正确，已拒绝。");
  // The planned tasks bound the file: one line, one image each.
  std::vector<Json> planned = read_manifest(query.files.manifest);
  const std::size_t planned_tasks = planned.size();
  const std::uint64_t cap = result_byte_cap(planned_tasks, environment.result_image_cap);
  const std::map<std::string, Json> manifest = manifest_by_custom_id(std::move(planned));
  for (const auto& [id, entry] : manifest) {
    if (!id.empty()) query.planned_ids.insert(id);
  }
  const ReceivedOutput received = download_output_file(query, output_file_id, cap, environment);
  if (!received.has_lines()) {
    // No planned task got a line: each counts as one without an image.
    query.errors += static_cast<int>(planned_tasks);
    log(std::string(received.empty     ? "服务返回的结果文件是空的"
                    : received.foreign ? "服务返回的结果文件里没有本任务的结果行"
                                       : "服务返回的结果文件里没有可读的结果行") +
        "：计划的 " + std::to_string(planned_tasks) + " 个子任务都没有收到结果行" +
        (received.kept_earlier ? "，上次保存的结果文件保持不变。" : "。") +
        (received.opening.empty() ? "" : "文件开头：" + received.opening));
  }
  if (received.cut) {
    log("结果文件超过 " + cap_text(cap) + " 上限（任务数 × " +
        cap_text(environment.result_image_cap) +
        "），已截断：只处理完整收到的行，上次保存的结果文件保持不变。");
  }
  // The cut copy goes once its lines are handled, also when handling them fails.
  struct RemoveCut {
    const ReceivedOutput& received;
    ~RemoveCut() {
      if (!received.cut) return;
      std::error_code ignored;
      fs::remove(received.lines, ignored);
    }
  } remove_cut{received};

  if (received.has_lines()) {
    for_each_line(
        received.lines, environment.result_image_cap, received.cut,
        [&](int number, std::string_view text) {
          handle_output_line(query, text, number, manifest, options.background, environment, log);
          return true;
        },
        [&](int number) {
          // A line over the cap is skipped by every query, so none fetches it later.
          if (query.unread) return true;
          ++query.errors;
          log("第 " + std::to_string(number) + " 行结果超过 " +
              cap_text(environment.result_image_cap) + " 上限，已跳过。");
          return true;
        });
  }
  if (query.unread) {
    // Every line a later query may still fetch is named: those skipped here and those unread.
    throw Error("结果图片连续 " + std::to_string(UNANSWERED_IMAGES_TO_STOP) +
                " 次没有收到回复，已停止下载：已保存 " + std::to_string(query.saved) +
                " 张图片，还有 " + std::to_string(query.fetch_later + *query.unread) +
                " 行结果没有取回（其中 " + std::to_string(query.fetch_later) + " 行下载失败，" +
                std::to_string(*query.unread) + " 行没有读取），网络恢复后可再次查询。");
  }
  const std::string error_file_id = get_text_or(status, "error_file_id", "");
  if (!error_file_id.empty()) log("如有失败子任务，可另外查看 error_file_id：" + error_file_id);
  // The lines a later query may still fetch are named, so that the user knows to ask again.
  const std::string later = query.fetch_later > 0
                                ? "（其中 " + std::to_string(query.fetch_later) +
                                      " 个结果图片下载失败，稍后再次查询可能取回）"
                                : "";
  log("OpenAI 结果下载完成：保存 " + std::to_string(query.saved) + " 张图片，子任务错误/无图 " +
      std::to_string(query.errors) + " 个" + later + "。");
}

void run_query(const fs::path& job_file, const BatchRunOptions& options,
               const BatchEnvironment& environment, const WorkerLog& log) {
  const Json record = read_json_file(job_file);
  const std::string batch_id = get_text_or(record, "id", "");
  if (batch_id.empty()) throw Error("job.json 里没有找到 OpenAI 任务 id。");
  if (!is_valid_openai_id(batch_id)) {
    throw Error("job.json 里的 OpenAI 任务 id 格式不正确，已拒绝：" + first_chars(batch_id, 80));
  }
  OpenAiQuery query;
  query.files = derived_job_files(job_file);
  query.output_root = batch_output_root(job_file);
  query.root = openai_batch_root(options.connection.base_url.value_or(""));
  query.api_key = options.connection.api_key.get();
  query.timeout = static_cast<double>(options.timeout_seconds.get());

  log("查询OpenAI任务：" + batch_id);
  const HttpResponse response =
      keyed_get(query, openai_batch_url(query.root, batch_id), environment);
  if (response.status >= 400) throw Error(http_failure_text("查询失败 HTTP ", response));
  const Json status = parse_json(response.body);
  write_job_file(query.files.snapshot, status);

  const std::string state = get_text_or(status, "status", "unknown");
  const Json* counts = find_member(status, "request_counts");
  log("OpenAI 任务状态：" + state + "  统计：" +
      printed_form(counts != nullptr && is_truthy(*counts) ? *counts : Json::object()));
  if (status_in(state, {"validating", "in_progress", "finalizing", "cancelling"})) {
    log(NOT_FINISHED_TEXT);
    return;
  }
  const std::string error_file_id = get_text_or(status, "error_file_id", "");
  if (status_in(state, {"failed", "expired", "cancelled"})) {
    log("任务没有成功，请查看 latest.json 里的 errors / error_file_id。");
    const Json* errors = find_member(status, "errors");
    if (errors != nullptr && is_truthy(*errors)) {
      log("错误详情：" + first_chars_scrubbed(json_text(*errors), ERRORS_DETAIL_CHARS, log.key()));
    }
    download_error_file(query, error_file_id, environment, log);
    return;
  }
  const std::string output_file_id = get_text_or(status, "output_file_id", "");
  if (output_file_id.empty()) {
    log("任务已完成，但没有 output_file_id，说明所有子任务都失败了。正在下载 error_file_id "
        "查看真实原因。");
    download_error_file(query, error_file_id, environment, log);
    return;
  }
  fetch_results(query, output_file_id, status, options, environment, log);
}

}  // namespace

void _query_openai_batch_result(const fs::path& job_file, const BatchRunOptions& options,
                                BatchWorkerLink& link, const BatchEnvironment& environment) {
  run_logged_worker(
      options.connection.api_key.value_or(""), link, QUERY_FAILED_PREFIX,
      [&](const WorkerLog& log) { run_query(job_file, options, environment, log); },
      post_query_button_refresh);
}

}  // namespace velmar::batch
