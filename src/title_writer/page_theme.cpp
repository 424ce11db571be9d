// The two themes of the title writer page.
#include "title_writer/title_writer_page.h"
#include "titles/page_rules.h"
#include "tk/style.h"

namespace velmar {

namespace {

/// Sets background (and foreground) of every classic Label directly inside `parent`.
void recolour_labels(tk::Interp& interp, tk::Widget& parent, const std::string& bg,
                     const std::string& fg) {
  // Only direct children are visited, so labels nested in a frame inside `parent` need their own
  // call. The class must be exactly "Label": ttk labels report "TLabel" and reject these colour
  // options, and buttons or entries are passed over.
  for (const std::string& child : parent.winfo_children()) {
    if (interp.call({"winfo", "class", child}).str() == "Label") {
      interp.call({child, "configure", "-background", bg, "-foreground", fg});
    }
  }
}

}  // namespace

// Redefines the named ttk style instead of touching boxes one by one; ttk redraws whatever uses
// it. The same style name serves both themes, so the last call decides how those boxes look.
void TitleWriterPage::style_title_combobox(const TitlePagePalette& palette) {
  tk::Interp& in = interp();
  tk::style_configure(in, "Title.Dark.TCombobox",
                      {{"-fieldbackground", palette.combo_field},
                       {"-background", palette.combo_field},
                       {"-foreground", palette.combo_text},
                       {"-arrowcolor", palette.combo_text},
                       {"-insertcolor", palette.combo_text},
                       {"-font", tk::Value::list({"Microsoft YaHei UI", 11})}});
  // ttk takes the first state in a list that matches, so "disabled" has to stand before
  // "readonly". In the light theme a disabled field gives #e3e5e8 and a readonly one #ffffff. The
  // selection colours equal the field and text colours, so the text of a readonly box shows no
  // highlight after a choice.
  tk::style_map(
      in, "Title.Dark.TCombobox",
      {{"-fieldbackground",
        {{"disabled", palette.disabled_combo}, {"readonly", palette.combo_field}}},
       {"-background", {{"disabled", palette.disabled_combo}, {"readonly", palette.combo_field}}},
       {"-foreground", {{"disabled", palette.disabled_text}, {"readonly", palette.combo_text}}},
       {"-selectbackground",
        {{"disabled", palette.disabled_combo}, {"readonly", palette.combo_field}}},
       {"-selectforeground",
        {{"disabled", palette.disabled_text}, {"readonly", palette.combo_text}}}});
}

// Every step writes absolute colours taken from the palette, so repeating a call with the same
// flag gives the same page. Widget states are read but not changed. A new widget on the page needs
// a step here, unless one of the child walks below already reaches it.
void TitleWriterPage::apply_theme(bool light) {
  const TitlePagePalette p = title_page_palette(light);
  tk::Interp& in = interp();
  // Stored before anything is coloured, because the panels, cards, frames and buttons below all
  // take their outer colour from this member.
  bg_ = p.bg;
  configure({{"-background", bg_}});               // 1
  style_title_combobox(p);                         // 2
  left_canvas_.configure({{"-background", bg_}});  // 3
  header_.configure({{"-background", bg_}});       // 4
  left_.configure({{"-background", bg_}});
  header_title_.configure({{"-background", bg_}, {"-foreground", p.page_text}});      // 5
  header_subtitle_.configure({{"-background", bg_}, {"-foreground", p.muted}});       // 6
  prompt_panel_.set_palette(bg_, p.panel, p.border);                                  // 7
  prompt_bar_.configure({{"-background", p.panel}});                                  // 8
  prompt_title_.configure({{"-background", p.panel}, {"-foreground", p.page_text}});  // 9
  prompt_hint_.configure({{"-background", p.panel}, {"-foreground", p.muted}});       // 10
  prompt_options_.configure({{"-background", p.panel}});                              // 11
  recolour_labels(in, prompt_options_, p.panel, p.page_text);                         // 12
  // The prompt's own state decides its colours: _change_system_prompt disables it while a preset
  // source is chosen. In the light theme a disabled prompt gets #e3e5e8 with #767d85 text. That
  // method applies the same palette pairs when the source changes, so keep the two in step.
  const bool read_only = prompt_.cget("-state").str() == "disabled";
  prompt_wrap_.configure({{"-background", p.field}});                              // 13
  prompt_.configure({{"-background", read_only ? p.readonly_prompt_bg : p.field},  // 14
                     {"-foreground", read_only ? p.readonly_prompt_text : p.page_text},
                     {"-insertbackground", p.cursor}});
  // The selection colours are the same in both themes; only the field, text and cursor follow the
  // palette.
  for (tk::Entry* field : {&prefix_entry_, &suffix_entry_, &product_name_entry_}) {  // 15
    field->configure({{"-background", p.field},
                      {"-foreground", p.page_text},
                      {"-insertbackground", p.cursor},
                      {"-selectbackground", "#1473e6"},
                      {"-selectforeground", "#ffffff"}});
  }
  settings_panel_.set_palette(bg_, p.panel, p.border);                 // 16
  // The labels are children of the panel's inner frame, hence inner() and not the panel itself.
  // The class test leaves out the check buttons, which get their colours in the next step.
  recolour_labels(in, settings_panel_.inner(), p.panel, p.page_text);  // 17
  for (tk::Checkbutton* box : {&excel_check_, &rename_check_}) {       // 18
    box->configure({{"-background", p.panel},
                    {"-foreground", "#1473e6"},
                    {"-activebackground", p.panel},
                    {"-activeforeground", "#2b8cff"},
                    {"-selectcolor", p.check_indicator}});
  }
  log_frame_.set_palette(bg_, p.panel, p.border);                                  // 19
  log_header_.configure({{"-background", p.panel}});                               // 20
  log_title_.configure({{"-background", p.panel}, {"-foreground", p.page_text}});  // 21
  log_summary_.configure({{"-background", p.panel}, {"-foreground", p.muted}});    // 22
  log_.configure({{"-background", p.field},                                        // 23
                  {"-foreground", p.page_text},
                  {"-insertbackground", p.cursor}});
  // A card title gets a new background only. Its foreground is the card's own colour and has to
  // survive a theme change.
  for (FolderCard* card : theme_widgets_) {  // 24
    card->set_palette(bg_, p.panel, p.border);
    card->buttons().configure({{"-background", p.panel}});
    card->title_label().configure({{"-background", p.panel}});
    card->hint_label().configure({{"-background", p.panel}, {"-foreground", p.muted}});
  }
  // Catches the plain frames placed directly in the column. The prompt and settings panels are
  // left out by path, since set_palette has already coloured them and a flat page background would
  // work against that.
  for (const std::string& child : left_.winfo_children()) {  // 25
    if (child == prompt_panel_.path() || child == settings_panel_.path()) continue;
    if (in.call({"winfo", "class", child}).str() != "Frame") continue;
    try {
      in.call({child, "configure", "-background", bg_});
    } catch (const tk::TclError&) {
      // A frame that cannot take the colour keeps its own; the walk goes on.
    }
  }
  action_.configure({{"-background", bg_}});                                  // 26
  // The start button keeps its blue fill, hover and white text in both themes; the page colour
  // around it and the disabled fill vary. The stop button below takes its fill, hover and text
  // from the palette as well.
  start_btn_.set_palette("#1473e6", "#0d66d0", bg_, std::string("#ffffff"), std::nullopt,  // 27
                         p.disabled_button);
  stop_btn_.set_palette(p.stop_fill, p.stop_hover, bg_, p.stop_text, std::nullopt,  // 28
                        p.disabled_button);
  // These labels stand on the page itself and not on a panel, so they take bg_ where the earlier
  // calls pass p.panel.
  recolour_labels(in, action_, bg_, p.page_text);                             // 29
}

}  // namespace velmar
