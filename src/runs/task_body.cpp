#include "runs/task_body.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "base/atomic_file.h"
#include "base/path_text.h"
#include "base/text.h"
#include "image_client/errors.h"
#include "images/format.h"
#include "images/resize.h"
#include "images/vips_image.h"
#include "prompts/parameters.h"
#include "prompts/rules.h"
#include "prompts/tokens.h"
#include "records/failures.h"
#include "records/output_registry.h"
#include "runs/confinement.h"
#include "runs/failure_classes.h"

namespace velmar::runs {

namespace fs = std::filesystem;

namespace {

bool has_style_reference(const GenerationTask& task) { return !task.style_reference.empty(); }

std::string with_dimensions_paragraph(std::string prompt, const TaskPromptOptions& options) {
  const std::string product_size = strip(options.product_size);
  if (product_size.empty() || contains(prompt, product_size)) return prompt;
  return prompt + "\n\n产品实物尺寸：" + product_size +
         "。这是产品本体的真实长、宽、高，不是画布像素；如画面需要尺寸标注，必须逐项准确使用这些数"
         "值"
         "和单位，不得估算、调换或改写。";
}

}  // namespace

TaskBody::TaskBody(TaskBodySetup setup) : setup_(std::move(setup)) {}

std::string TaskBody::execute_task(const GenerationTask& task) {
  StopEvent& stop = *setup_.stop_event;
  while (setup_.control->pause_flag() && !stop.is_set()) setup_.clock->sleep(0.2, &stop);
  if (stop.is_set()) throw TaskStopped();
  return run_one(task);
}

std::vector<fs::path> TaskBody::references_of(const GenerationTask& task) const {
  std::vector<fs::path> refs;
  for (const std::string& ref : task.refs) refs.push_back(path_from_text(ref));
  if (setup_.prompt.first_reference_only && !has_style_reference(task) && refs.size() > 1) {
    refs.resize(1);
  }
  return refs;
}

std::string TaskBody::final_prompt(const GenerationTask& task,
                                   const std::vector<fs::path>& refs) const {
  const TaskPromptOptions& options = setup_.prompt;
  std::string prompt =
      build_prompt(task.base_prompt, static_cast<int>(task.prompt_index),
                   static_cast<int>(task.prompt_total), static_cast<long long>(refs.size()),
                   options.request_size, options.prompt_source.text, options.prompt_rule_entry);

  const bool pure_single_edit = refs.size() <= 1 && !options.optional_reference &&
                                !options.style_reference && !has_style_reference(task) &&
                                !options.multiple_references &&
                                !should_load_builtin_product_rules(options.prompt_rule_entry);

  if (options.custom_entry && !pure_single_edit) {
    prompt = apply_custom_prompt_common_rules(prompt, options.common_rule);
    prompt =
        apply_builtin_prompt_tokens(prompt, {.product_name = options.product_name,
                                             .custom_size = options.product_size,
                                             .generation_mode = options.builtin_generation_mode,
                                             .style = options.builtin_style,
                                             .output_language = options.output_language,
                                             .strict_language = options.strict_language});
    prompt = with_dimensions_paragraph(std::move(prompt), options);
  }
  return apply_generation_parameter_instructions(prompt, options.parameters);
}

void TaskBody::write_audit_line(const GenerationTask& task, const std::vector<fs::path>& refs,
                                const std::string& prompt) {
  std::string audit_key = task.resume_key;
  if (audit_key.empty())
    audit_key = "task@" + std::to_string(reinterpret_cast<std::uintptr_t>(&task));
  std::lock_guard lock(request_audit_lock_);
  if (!request_audit_logged_.insert(audit_key).second) return;
  std::vector<std::string> names;
  for (const fs::path& ref : refs) names.push_back(display_path_text(ref.filename()));
  const std::string image_names = names.empty() ? std::string("无") : join(names, "、");
  const bool padded = (setup_.reference_mode || has_style_reference(task)) && refs.size() >= 2;
  const bool guarded = contains(prompt, COMMON_RULE_OPENING);
  setup_.events->run_log_line(
      "任务输入核对：上传图片 " + std::to_string(refs.size()) + " 张 [" + image_names +
      "]；额外垫图：" + (padded ? "有（功能明确要求）" : "无") + "；自定义通用规范：" +
      (guarded ? "已加载" : "未加载") + "；提示词来源：" +
      (guarded ? "管理端/用户提示词＋通用规范＋可见生成参数" : "管理端/用户提示词＋可见生成参数") +
      "。");
}

std::string TaskBody::obtain_image(const GenerationTask& task, const std::vector<fs::path>& refs,
                                   const std::string& prompt,
                                   const std::optional<AcceptedRecord>& stored,
                                   const ImageCallHooks& hooks) {
  ImageGenerator& generator = *setup_.generator;
  RunEvents& events = *setup_.events;
  if (stored && !stored->task_id.empty()) {
    const std::string& id = stored->task_id;
    const bool this_run = accepted_this_run(id);
    // Only an id of an earlier run is a continuation; a retry asks again for its own.
    events.run_log_line(std::string(this_run ? "" : "断点续跑：") +
                        "继续查询已付费任务 task_id=" + id);
    // However long ago it was accepted: a poll is free, and only the service's answer gives
    // a paid task up.
    const StoredTask continued{id, stored->provider, stored->endpoint, this_run, stored->finished};
    try {
      return generate_mapping_resets([&] { return generator.continue_task(continued, hooks); });
    } catch (const ContinuedTaskGone& gone) {
      forget_stored_task(task, id, gone);
    }
  }
  try {
    return generate_mapping_resets(
        [&] { return generator.generate_from_images(refs, prompt, hooks); });
  } catch (const ContinuedTaskGone& gone) {
    // The service says the task it accepted in this call is gone: it is never polled again,
    // and the task's retry creates it anew.
    give_up_in_record(task, gone.task_id(), gone.reason());
    throw;
  } catch (const std::exception& error) {
    // The service says the task failed: nothing of it waits there, so it is given up as a
    // gone one is.
    const TaskFailedAtService* failed = nullptr;
    any_in_error_chain(error, [&failed](const std::exception& link) {
      failed = dynamic_cast<const TaskFailedAtService*>(&link);
      return failed != nullptr;
    });
    if (failed != nullptr && !failed->task_id().empty()) {
      give_up_in_record(task, failed->task_id(), GoneReason::failed);
    }
    throw;
  }
}

bool TaskBody::accepted_this_run(const std::string& id) {
  std::lock_guard lock(accepted_ids_lock_);
  return accepted_ids_.count(id) > 0;
}

void TaskBody::forget_stored_task(const GenerationTask& task, const std::string& id,
                                  const ContinuedTaskGone& gone) {
  RunEvents& events = *setup_.events;
  // The task may still live at the other route: the record then keeps its id.
  const std::string what =
      gone.reason() == GoneReason::not_this_route ? "属于其他线路，当前线路无法查询" : "已失效";
  const std::string named = display_name_text(task.base_name) + " 第 " +
                            std::to_string(task.prompt_index) + " 张的已付费任务 task_id=" + id +
                            " " + what;
  // A new creation is paid again: the window says which task and which id. Only an id of an
  // earlier run is told as a continuation's.
  if (accepted_this_run(id)) {
    events.run_log_line("重新提交：已付费任务 task_id=" + id + " " + what + "。原因：" +
                        gone.what());
    events.log_line("重新提交：" + named + "，原因见运行日志。");
  } else {
    events.run_log_line("断点续跑：已付费任务 task_id=" + id + " " + what + "，重新提交。原因：" +
                        gone.what());
    events.log_line("断点续跑：" + named + "，重新提交。原因见运行日志。");
  }
  give_up_in_record(task, id, gone.reason());
}

void TaskBody::give_up_in_record(const GenerationTask& task, const std::string& id,
                                 GoneReason reason) {
  std::string failure;
  {
    ResumeBatch& batch = *setup_.batch;
    ResumeLock lock(batch.resume_lock);
    const std::optional<AcceptedRecord> known = batch.accepted_for(lock, task.resume_key);
    // Only the id the record would poll next is given up (an acceptance whose write failed
    // left an older one there).
    if (!known || known->task_id != id) return;
    // Only the service's own word that the task is gone is written down; a key that is no
    // longer current may change.
    if (reason == GoneReason::not_found || reason == GoneReason::failed) {
      try {
        batch.mark_accepted_gone(lock, task.resume_key);
      } catch (const std::exception& error) {
        failure =
            "记录失败：已失效的任务 task_id=" + id + " 未能写入断点记录。原因：" + error.what();
      }
    } else {
      batch.forget_accepted_id(lock, task.resume_key);
    }
  }
  if (!failure.empty()) setup_.events->run_log_line(failure);
}

std::optional<fs::path> TaskBody::adoptable_image(const GenerationTask& task,
                                                  const AcceptedRecord& stored) {
  const fs::path image = path_from_text(stored.output_path);
  struct stat info {};
  if (image.empty() || stored.accepted_time <= 0 || ::lstat(image.c_str(), &info) != 0 ||
      !S_ISREG(info.st_mode) || info.st_size <= 0) {
    return std::nullopt;
  }
  // Only in the task's own output folder, and only written after the service accepted it.
  const fs::path own_folder = task.out_path.parent_path();
  if (own_folder.empty() || resolved_path(image.parent_path()) != resolved_path(own_folder)) {
    return std::nullopt;
  }
  const double modified =
      static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
  // Record stamps are whole seconds on some clocks; a second of slack.
  if (modified + 1 < stored.accepted_time) return std::nullopt;
  {
    ResumeBatch& batch = *setup_.batch;
    ResumeLock lock(batch.resume_lock);
    if (batch.completed_elsewhere(lock, task.resume_key, image)) {
      return std::nullopt;
    }
  }
  try {
    if (!verify_encoded_image(read_file_bytes(image))) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return image;
}

void TaskBody::note_output_name(const GenerationTask& task, const fs::path& name, double asked_time,
                                std::vector<fs::path>& registered) {
  std::vector<std::string> failures;
  const std::string shown = display_path_text(name.filename());
  {
    ResumeBatch& batch = *setup_.batch;
    ResumeLock lock(batch.resume_lock);
    try {
      batch.record_output_name(lock, task, name, asked_time);
    } catch (const std::exception& error) {
      failures.push_back("记录失败：" + shown + " 的保存名称未能写入断点记录。原因：" +
                         error.what());
    }
    // Beside the inputs, an image must be known as an output before it can be seen there.
    if (batch.storage_mode() == label(StorageMode::no_folder)) {
      try {
        if (record_generated_output(setup_.input_dir, name, *setup_.clock)) {
          registered.push_back(name);
        }
      } catch (const std::exception& error) {
        failures.push_back("记录失败：" + shown + " 的已生成图片记录未能写入。原因：" +
                           error.what());
      }
    }
  }
  for (const std::string& line : failures) setup_.events->run_log_line(line);
}

void TaskBody::unregister_unwritten_names(const std::vector<fs::path>& registered,
                                          const fs::path& saved) {
  if (registered.empty()) return;
  std::vector<std::string> failures;
  {
    ResumeBatch& batch = *setup_.batch;
    ResumeLock lock(batch.resume_lock);  // the run's writes to the registry go one at a time
    for (const fs::path& name : registered) {
      if (name == saved) continue;
      try {
        remove_generated_output(setup_.input_dir, name, *setup_.clock);
      } catch (const std::exception& error) {
        failures.push_back("记录失败：" + display_path_text(name.filename()) +
                           " 未保存，但已生成图片记录未能改回。原因：" + error.what());
      }
    }
  }
  for (const std::string& line : failures) setup_.events->run_log_line(line);
}

std::string TaskBody::run_one(const GenerationTask& task) {
  const std::vector<fs::path> refs = references_of(task);
  const std::string prompt = final_prompt(task, refs);
  write_audit_line(task, refs, prompt);

  RunEvents& events = *setup_.events;
  ResumeBatch& batch = *setup_.batch;
  std::optional<AcceptedRecord> stored;
  {
    ResumeLock lock(batch.resume_lock);
    stored = batch.accepted_for(lock, task.resume_key);
  }
  if (stored && !stored->output_path.empty()) {
    if (const std::optional<fs::path> image = adoptable_image(task, *stored)) {
      events.run_log_line("断点续跑：找回上次已保存但未记录的图片，不再重新生成：" +
                          display_path_text(image->filename()));
      // The names reserved for this run stay unwritten.
      setup_.lease->release(task.out_path);
      setup_.lease->release(task.png_out_path);
      record_saved_image(task, *image);
      events.preview_ready(*image);
      return path_text(image->filename());
    }
  }

  const double asked_time = setup_.clock->now();
  // The service's task the image comes from, so that an image that cannot be saved can be
  // fetched again: the task created now, else the stored one continued.
  std::string paid_id;
  ImageCallHooks hooks;
  hooks.accepted = [this, &task, &paid_id](const AcceptedTask& accepted) {
    paid_id = accepted.task_id;
    {
      std::lock_guard lock(accepted_ids_lock_);
      accepted_ids_.insert(accepted.task_id);
    }
    {
      ResumeBatch& records = *setup_.batch;
      ResumeLock lock(records.resume_lock);
      records.record_accepted(lock, task, accepted.task_id, accepted.provider, accepted.endpoint);
    }
    if (setup_.seams.after_accepted) setup_.seams.after_accepted(task);
  };
  std::string bytes;
  try {
    bytes = obtain_image(task, refs, prompt, stored, hooks);
  } catch (...) {
    // A reset mapped after the acceptance knows no id of its own: it names the paid one.
    rethrow_naming_kept_task(std::current_exception(), paid_id);
  }
  if (paid_id.empty() && stored && !stored->task_id.empty()) {
    // The stored task gave the image unless it was given up on the way, after which a new
    // request was answered without a task id.
    ResumeLock lock(batch.resume_lock);
    const std::optional<AcceptedRecord> kept = batch.accepted_for(lock, task.resume_key);
    if (kept && kept->task_id == stored->task_id) paid_id = stored->task_id;
  }

  const std::string actual_format =
      effective_image_output_format(setup_.selected_format, setup_.background_mode, bytes);
  bytes = resize_generated_image_bytes(bytes, setup_.prompt.request_size, actual_format);
  const fs::path& out_path = task.out_path;
  const fs::path& png_out_path = task.png_out_path;
  const fs::path wanted = actual_format == "png" ? png_out_path : out_path;

  // Names entered in the registry before their rename; one that another file took meanwhile
  // (a photo copied in during the run) must not stay there as an output.
  std::vector<fs::path> registered;
  fs::path saved;
  try {
    saved = save_new_output_bytes(
        wanted, bytes, *setup_.lease,
        [&events](const fs::path& reserved, const fs::path& used) {
          events.run_log_line("输出文件名已被占用：" + display_path_text(reserved.filename()) +
                              "，改存为：" + display_path_text(used.filename()));
        },
        3, *setup_.clock,
        [&](const fs::path& name) { note_output_name(task, name, asked_time, registered); });
  } catch (const GeneratedImageSaveError& failed) {
    unregister_unwritten_names(registered, {});
    if (paid_id.empty()) throw;
    throw GeneratedImageSaveError(failed.what(), paid_id, failed.cause());
  } catch (...) {
    unregister_unwritten_names(registered, {});
    throw;
  }
  unregister_unwritten_names(registered, saved);
  // The file exists now: the disk itself keeps its name from every later reservation.
  setup_.lease->release(out_path);
  setup_.lease->release(png_out_path);
  setup_.lease->release(saved);
  if (setup_.seams.after_saved) setup_.seams.after_saved(task, saved);

  record_saved_image(task, saved);
  events.preview_ready(saved);
  return path_text(saved.filename());
}

void TaskBody::record_saved_image(const GenerationTask& task, const fs::path& image) {
  const std::string name = path_text(image.filename());
  const std::string shown = display_name_text(name);
  std::vector<std::string> failures;
  {
    ResumeBatch& batch = *setup_.batch;
    ResumeLock lock(batch.resume_lock);
    Json entry = Json::object();
    entry["output_path"] = path_text(resolved_path(image));
    entry["base_name"] = task.base_name;
    entry["prompt_index"] = task.prompt_index;
    entry["completed_at"] = batch.stamp();
    try {
      batch.record_completed(lock, task.resume_key, entry);
    } catch (const std::exception& error) {
      failures.push_back("记录失败：" + shown +
                         " 已保存，但断点记录未能写入，下次继续时会重新生成。原因：" +
                         error.what());
    }
    try {
      record_generated_output(setup_.input_dir, image, *setup_.clock);
    } catch (const std::exception& error) {
      failures.push_back("记录失败：" + shown + " 已保存，但已生成图片记录未能写入。原因：" +
                         error.what());
    }
    try {
      batch.write_resume_status(lock, STATUS_RUNNING, name);
    } catch (const std::exception& error) {
      failures.push_back("记录失败：" + shown + " 已保存，但任务进度未能写入。原因：" +
                         error.what());
    }
  }
  for (const std::string& line : failures) {
    setup_.events->run_log_line(line);
    setup_.events->log_line(line);
  }
}

}  // namespace velmar::runs
