#pragma once

// The options of the main window's image runs: an image-to-image batch (`ImageRunOptions`)
// and a text-to-image run (`TextRunOptions`), parsed once from the settings record by the
// settings parsers and read by the run and its task threads without touching the record.
//
// Plain data; safe to read from any thread once made.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "run_options/image_client_options.h"
#include "run_options/prompt_options.h"
#include "run_options/required_setting.h"

namespace velmar {

/// One prompt job of the multi-style selection: its style name and style reference.
struct PromptJobOptions {
  std::string style_name;
  std::string style_reference;
};

/// What the run log's start lines name (texts as stored).
struct StartLogOptions {
  std::string output_language{DEFAULT_OUTPUT_LANGUAGE};
  std::string size{DEFAULT_REQUEST_SIZE};
  std::string builtin_generation_mode;
  std::string builtin_style;
  std::string builtin_prompt_kind;
};

/// What the start checks of the main window read (texts as stored: absent and null the
/// empty text).
struct StartCheckOptions {
  Labeled<WorkMode> work_mode;
  std::string api_key;
  std::string base_url;
  std::string model;
  std::string input_dir;
  /// The stored storage label ("总文件夹" when absent).
  std::string storage_mode{DEFAULT_STORAGE_MODE};
  std::string output_dir;
  Labeled<PromptSource> prompt_source;
  bool optional_reference = false;
  std::string style_reference;
  std::string reference_dir;
  std::string size;
  /// "generation_mode" trimmed when it is a text, else the empty text (the half-price route).
  std::string generation_mode;
  /// The prompt sources, for the check that at least one prompt exists.
  PromptSourceOptions prompts;
};

/// The options of an image-to-image batch.
struct ImageRunOptions {
  std::filesystem::path input_dir;
  /// The stored storage label (a `StorageMode` label, "总文件夹" when absent).
  std::string storage_mode{DEFAULT_STORAGE_MODE};
  /// The input folder in the storage mode "无文件夹".
  std::filesystem::path output_dir;
  std::vector<std::string> prompts;
  /// At least 1.
  long long max_refs = 1;
  /// The stored prompt source ("" when absent).
  Labeled<PromptSource> prompt_source;
  /// The prompt source is "参考图出图".
  bool explicit_reference = false;
  /// "optional_reference_enabled" is true.
  bool optional_reference = false;
  bool reference_mode = false;
  /// At least 1 (default `DEFAULT_CONCURRENCY`).
  long long concurrency = DEFAULT_CONCURRENCY;
  /// The stored prompt-mode label (a `PromptMode` label, "每组跑全部提示词" when absent).
  std::string prompt_mode{DEFAULT_PROMPT_MODE};
  /// Seconds after each submission (default 0).
  double delay = 0;
  std::string selected_format;
  /// The background label (default "正常").
  std::string background_mode{DEFAULT_BACKGROUND};
  /// "png" for a transparent background, else the selected format.
  std::string initial_format;
  /// The file extension of the initial format.
  std::string output_ext;

  /// Only the images of the input folder itself make the products.
  bool root_images_only = false;
  /// The group mode; required only where the groups are found by it.
  RequiredSetting<std::string> group_mode{std::string()};
  /// The jobs of the multi-style selection, in their order (none when it is off).
  std::vector<PromptJobOptions> prompt_jobs;
  /// The function reference the user chose ("" for none).
  std::filesystem::path style_reference;
  /// The reference folder as the fixed reference is found in ("" for none).
  std::filesystem::path reference_dir;
  /// The reference folder the batch record keeps: only a non-empty stored text.
  std::filesystem::path recorded_reference_dir;

  StartLogOptions start_log;
  ImageClientOptions client;
  TaskPromptOptions task;
};

/// The options of a text-to-image run of the main window.
struct TextRunOptions {
  /// Trimmed ("" when absent: the start refuses).
  std::string output_dir;
  std::string selected_format{DEFAULT_OUTPUT_FORMAT};
  std::string background_mode{DEFAULT_BACKGROUND};
  /// The canvas and request size as stored ("" when absent).
  std::string size;
  ImageClientOptions client;
  /// At least 1; a stored value that is no whole number fails where the run reads it.
  RequiredSetting<long long> concurrency{DEFAULT_CONCURRENCY};
  PromptParameterOptions parameters;
};

/// The options of a run of the separate text-to-image window, parsed from the record the
/// window makes at its start (nine members: provider, api_key, base_url, model, size,
/// quality, format, background, concurrency).
struct TextWindowRunOptions {
  /// Time-out `TEXT_WINDOW_TIMEOUT_SECONDS`; absent members the empty text.
  ImageClientOptions client;
  PromptParameterOptions parameters;
  int concurrency = 1;
};

}  // namespace velmar
