/*
 * Turns the open playbook into a style list and derives from it the prompts of a run, the
 * reference picture, the summary line and the state of the count box. The category key and
 * playbook name select the catalog data, and built-in lists fill in where the catalog has no
 * styles. Position 0 of a list stands for the custom style, whose prompts come from the user's
 * rows, while later positions draw on catalog or built-in prompts. Nothing is kept between calls:
 * the remembered multi-prompt count goes in as an argument and comes back in the result, so the
 * caller must store it.
 */
#include "workspace_logic/task_styles.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"

namespace velmar {
namespace {

// Used when GENERIC_TERTIARY_STYLES has no row for the category's title.
const std::vector<std::string> kDefaultGenericStyles = {"经典风格", "简约风格", "写实风格",
                                                        "创意风格", "高级风格"};

/// The catalog's styles for the entry's playbook; empty when there are none.
std::vector<StyleDefinition> configured_styles(const TaskEntry& entry) {
  // The category key is part of the lookup, so the same playbook name in two categories can have
  // two different lists.
  return entry.maps->CATALOG_STYLE_DEFINITIONS.get_or(
      {task_category_key(entry), entry.playbook_name}, {});
}

/// The catalog prompts of a style of the entry's playbook.
std::vector<std::string> configured_prompts(const TaskEntry& entry, const std::string& style) {
  return entry.maps->CATALOG_STYLE_PROMPTS.get_or(
      {task_category_key(entry), entry.playbook_name, style}, {});
}

// The prompt is never blank, so prompts_for_task_style still has one prompt to give when the
// catalog holds none for this style.
StyleDefinition generic_style(std::string_view playbook, const std::string& name) {
  return {
      name, std::nullopt,
      "针对“" + std::string(playbook) + "”执行“" + name +
          "”：保持输入图主体与核心内容，生成新的原创结果，画面完整、细节清晰、符合该功能用途。"};
}

/// The style at `index`, which must lie in the list.
const StyleDefinition& style_at(const std::vector<StyleDefinition>& styles, int index) {
  // Throws where the summary and count functions clamp: a run must not silently use another style.
  // The returned reference points into `styles`, so the caller has to keep that list alive.
  if (index < 0 || static_cast<std::size_t>(index) >= styles.size())
    throw Error("风格序号超出范围：" + std::to_string(index));
  return styles[static_cast<std::size_t>(index)];
}

// The lower bound is applied last, so the result is at least 1 even when `upper` is 0 or less;
// std::clamp would be undefined for such bounds.
long long clamp_count(long long value, long long upper) {
  return std::max(1LL, std::min(upper, value));
}

}  // namespace

// The returned reference points into entry.tables and lives only as long as that row does.
const catalog::EntryRow& task_category(const TaskEntry& entry) {
  const auto& rows = entry.tables->IMG2IMG_METHODS;
  if (entry.category_index < 0 || static_cast<std::size_t>(entry.category_index) >= rows.size())
    throw Error("图生图分类序号超出范围：" + std::to_string(entry.category_index));
  return rows[static_cast<std::size_t>(entry.category_index)];
}

std::string task_category_key(const TaskEntry& entry) { return task_category(entry).key; }

std::string custom_style_name(std::string_view playbook_name) {
  if (starts_with(playbook_name, "自定义")) return std::string(playbook_name);
  return "自定义" + std::string(playbook_name);
}

// The first matching source wins: the single style of card 0, the catalog's list, the iron-art
// list, then generic styles behind a custom one.
std::vector<StyleDefinition> task_style_definitions(const TaskEntry& entry) {
  const catalog::EntryRow& category = task_category(entry);
  std::vector<StyleDefinition> configured = configured_styles(entry);
  const StyleDefinition custom{custom_style_name(entry.playbook_name), std::nullopt, ""};
  // Card 0 yields exactly one style, so 0 is the only index style_at accepts for it.
  if (entry.playbook_index == 0) return {configured.empty() ? custom : configured.front()};
  // The catalog list is returned as it stands with no custom style put in front, so its own first
  // entry takes the custom role.
  if (!configured.empty()) return configured;
  // Both names must match: a playbook called 铁艺画裂变 in another category gets the generic list. This
  // test uses the category's title, while task_style_reference tests its key.
  if (category.title == "图案裂变" && entry.playbook_name == "铁艺画裂变")
    return entry.fixed->IRON_ART_STYLES;
  const std::vector<std::string>* names = entry.fixed->GENERIC_TERTIARY_STYLES.find(category.title);
  // The custom style goes in first because callers treat index 0 as custom.
  std::vector<StyleDefinition> styles{custom};
  for (const std::string& name : names != nullptr ? *names : kDefaultGenericStyles)
    styles.push_back(generic_style(entry.playbook_name, name));
  return styles;
}

int clamp_style_index(int index, std::size_t size) {
  // Without this return the upper bound would be -1, below the lower bound 0, which std::clamp
  // does not allow.
  if (size == 0) return 0;
  return std::clamp(index, 0, static_cast<int>(size) - 1);
}

std::optional<long long> read_count(std::string_view text) {
  const std::string trimmed = strip(text);
  std::string_view digits = trimmed;
  // std::from_chars does not accept a leading plus sign, so it is dropped here.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be consumed, so "3a" and "3.5" give no value, as do a lone "+" and a
  // number too large for long long. Zero and negative numbers do pass; callers set their own lower
  // limit.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return value;
}

StylePrompts prompts_for_task_style(const TaskEntry& entry, int index, const PromptInputs& inputs) {
  const std::vector<StyleDefinition> styles = task_style_definitions(entry);
  // Every style of card 0 counts as custom, and so does index 0 of any other card.
  StylePrompts result{style_at(styles, index), entry.playbook_index == 0 || index == 0, {}};
  const std::string key = task_category_key(entry);
  // An unreadable text, 0 and a negative number all become a request for 1 prompt.
  const long long requested = std::max(1LL, read_count(inputs.count_text).value_or(1));
  if (result.custom) {
    const auto filled = static_cast<long long>(inputs.custom_prompts.size());
    // The check guards the iterator range below, which would otherwise run past the rows. It also
    // comes before the cut to one prompt, so a count of 4 needs four filled rows even when only
    // the first is used.
    if (filled < requested)
      throw PromptCountError("当前选择生成 " + std::to_string(requested) + " 条，但只填写了 " +
                             std::to_string(filled) + " 条有效提示词。");
    result.prompts.assign(inputs.custom_prompts.begin(), inputs.custom_prompts.begin() + requested);
    // `requested` is at least 1, so this resize only shortens the list and never adds an empty
    // prompt.
    if (key == "custom_img2img" && inputs.builtin_kind == kSinglePromptKind)
      result.prompts.resize(1);
    return result;
  }
  const std::vector<std::string> configured = configured_prompts(entry, result.style.name);
  // The single kind ignores the count. It takes the style's own trimmed prompt, else the built-in
  // one, else the first catalog prompt, and may end with none.
  if (catalog::is_one_click_category(key) && inputs.builtin_kind == kSinglePromptKind) {
    std::string single = strip(result.style.prompt);
    // Calling an empty std::function throws, so it is tested first.
    if (single.empty() && inputs.builtin_single_prompt)
      single = inputs.builtin_single_prompt(result.style.name);
    if (!single.empty())
      result.prompts = {single};
    else if (!configured.empty())
      result.prompts = {configured.front()};
    return result;
  }
  // Asking for more than the catalog holds is no error here: 3 of 4 prompts gives 3, and 9 of 4
  // gives 4.
  const auto take = std::min<std::size_t>(configured.size(), static_cast<std::size_t>(requested));
  result.prompts.assign(configured.begin(), configured.begin() + static_cast<long>(take));
  // Stripping only decides whether the prompt is blank; the text itself is passed on with its
  // spaces.
  if (result.prompts.empty() && !strip(result.style.prompt).empty())
    result.prompts = {result.style.prompt};
  return result;
}

std::string task_style_reference(const TaskEntry& entry, int index, bool custom_entry,
                                 const AssetResolver& asset_path) {
  const std::vector<StyleDefinition> styles = task_style_definitions(entry);
  const StyleDefinition& style = style_at(styles, index);
  const std::string key = task_category_key(entry);
  const bool enabled = entry.maps->CATALOG_STYLE_REFERENCE_ENABLED.get_or(
      {key, entry.playbook_name, style.name}, false);
  // Back slashes become forward slashes first, because the prefix, suffix and folder tests below
  // look for "/" only.
  const std::string normalised = replace_all(style.image.value_or(""), "\\", "/");
  // These pictures count as enabled without a flag in the catalog.
  const bool legacy_iron_art = key == "pattern_remix" && entry.playbook_name == "铁艺画裂变" &&
                               starts_with(normalised, "tertiary/iron_art/") &&
                               ends_with(normalised, "/reference.png");
  if (entry.fixed->OPTIONAL_REFERENCE_CATEGORY_KEYS.contains(key) || normalised.empty() ||
      custom_entry || !(enabled || legacy_iron_art))
    return "";
  // A name without a folder is looked up below tertiary/iron_art, so "flat.png" becomes
  // "tertiary/iron_art/flat.png".
  const std::string relative =
      contains(normalised, "/") ? normalised : "tertiary/iron_art/" + normalised;
  const std::filesystem::path resolved = asset_path(relative);
  // With an error code the file test returns false for a path it cannot examine instead of
  // throwing; a folder gives false too.
  std::error_code error;
  if (resolved.empty() || !std::filesystem::is_regular_file(resolved, error)) return "";
  return resolved.string();
}

PromptSummary task_prompt_summary(const TaskEntry& entry, int style_index,
                                  std::string_view count_text, int filled_rows,
                                  std::string_view builtin_kind) {
  const std::string key = task_category_key(entry);
  const bool one_click = catalog::is_one_click_category(key);
  // Catalog styles never set new_count, so the count box keeps its text even when the line shows a
  // smaller number.
  if (entry.playbook_index != 0 && style_index != 0) {
    const std::vector<StyleDefinition> styles = task_style_definitions(entry);
    // An index past the end shows the last style instead of throwing: 40 in a list of five becomes
    // 4.
    const StyleDefinition& style =
        styles[static_cast<std::size_t>(clamp_style_index(style_index, styles.size()))];
    const auto available = static_cast<long long>(configured_prompts(entry, style.name).size());
    long long selected = std::max(1LL, read_count(count_text).value_or(1));
    if (one_click && builtin_kind == kSinglePromptKind) selected = 1;
    // The number is capped by the catalog's prompts but stays at least 1: a count of 8 with 6
    // prompts shows 6, and 5 with none shows 1.
    return {"内置提示词已隐藏 · 本次使用 " +
                std::to_string(std::min(selected, std::max(1LL, available))) + " 条",
            std::nullopt};
  }
  long long target = std::max(1, filled_rows);
  if (key == "custom_img2img" && builtin_kind == kSinglePromptKind) target = 1;
  PromptSummary summary{"已填写 " + std::to_string(filled_rows) + " 条 · 本次使用前 " +
                            std::to_string(target) + " 条",
                        std::nullopt};
  // An unreadable count reads as 0, which never equals a target of at least 1, so a blank box gets
  // the target written into it.
  if (read_count(count_text).value_or(0) != target) summary.new_count = target;
  return summary;
}

CountMode task_count_mode(const TaskEntry& entry, int style_index, std::string_view count_text,
                          int filled_rows, std::string_view builtin_kind,
                          long long last_multi_count) {
  const std::string key = task_category_key(entry);
  const bool multi = builtin_kind == kMultiPromptKind;
  // The starting state is also the answer for custom styles: limit 999, box enabled, count
  // untouched and the remembered count passed through.
  CountMode mode{999, true, std::nullopt, last_multi_count};
  // Tested before the custom check below, since this category limits the count by its filled rows
  // at any index. With 3 rows, "5" becomes 3 and "ab" also becomes 3.
  if (key == "custom_img2img") {
    const long long available = std::max(1, filled_rows);
    mode.upper = available;
    mode.enabled = multi;
    mode.count = multi ? clamp_count(read_count(count_text).value_or(available), available) : 1;
    return mode;
  }
  if (entry.playbook_index == 0 || style_index == 0) return mode;
  const std::vector<StyleDefinition> styles = task_style_definitions(entry);
  const StyleDefinition& style =
      styles[static_cast<std::size_t>(clamp_style_index(style_index, styles.size()))];
  const auto configured = static_cast<long long>(configured_prompts(entry, style.name).size());
  if (!catalog::is_one_click_category(key)) {
    // The box's text is ignored here: a style with 4 prompts sets the count to 4 even if it read
    // 1.
    mode.upper = std::max(1LL, configured);
    mode.count = mode.upper;
    return mode;
  }
  // With no catalog prompts the limit falls back to 10.
  mode.upper = configured > 0 ? configured : 10;
  mode.enabled = multi;
  const std::optional<long long> current = read_count(count_text);
  if (multi) {
    long long value = current.value_or(0);
    // The single kind leaves the box at 1, so 1 or less, or unreadable text, brings back the
    // remembered count; 2 or more is kept as the user's choice. Remembering 10 with a limit of 6
    // gives 6.
    if (value <= 1) value = clamp_count(last_multi_count, mode.upper);
    mode.last_multi_count = clamp_count(value, mode.upper);
    mode.count = mode.last_multi_count;
  } else {
    // Saves the multi-prompt count before the box is set to 1. A box already at 1 must not
    // overwrite it, or switching back would have nothing to restore.
    if (current && *current > 1) mode.last_multi_count = *current;
    mode.count = 1;
  }
  return mode;
}

}  // namespace velmar
