#pragma once

// The resume records of an image-to-image batch, kept in its records root (the output folder,
// or the input folder in the storage mode "无文件夹"):
//
//   VelmarAI任务记录/最近一次任务.json   ResumeIndex: names the latest batch
//   VelmarAI任务记录/任务_<batch>.json   ResumeBatchRecord (version 3): the fixed task list,
//                                         the completed tasks, the pending downloads, the
//                                         tasks the service accepted ("accepted_tasks")
//   VelmarAI_任务进度.txt                 ResumeProgressText: a short status for people
//   VelmarAI_断点续跑记录.json            LegacyResumeFile: read, upgraded in place, closed
//
// A plain start creates a new batch; "继续未完成" opens the latest one and runs only the tasks
// without a valid completed entry. Every value read back from a record is checked before use:
// the index may only name a batch record of the records folder, the stored tasks pass
// `checked_snapshot_tasks`, a continued batch's output folder must lie in the output folder
// and its images in the input folder (a leading reference also in an asset root, or in the
// batch's reference folder while that is still the chosen one). A record that cannot be read
// is never overwritten: closing moves it aside.
//
// What the service accepted is kept before the program waits on it: every task id the moment
// a creation reply carries it, and the final name of an image just before it is renamed into
// place. A continuation polls a task's newest stored id instead of creating the task again,
// and takes over an image that was saved but not recorded; an id the service said is gone is
// marked in its item ("gone_at") and never polled again. An acceptance whose write failed is
// tried again while its task polls, after each failed attempt and with the final name of its
// image, and written at the task's end at the latest; an image the service finished but that
// could not be saved is kept as a pending download of its task.
//
// Thread rule: a run opens or creates its records on the run thread before any task thread
// exists; afterwards `ResumeBatch`'s state is read and changed only under its `resume_lock`.
// Every method that needs the lock takes the caller's lock on it (`ResumeLock`) as proof.
// The close command runs on the event-loop thread.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "records/task_plan.h"
#include "run_options/required_setting.h"
#include "runs/records_root_gate.h"
#include "runs/run_control.h"
#include "runs/run_events.h"
#include "runs/start_checks.h"
#include "settings/settings_record.h"

namespace velmar::runs {

// ---- names ----

inline constexpr std::string_view RESUME_FOLDER_NAME = "VelmarAI任务记录";
inline constexpr std::string_view RESUME_INDEX_NAME = "最近一次任务.json";
inline constexpr std::string_view RESUME_PROGRESS_NAME = "VelmarAI_任务进度.txt";
/// The key of a batch record that holds the batch's resolved reference folder ("" for none;
/// absent in records written before it was kept).
inline constexpr const char* BATCH_REFERENCE_DIR_KEY = "reference_dir";

// ---- the status texts of the progress text ----

inline constexpr std::string_view STATUS_RUNNING = "运行中";
inline constexpr std::string_view STATUS_ALL_DONE = "已全部完成";
inline constexpr std::string_view STATUS_ROUND_ENDED = "本轮已结束，仍有未完成任务";
inline constexpr std::string_view STATUS_STOPPED = "已中断，下次可继续";
inline constexpr std::string_view STATUS_FAILED = "异常中断，下次可继续";

/// The places of the records of one records root.
struct ResumePaths {
  std::filesystem::path root;
  /// "VelmarAI任务记录".
  std::filesystem::path folder;
  std::filesystem::path index_file;
  std::filesystem::path status_file;
  std::filesystem::path legacy_file;
};

/// The places under `records_root` (nothing is created).
ResumePaths resume_paths(const std::filesystem::path& records_root);

/// Whether `name` is the bare name of a batch record: "任务_" 8 digits "_" 6 digits "_"
/// 6 digits ".json".
bool is_batch_record_name(std::string_view name);

/// The progress text during a run: six or seven lines, each ended by a line feed.
std::string resume_progress_text(std::string_view status, std::size_t total, std::size_t completed,
                                 std::string_view stamp, std::string_view last_name = "");
/// The progress text after a close: three lines.
std::string closed_progress_text(std::string_view stamp);

/// The caller's hold on a batch's `resume_lock`.
using ResumeLock = std::unique_lock<std::mutex>;

/// What a batch record knows of a task the service accepted (an "accepted_tasks" item or a
/// "pending_downloads" item), for its continuation.
struct AcceptedRecord {
  /// "" when the task was answered without one (only the output name is known then).
  std::string task_id;
  std::string provider;
  std::string endpoint;
  /// Clock seconds of the acceptance; 0 when unknown.
  double accepted_time = 0;
  /// The final name the image was about to be renamed to; "" when none was recorded.
  std::string output_path;
  /// From "pending_downloads": the service reported it finished.
  bool finished = false;
};

/// What a run needs to know to open, create and check its batch.
struct BatchSetting {
  const Settings* settings = nullptr;
  std::filesystem::path input_dir;
  std::filesystem::path output_dir;
  std::string storage_mode;
  /// The prompts resolved at the start, the limit of references and the prompt mode (for the
  /// upgrade of a legacy record).
  std::vector<std::string> prompts;
  long long max_refs = 1;
  std::string prompt_mode;
  /// How the legacy upgrade finds the products again: only the input folder's own images, or
  /// by the group mode (required there; unset it raises the missing key's failure).
  bool root_images_only = false;
  RequiredSetting<std::string> group_mode{"group_mode", std::nullopt};
  /// Folders whose images may lead a continued task's references besides the input folder
  /// and the reference folder: the asset roots the window names.
  std::vector<std::filesystem::path> reference_roots;
  /// The chosen reference folder ("参考图文件夹", Settings "reference_dir"; empty when none).
  /// A new batch stores it resolved as "reference_dir"; a continuation accepts leading
  /// references in the stored folder only while it is still the chosen one.
  std::filesystem::path reference_dir;
};

/// The records of the batch a run uses (the run state of Part "resume records").
class ResumeBatch {
 public:
  /// Creates the records folder (also for a continuation that is then refused).
  ResumeBatch(const std::filesystem::path& records_root, RunControl& control, RunEvents& events,
              Clock& clock);
  ResumeBatch(const ResumeBatch&) = delete;
  ResumeBatch& operator=(const ResumeBatch&) = delete;

  /// `resume_lock`: held for every change of the state below once task threads exist.
  std::mutex resume_lock;

  const ResumePaths& paths() const { return paths_; }
  const std::filesystem::path& resume_file() const { return resume_file_; }
  const Json& resume_data() const { return resume_data_; }
  const std::vector<GenerationTask>& all_tasks() const { return all_tasks_; }
  /// The number of tasks of the batch: `all_tasks` and the stored tasks a continuation
  /// refused (they stay unfinished).
  std::size_t task_total() const { return all_tasks_.size() + refused_count_; }
  /// How many stored tasks a continuation refused (0 for a new batch).
  std::size_t refused_count() const { return refused_count_; }
  const std::string& batch_id() const { return batch_id_; }
  const std::string& storage_mode() const { return storage_mode_; }
  const std::optional<std::filesystem::path>& batch_output_dir() const { return batch_output_dir_; }
  const std::unordered_set<std::string>& valid_completed_keys() const { return valid_keys_; }

  /// Opens the latest batch ("继续未完成"). On a refusal (no record, an old record that cannot
  /// be upgraded, images outside their folders or missing) writes its run-log line, asks for
  /// its box and returns false; nothing but the records folder is written then. Stored tasks
  /// that fail their check are left out of `all_tasks`, counted in `task_total` and named in
  /// one window-log line.
  bool open_latest(const BatchSetting& setting);

  /// Creates a new batch for the plan `tasks` (their resume keys are set here): the batch
  /// record, the index and, in the storage mode "总文件夹", the batch output folder.
  void create_new(std::vector<GenerationTask> tasks, const BatchSetting& setting);

  /// The tasks this run executes, in order: those of the batch without a valid completed
  /// entry (an entry whose "output_path" names a regular file of more than 0 bytes). Fills
  /// `valid_completed_keys` and reads back what the service accepted for the other tasks:
  /// the id of a task's latest "accepted_tasks" item with an id (none when that item is
  /// marked "gone_at"), finished when a "pending_downloads" item names that same id. A
  /// pending item whose id has no accepted item (its acceptance could not be written) is
  /// newer and decides instead when it is not marked "gone_at" and its "recorded_at" lies in
  /// a later second than the task's latest "accepted_at" (in the same second the acceptance
  /// counts as the later). For a task without an accepted item with an id (older records),
  /// its latest pending item's id. An older pending item without a resume key counts only
  /// where its base name and prompt index are unique; an id that is no plain task id is
  /// ignored with a run-log line.
  std::vector<GenerationTask> select_tasks();

  /// The number of tasks of the batch whose key is valid (after `select_tasks`).
  std::size_t completed_count(const ResumeLock& lock) const;
  /// The number of tasks of the batch without a valid key whose paid task the record names
  /// for a continuation to poll or fetch (an accepted or pending id, not given up); an
  /// acceptance whose write failed does not count: the record on disk does not name it.
  std::size_t waiting_at_service_count(const ResumeLock& lock) const;

  /// `write_resume_status`: rewrites the progress text (in place) while this batch is the
  /// application's active batch (or none is recorded) and reports the status. A failing
  /// write is raised.
  void write_resume_status(const ResumeLock& lock, std::string_view status,
                           std::string_view last_name = "");

  /// Stores a `CompletedEntry` for `key` and writes the whole record; the key becomes valid
  /// only once the write succeeded, and a failed write leaves the record in memory as it
  /// was. Raises the write's failure.
  void record_completed(const ResumeLock& lock, const std::string& key, const Json& entry);

  /// Appends a `PendingDownload` ("pending_downloads" created when absent; with the task's
  /// "resume_key" and the route of its acceptance when known, also of one whose record write
  /// failed), sets "updated_at" and writes the whole record. When no "accepted_tasks" item of
  /// the task names the id, an accepted item for it (with that route, accepted now) is
  /// appended in the same write, so that the id is the task's newest acceptance. Raises the
  /// write's failure; the record in memory is then as it was.
  void record_pending_download(const ResumeLock& lock, const GenerationTask& task,
                               const std::string& task_id, const std::string& result_url);

  /// Appends an "accepted_tasks" item for a task the service accepted (its resume key, task
  /// id, provider, endpoint and time of acceptance) and writes the whole record: one write
  /// per accepted task. No service key is ever written. A failed write leaves the record in
  /// memory as it was and is raised; the acceptance is still the task's known one for this
  /// run (`accepted_for`), and is kept as unwritten (for a pending download of the same id, a
  /// later call with the same id, which keeps its time of acceptance, or
  /// `write_unwritten_acceptance`) until one of the task's is written.
  void record_accepted(const ResumeLock& lock, const GenerationTask& task,
                       const std::string& task_id, const std::string& provider,
                       const std::string& endpoint);

  /// The task id of the latest acceptance of `key` whose record write failed; "" when none
  /// (or one was written since, or the task's image is recorded).
  std::string unwritten_task_id(const ResumeLock& lock, const std::string& key) const;
  /// Writes the latest acceptance of `key` whose record write failed, as the accepted item
  /// that write would have appended, so that a continuation polls the id; nothing when there
  /// is none. For the end of a task. Raises the write's failure (the acceptance then stays
  /// unwritten).
  void write_unwritten_acceptance(const ResumeLock& lock, const std::string& key);

  /// Records `name`, the final name an image of `task` is about to be renamed to, in the
  /// task's latest accepted item (a new item without task id, accepted at `asked_time`,
  /// when the service gave none) and writes the whole record. An acceptance of the task whose
  /// write failed is appended in the same write as the item that holds the name, and is
  /// written then. Raises the write's failure (the acceptance then stays unwritten).
  void record_output_name(const ResumeLock& lock, const GenerationTask& task,
                          const std::filesystem::path& name, double asked_time);

  /// What the record knows of an accepted task of `key` (after `select_tasks`; keys with a
  /// valid completed entry have none).
  std::optional<AcceptedRecord> accepted_for(const ResumeLock& lock, const std::string& key) const;
  /// Forgets the stored task id of `key` for this run (it was given up); the output name stays.
  void forget_accepted_id(const ResumeLock& lock, const std::string& key);
  /// Forgets the stored task id of `key` as `forget_accepted_id` does and, because the service
  /// said the task is gone (404, 410, a failed status), marks the record item that named it
  /// with "gone_at" (the time) and writes the whole record, so that no later continuation
  /// polls it; an acceptance of that id that could not be written is dropped. Nothing when no
  /// id is stored. A failed write is raised (the id stays forgotten for this run).
  void mark_accepted_gone(const ResumeLock& lock, const std::string& key);
  /// Whether a completed entry of another key than `key` names `image`.
  bool completed_elsewhere(const ResumeLock& lock, const std::string& key,
                           const std::filesystem::path& image) const;

  /// The local time now as "%Y-%m-%d %H:%M:%S".
  std::string stamp() const;

 private:
  struct Candidate {
    std::filesystem::path file;
    Json record;
  };
  std::optional<Candidate> latest_candidate();
  bool upgrade_legacy(const BatchSetting& setting);
  bool references_confined(const BatchSetting& setting);
  bool references_present();
  void take_batch_values(const BatchSetting& setting);
  void refuse(const std::string& run_log, NoticeKind kind, const std::string& title,
              const std::string& text);
  void read_accepted();
  /// Whether "accepted_tasks" holds an item of `key` with `task_id`.
  bool has_accepted_item(const std::string& key, const std::string& task_id) const;
  void require(const ResumeLock& lock) const;
  /// Applies `change` to the record in memory and writes the whole record. When the write
  /// fails, the top-level `members` (all that `change` may touch) are put back as they were,
  /// each in its place, and the failure is raised.
  void write_or_restore(std::initializer_list<std::string_view> members,
                        const std::function<void()>& change);

  ResumePaths paths_;
  RunControl& control_;
  RunEvents& events_;
  Clock& clock_;
  // The state below is guarded by `resume_lock` once task threads exist; before that only
  // the thread that opens or creates the batch touches it.
  std::filesystem::path resume_file_;
  Json resume_data_ = Json::object();
  std::vector<GenerationTask> all_tasks_;
  std::size_t refused_count_ = 0;
  std::string batch_id_;
  std::string storage_mode_;
  std::optional<std::filesystem::path> batch_output_dir_;
  std::unordered_set<std::string> valid_keys_;
  /// The keys of `all_tasks_` (set by `select_tasks`) and how many of them are valid, so that
  /// the status writer does not walk the batch.
  std::unordered_map<std::string, std::size_t> task_keys_;
  std::size_t completed_ = 0;
  /// Read back from "accepted_tasks" and "pending_downloads", and kept up to date.
  std::unordered_map<std::string, AcceptedRecord> accepted_;
  /// Per key, the latest acceptance whose record write failed (until one of the key is
  /// written, or its image is recorded).
  std::unordered_map<std::string, AcceptedRecord> unwritten_;
};

/// What the close command came to: the box to show (information, parent the main window)
/// and the window-log lines.
struct CloseOutcome {
  StartRefusal box;
  std::vector<std::string> log_lines;
};

/// The box of a close while a run of the same records root is still alive (a stopped run that
/// still polls and saves): the close would be undone by that run's next record write.
inline constexpr std::string_view CLOSE_WHILE_RUNNING_TEXT =
    "上一轮任务已停止，但仍在取回已发出任务的结果并保存，现在不能关闭该任务。\n\n"
    "请等它结束后再关闭。";

/// `_close_latest_resume_task`, from the window's current storage mode, input and output
/// folder texts. While a run holds the records root in `gate` (looked at without waiting:
/// the run may hold it for minutes), nothing is touched and the box says the run must end
/// first. Otherwise marks the latest batch record "closed" (or moves an unreadable one aside as
/// "<name>.damaged_<stamp>"), blanks the index, sets the active batch id to "" and writes the
/// closing progress text. Deletes nothing. The log lines say how many tasks the service had
/// accepted without their image being saved: those are no longer polled. A failing JSON write is
/// raised (only a failure of the progress text is ignored).
CloseOutcome close_latest_resume_task(std::string_view storage_mode_var,
                                      std::string_view input_dir_var,
                                      std::string_view output_dir_var, RunControl& control,
                                      Clock& clock = real_clock(),
                                      const RecordsRootGate& gate = records_root_gate());

}  // namespace velmar::runs
