#pragma once

// The label families of the settings record: each a closed enum with one table that pairs
// every value with the Chinese label the window shows and the record stores. A stored text
// that is none of a family's labels has no value (`label_value` gives nothing), so an unknown
// label is never taken for a known one.
//
// Constants only; safe from any thread.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velmar {

/// One row of a label table.
template <class E>
struct LabelRow {
  E value;
  std::string_view label;
};

/// The work modes, in the order of the mode switch.
enum class WorkMode { image_to_image, text_to_image, image_to_video, text_to_video };
inline constexpr std::array<LabelRow<WorkMode>, 4> WORK_MODE_LABELS = {{
    {WorkMode::image_to_image, "图生图"},
    {WorkMode::text_to_image, "文生图"},
    {WorkMode::image_to_video, "图生视频"},
    {WorkMode::text_to_video, "文生视频"},
}};

/// Where the prompts of an image-to-image run come from, in the order the window offers them.
enum class PromptSource { one_click, manual, reference_image };
inline constexpr std::array<LabelRow<PromptSource>, 3> PROMPT_SOURCE_LABELS = {{
    {PromptSource::one_click, "一键出图"},
    {PromptSource::manual, "手动10条提示词"},
    {PromptSource::reference_image, "参考图出图"},
}};
/// The older label of the one-click source, still found in settings files.
inline constexpr std::string_view LEGACY_ONE_CLICK_LABEL = "内置一键出图";

/// The reference modes; the first is the default.
enum class ReferenceMode { single, multiple };
inline constexpr std::array<LabelRow<ReferenceMode>, 2> REFERENCE_MODE_LABELS = {{
    {ReferenceMode::single, "单参考图"},
    {ReferenceMode::multiple, "多参考图"},
}};

/// The image background choices, in the order of the window's list.
enum class Background { transparent, normal, automatic };
inline constexpr std::array<LabelRow<Background>, 3> BACKGROUND_LABELS = {{
    {Background::transparent, "透明背景"},
    {Background::normal, "正常"},
    {Background::automatic, "自动"},
}};

/// How the prompts are spread over the product groups.
enum class PromptMode { all_per_group, in_order };
inline constexpr std::array<LabelRow<PromptMode>, 2> PROMPT_MODE_LABELS = {{
    {PromptMode::all_per_group, "每组跑全部提示词"},
    {PromptMode::in_order, "按顺序分配提示词"},
}};

/// Where the outputs of an image-to-image batch are saved.
enum class StorageMode { own_folder, one_folder, no_folder };
inline constexpr std::array<LabelRow<StorageMode>, 3> STORAGE_MODE_LABELS = {{
    {StorageMode::own_folder, "单独文件夹"},
    {StorageMode::one_folder, "总文件夹"},
    {StorageMode::no_folder, "无文件夹"},
}};

/// The image services, in the order of the provider table. `relay` is the built-in relay
/// service; "OpenAI" and "中转站" take the OpenAI-style requests.
enum class Provider { openai, relay, gemini, volcengine };
inline constexpr std::array<LabelRow<Provider>, 4> PROVIDER_LABELS = {{
    {Provider::openai, "OpenAI"},
    {Provider::relay, "中转站"},
    {Provider::gemini, "Gemini"},
    {Provider::volcengine, "火山引擎"},
}};

/// The label table of a family.
template <class E>
constexpr const auto& label_table() {
  if constexpr (std::is_same_v<E, WorkMode>) {
    return WORK_MODE_LABELS;
  } else if constexpr (std::is_same_v<E, PromptSource>) {
    return PROMPT_SOURCE_LABELS;
  } else if constexpr (std::is_same_v<E, ReferenceMode>) {
    return REFERENCE_MODE_LABELS;
  } else if constexpr (std::is_same_v<E, Background>) {
    return BACKGROUND_LABELS;
  } else if constexpr (std::is_same_v<E, PromptMode>) {
    return PROMPT_MODE_LABELS;
  } else if constexpr (std::is_same_v<E, Provider>) {
    return PROVIDER_LABELS;
  } else {
    static_assert(std::is_same_v<E, StorageMode>, "a label family without a table");
    return STORAGE_MODE_LABELS;
  }
}

/// The label of `value`.
template <class E>
constexpr std::string_view label(E value) {
  for (const auto& row : label_table<E>()) {
    if (row.value == value) return row.label;
  }
  return {};
}

/// The value whose label is exactly `text`; nothing for any other text.
template <class E>
constexpr std::optional<E> label_value(std::string_view text) {
  for (const auto& row : label_table<E>()) {
    if (row.label == text) return row.value;
  }
  return std::nullopt;
}

/// The labels of a family in table order (for the window's lists).
template <class E>
constexpr auto labels() {
  constexpr std::size_t count = label_table<E>().size();
  std::array<std::string_view, count> result{};
  for (std::size_t i = 0; i < count; ++i) result[i] = label_table<E>()[i].label;
  return result;
}

/// A stored label as read: its text (kept for logs, requests and unknown labels) and its
/// value in the family when the text is one of the family's labels.
template <class E>
struct Labeled {
  std::string text;
  std::optional<E> value;

  Labeled() = default;
  explicit Labeled(std::string stored) : text(std::move(stored)), value(label_value<E>(text)) {}
  /// Whether the stored label is `wanted`'s.
  bool is(E wanted) const { return value == wanted; }
};

}  // namespace velmar
