// The main window's prompt box: its look, the texts it keeps per work mode, and the
// counts and summary of the text-prompt modes.

#include <algorithm>
#include <cstdint>

#include "base/text.h"
#include "main_window/main_window.h"
#include "prompts/paragraphs.h"
#include "run_options/labels.h"

namespace velmar {

void MainWindow::save_current_mode_prompt() {
  const std::string mode = vars_.work_mode_var.get();
  auto found = mode_prompts_.find(mode);
  if (found == mode_prompts_.end()) return;
  // A Tk text widget always ends in a newline of its own; "end-1c" leaves it out, so repeated
  // saving and loading does not add blank lines.
  found->second = panels_.materials().text_prompt_text().get("1.0", "end-1c");
}

void MainWindow::load_mode_prompt(const std::string& mode) {
  tk::Text& box = panels_.materials().text_prompt_text();
  // A disabled Tk text widget ignores insertions and deletions, so the box has to be made editable
  // before its text is replaced.
  box.configure({{"-state", "normal"}});
  box.erase("1.0", "end");
  auto found = mode_prompts_.find(mode);
  if (found != mode_prompts_.end() && !found->second.empty()) box.insert("1.0", found->second);
}

void MainWindow::switch_work_mode(const std::string& chosen) {
  MainWindowVariables& v = vars_;
  const std::string current = v.work_mode_var.get();
  if (chosen == current) return;
  // Both video modes share one template variable, so the choice is put aside before it can be
  // overwritten. With the template on, going from "图生视频" to "文生视频" turns the variable off, and
  // going back turns it on again from the kept value.
  if (current == label(WorkMode::image_to_video))
    image_video_template_enabled_ = v.video_gpt_enabled_var.get();
  // Must run before the mode variable changes: it files the box's text under the mode it reads
  // there, and afterwards the old text would land under the new mode.
  save_current_mode_prompt();
  v.work_mode_var.set(chosen);
  if (chosen == label(WorkMode::image_to_video))
    v.video_gpt_enabled_var.set(image_video_template_enabled_);
  if (chosen == label(WorkMode::text_to_video)) v.video_gpt_enabled_var.set(false);
  load_mode_prompt(chosen);
}

void MainWindow::show_prompt_editor(bool editable, const PromptEditorColors& colors) {
  panels_.materials().text_prompt_text().configure(
      {{"-state", editable ? "normal" : "disabled"},
       {"-background", editable ? colors.editable : colors.locked},
       {"-foreground", colors.text},
       {"-insertbackground", colors.cursor}});
}

void MainWindow::update_text_prompt_summary(const MainWindowRuleInputs& inputs) {
  MainWindowVariables& v = vars_;
  const std::string mode = v.work_mode_var.get();
  // This mode does not count paragraphs; its summary is rewritten only when the reference picture
  // is the prompt source.
  if (mode == label(WorkMode::image_to_image)) {
    if (strip(v.prompt_source_mode_var.get()) == label(PromptSource::reference_image))
      update_prompt_summary(inputs);
    return;
  }
  if (mode != label(WorkMode::text_to_image) && mode != label(WorkMode::image_to_video) &&
      mode != label(WorkMode::text_to_video))
    return;
  // The template ignores the box, so fixed texts are shown and the paragraphs are not counted.
  if (mode == label(WorkMode::image_to_video) && v.video_gpt_enabled_var.get()) {
    v.text_prompt_detected_var.set("模板模式\n无需填写");
    v.prompt_summary_var.set("图生视频模板模式：只分析参考图并使用所选模板，不读取提示词框内容");
    return;
  }
  const std::size_t paragraphs =
      parse_text_prompt_paragraphs(panels_.materials().text_prompt_text().get("1.0", "end-1c"))
          .size();
  const std::string count = std::to_string(paragraphs);
  if (mode == label(WorkMode::text_to_image)) {
    // The count box never gets less than 1: with no paragraphs it is set to 1 while the label
    // still reports 0, and with three both show 3.
    const std::int64_t wanted = std::max<std::int64_t>(1, static_cast<std::int64_t>(paragraphs));
    bool differs = true;
    try {
      differs = v.text_prompt_count_var.get() != wanted;
    } catch (const tk::TclError&) {
      // A count that cannot be read is replaced as well.
    }
    // An equal count is not written again, which spares whatever watches the variable.
    if (differs) v.text_prompt_count_var.set(wanted);
  }
  v.text_prompt_detected_var.set("已识别 " + count + " 段\n运行 " + count + " 条");
  v.prompt_summary_var.set(mode + "模式：已识别 " + count + " 段提示词，本次运行前 " + count +
                           " 条");
}

}  // namespace velmar
