#include "app/product_image_app.h"
#include "base/text.h"
#include "prompts/paragraphs.h"
#include "run_options/labels.h"

namespace velmar {

void ProductImageApp::_save_current_mode_prompt() {
  const std::string mode = vars_->work_mode_var.get();
  auto found = mode_prompt_buffers.find(mode);
  if (found == mode_prompt_buffers.end()) return;
  found->second = panels_->materials().text_prompt_text().get("1.0", "end-1c");
}

void ProductImageApp::_load_mode_prompt(const std::string& mode) {
  tk::Text& box = panels_->materials().text_prompt_text();
  box.configure({{"-state", "normal"}});
  box.erase("1.0", "end");
  auto found = mode_prompt_buffers.find(mode);
  if (found != mode_prompt_buffers.end() && !found->second.empty())
    box.insert("1.0", found->second);
}

void ProductImageApp::_show_prompt_editor(bool editable) {
  const Palette p = _theme_palette();
  panels_->materials().text_prompt_text().configure(
      {{"-state", editable ? "normal" : "disabled"},
       {"-background", editable ? p.field : p.button},
       {"-foreground", p.text},
       {"-insertbackground", insert_color_for(ui_theme)}});
}

void ProductImageApp::_update_text_prompt_summary() {
  MainWindowVariables& v = *vars_;
  const std::string mode = v.work_mode_var.get();
  if (mode == label(WorkMode::image_to_image)) {
    if (strip(v.prompt_source_mode_var.get()) == label(PromptSource::reference_image))
      _update_prompt_summary();
    return;
  }
  if (mode != label(WorkMode::text_to_image) && mode != label(WorkMode::image_to_video) &&
      mode != label(WorkMode::text_to_video))
    return;
  if (mode == label(WorkMode::image_to_video) && v.video_gpt_enabled_var.get()) {
    v.text_prompt_detected_var.set("模板模式\n无需填写");
    v.prompt_summary_var.set("图生视频模板模式：只分析参考图并使用所选模板，不读取提示词框内容");
    return;
  }
  const std::size_t paragraphs =
      parse_text_prompt_paragraphs(panels_->materials().text_prompt_text().get("1.0", "end-1c"))
          .size();
  const std::string count = std::to_string(paragraphs);
  if (mode == label(WorkMode::text_to_image)) {
    const std::int64_t wanted = std::max<std::int64_t>(1, static_cast<std::int64_t>(paragraphs));
    bool differs = true;
    try {
      differs = v.text_prompt_count_var.get() != wanted;
    } catch (const tk::TclError&) {
      // A count that cannot be read is replaced as well.
    }
    if (differs) v.text_prompt_count_var.set(wanted);
  }
  v.text_prompt_detected_var.set("已识别 " + count + " 段\n运行 " + count + " 条");
  v.prompt_summary_var.set(mode + "模式：已识别 " + count + " 段提示词，本次运行前 " + count +
                           " 条");
}

}  // namespace velmar
