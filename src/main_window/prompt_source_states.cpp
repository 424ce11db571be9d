/*
 * Works out control states from four texts without touching a widget. The source, prompt kind and
 * reference mode are trimmed, the texts are reduced to yes/no answers, and each field of the
 * result follows from those answers, so equal arguments give equal states.
 */
#include "main_window/prompt_source_states.h"

#include "base/text.h"
#include "run_options/labels.h"

namespace velmar {

PromptSourceStates prompt_source_states(std::string_view source_text, std::string_view kind_text,
                                        std::string_view ref_mode_text,
                                        std::string_view work_mode) {
  const std::string source = strip(source_text);
  const std::string kind = strip(kind_text);
  const std::string ref_mode = strip(ref_mode_text);
  const bool one_click = source == "一键出图" || source == "内置一键出图";
  const bool manual = source == "手动10条提示词";
  const bool reference = source == label(PromptSource::reference_image);
  const bool carousel = kind == "轮播图提示词";
  // A reference mode that is neither empty nor the single one, even an unknown text, leaves the
  // count editable.
  const bool single_reference = ref_mode.empty() || ref_mode == label(ReferenceMode::single);
  const bool image_mode = work_mode == label(WorkMode::image_to_image);

  PromptSourceStates s;
  s.manual_prompt_btn = manual ? "normal" : "disabled";
  s.one_click_boxes = one_click ? "readonly" : "disabled";
  s.product_entries = manual || one_click ? "normal" : "disabled";
  // One-click with another kind is a single prompt, so there is no count to choose.
  s.prompt_count_spin = manual || (one_click && carousel) ? "normal" : "disabled";
  s.output_language_box = manual || one_click ? "readonly" : "disabled";
  s.force_all_prompts = one_click || reference;
  s.prompt_mode_box = s.force_all_prompts ? "disabled" : "readonly";
  s.force_single_reference = single_reference;
  s.max_refs_spin = single_reference ? "disabled" : "normal";
  s.reference_row = reference && image_mode ? "normal" : "disabled";
  // In other work modes neither branch runs: the editor stays `unchanged` and the count box has no
  // value.
  if (reference && image_mode) {
    s.editor = PromptEditorLook::editable;
    s.text_prompt_count_spin = "disabled";
  } else if (image_mode) {
    s.editor = PromptEditorLook::locked;
  }
  return s;
}

}  // namespace velmar
