#include "base/errors.h"
#include "tk/dialogs.h"
#include "visual_workspace/visual_workspace.h"
#include "workspace_logic/entry_routes.h"

namespace velmar {

catalog::EntryTablesSnapshot VisualWorkspace::entry_tables() const {
  return app_.catalog_view.entry_tables ? app_.catalog_view.entry_tables()
                                        : catalog::builtin_entry_tables_snapshot();
}

bool VisualWorkspace::light_theme() const {
  return app_.main_window.ui_theme ? app_.main_window.ui_theme() == "light" : light_;
}

void VisualWorkspace::select(int index, const std::string& return_target) {
  const catalog::EntryTablesSnapshot tables = entry_tables();
  const std::optional<EntryRoute> route = route_entry(*tables, index);
  if (!route) return;  // a card beyond a reloaded, shorter table
  if (route->kind == EntryRouteKind::collector) {
    if (app_.files.open_page_image_collector) {
      app_.files.open_page_image_collector();
    } else {
      open_page_image_collector();
    }
    return;
  }
  if (route->kind == EntryRouteKind::category) {
    _populate_img2img_category(route->category_index);
    show_img2img_category();
    return;
  }
  if (app_.run.run_state && app_.run.run_state().worker_alive) {
    show(kEditor);
    app_.editor.scroll_to_top();
    tk::dialogs().message_box(nullptr, tk::MessageKind::info, "任务运行中",
                              "当前任务仍在运行，请先停止当前任务再选择其他做法。");
    return;
  }
  // Only an entry chosen here makes the editor the current task and sets where its back
  // button leads; the header's mode switch shows the editor without either.
  editor_return_target = return_target;
  last_task_view = "editor";
  if (app_.main_window.select_work_mode) app_.main_window.select_work_mode("图生图");
  if (method_label)
    method_label->configure({{"-text", tables->METHODS[static_cast<std::size_t>(index)].title}});
  const PromptSourceChoice choice = fallback_prompt_source(index);
  if (app_.main_window.set_prompt_source)
    app_.main_window.set_prompt_source(choice.prompt_source, choice.builtin_mode);
  show_editor();
}

void VisualWorkspace::select_img2img(int index) {
  _populate_img2img_category(index);
  show_img2img_category();
}

void VisualWorkspace::_open_img2img_playbook(const std::string& category_key, int playbook_index,
                                             const std::string& name) {
  const int row = row_of_key(entry_tables()->IMG2IMG_METHODS, category_key);
  if (row < 0) return;  // the category went with a catalog reload
  current_img2img_category = row;
  current_playbook_index = playbook_index;
  current_playbook_name = name;
  _populate_img2img_task(category_key, playbook_index);
  show_img2img_task();
}

bool VisualWorkspace::_is_hot_element_redraw() {
  std::vector<std::string> texts;
  const catalog::EntryTablesSnapshot tables = entry_tables();
  if (current_img2img_category >= 0 &&
      current_img2img_category < static_cast<int>(tables->IMG2IMG_METHODS.size()))
    texts.push_back(
        tables->IMG2IMG_METHODS[static_cast<std::size_t>(current_img2img_category)].title);
  texts.push_back(current_playbook_name);
  if (selected_style_name) {
    try {
      texts.push_back(selected_style_name());
    } catch (const std::exception&) {
      // An unreadable style choice counts for nothing.
    }
  }
  return names_hot_element(texts);
}

void VisualWorkspace::after_page_shown(Page shown) {
  switch (shown) {
    case kHome:
      // A catalog reloaded meanwhile (an entry bundle installed) may bring other entries,
      // name other pictures or bring new files under the same names: the cards are made
      // anew for another number or order of entries, and each paints what the catalog says
      // now, decoding again only a picture whose file, time, size or theme changed.
      _sync_cards();
      for (int i = 0; i < static_cast<int>(cards.size()); ++i) _paint_card(i);
      _render_gallery();
      break;
    case kAllWorks:
      _all_works_limit = 80;
      _render_all_works();
      break;
    case kImg2imgHome:
      if (img2img_home_page) img2img_home_page->shown();
      break;
    case kFreeMockupHome:
      if (free_mockup_page) free_mockup_page->shown();
      break;
    case kImg2imgCategory:
      if (playbook_page) {
        // A catalog reloaded meanwhile: the cards of what the page shows now.
        playbook_cards_in_step_->sync();
        playbook_page->playbook_canvas->call({"yview", "moveto", 0});
        after_idle([this] { _layout_playbook_cards(); });
      }
      break;
    default:
      break;
  }
}

}  // namespace velmar
