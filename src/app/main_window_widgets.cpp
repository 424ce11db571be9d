/*
 * Small builders for the main window's forms: Tcl list values, grid options and ready-made widgets
 * in the application's field colours. The factories hand back a unique_ptr, so the caller owns
 * each widget and decides how long it lives. A framed text field takes three steps:
 * make_field_panel gives the rounded frame, make_field_text fills the frame's inner area at column
 * 0, and attach_text_scrollbar puts the bar in column 1.
 */
#include "app/main_window_widgets.h"

#include "app/product_image_app.h"
#include "records/builtin_services.h"

namespace velmar {

tk::Value pad_pair(int before, int after) { return tk::Value::list({before, after}); }

tk::Value values_of(const std::vector<std::string>& items) {
  tk::Value::List list;
  for (const std::string& item : items) list.emplace_back(item);
  return tk::Value::list(std::move(list));
}

void FormGrid::caption(int row, const char* text) const {
  parent.child<tk::TtkLabel>(tk::Options{{"-text", text}})
      .grid({{"-row", row}, {"-column", 0}, {"-sticky", "w"}, {"-padx", 8}, {"-pady", pady}});
}

tk::Options FormGrid::cell(int row, const char* sticky) const {
  return tk::Options{
      {"-row", row}, {"-column", 1}, {"-sticky", sticky}, {"-padx", 8}, {"-pady", pady}};
}

std::unique_ptr<tk::Combobox> make_choice_box(tk::Widget& parent, const tk::StringVar& var,
                                              tk::Value values, tk::Options extra) {
  tk::Options options{
      {"-textvariable", var.name()}, {"-values", std::move(values)}, {"-state", "readonly"}};
  // Extras go last: where Tk gets an option twice the later value counts, so an extra "-state"
  // would win over "readonly".
  for (auto& option : extra) options.push_back(std::move(option));
  return std::make_unique<tk::Combobox>(parent, options);
}

std::unique_ptr<RoundedPanel> make_field_panel(ProductImageApp& app, tk::Widget& parent,
                                               int height) {
  auto panel = std::make_unique<RoundedPanel>(parent, height, std::string(UI_FIELD),
                                              std::string(UI_BORDER), 4, 4);
  // The hook keeps a bare pointer and is not taken out again here, so the panel has to live as
  // long as the app may run its palette hooks.
  app._rounded_panel_theme_hooks.push_back(
      [raw = panel.get()](const Palette& p) { raw->set_palette(p.panel, p.field, p.border); });
  return panel;
}

std::unique_ptr<tk::Text> make_field_text(tk::Frame& inner, tk::Options options) {
  // Only column 0 gets weight, so a scrollbar added in column 1 keeps its natural width while the
  // text takes the rest.
  inner.grid_columnconfigure(0, {{"-weight", 1}});
  inner.grid_rowconfigure(0, {{"-weight", 1}});
  for (auto& option : tk::Options{{"-background", std::string(UI_FIELD)},
                                  {"-foreground", std::string(UI_TEXT)},
                                  {"-insertbackground", "#ffffff"},
                                  {"-selectbackground", "#145d91"},
                                  {"-selectforeground", "#ffffff"},
                                  {"-relief", "flat"},
                                  {"-borderwidth", 0},
                                  {"-highlightthickness", 0}}) {
    options.push_back(std::move(option));
  }
  auto text = std::make_unique<tk::Text>(inner, options);
  text->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  return text;
}

std::unique_ptr<tk::TtkScrollbar> attach_text_scrollbar(tk::Frame& inner, tk::Text& text) {
  auto scroll = std::make_unique<tk::TtkScrollbar>(
      inner, tk::Options{{"-orient", "vertical"}, {"-command", text.path() + " yview"}});
  scroll->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  // The second direction needs the bar's path, so the text is configured after the bar exists: the
  // bar moves the text through "yview", and the text reports its visible part through "set".
  text.configure({{"-yscrollcommand", scroll->path() + " set"}});
  return scroll;
}

}  // namespace velmar
