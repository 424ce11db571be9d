/*
 * Builds the option lists and small layouts that the window's panels share. Most helpers only
 * return options for the caller to pass on; the caption and scrolled-text helpers act on widgets
 * directly.
 */
#include "main_window/main_window_widgets.h"

#include "records/builtin_services.h"

namespace velmar {

tk::Value pad_pair(int before, int after) { return tk::Value::list({before, after}); }

void FormGrid::caption(int row, const char* text) const {
  parent.child<tk::TtkLabel>(tk::Options{{"-text", text}})
      .grid({{"-row", row}, {"-column", 0}, {"-sticky", "w"}, {"-padx", 8}, {"-pady", pady}});
}

tk::Options FormGrid::cell(int row, const char* sticky) const {
  return tk::Options{
      {"-row", row}, {"-column", 1}, {"-sticky", sticky}, {"-padx", 8}, {"-pady", pady}};
}

tk::Options choice_box(const tk::StringVar& var, tk::Value values, tk::Options extra) {
  tk::Options options{
      {"-textvariable", var.name()}, {"-values", std::move(values)}, {"-state", "readonly"}};
  // Added last because Tk lets the later of two equal options win, so `extra` can replace even the
  // readonly state.
  for (auto& option : extra) options.push_back(std::move(option));
  return options;
}

// The range limits the arrows only; typed text can still lie outside it or be no number, and
// reading the variable may then fail.
tk::Options number_box(const tk::IntVar& var, int low, int high, int width) {
  return {{"-from", low}, {"-to", high}, {"-textvariable", var.name()}, {"-width", width}};
}

tk::Options field_text(tk::Options options) {
  for (auto& option : tk::Options{{"-background", std::string(UI_FIELD)},
                                  {"-foreground", std::string(UI_TEXT)},
                                  {"-insertbackground", "#ffffff"},
                                  {"-selectbackground", "#145d91"},
                                  {"-selectforeground", "#ffffff"},
                                  {"-relief", "flat"},
                                  {"-borderwidth", 0},
                                  {"-highlightthickness", 0}}) {
    // Here the fixed look comes last, so a caller's own colour or border is overridden.
    options.push_back(std::move(option));
  }
  return options;
}

// Neither grid call names a container, so both widgets must be children of `inner`. Column 1 gets
// no weight, which keeps the bar's width when the panel grows.
void fill_with_scrolled_text(tk::Frame& inner, tk::Text& text, tk::TtkScrollbar& bar) {
  inner.grid_columnconfigure(0, {{"-weight", 1}});
  inner.grid_rowconfigure(0, {{"-weight", 1}});
  text.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  bar.configure({{"-command", text.path() + " yview"}});
  bar.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  text.configure({{"-yscrollcommand", bar.path() + " set"}});
}

}  // namespace velmar
