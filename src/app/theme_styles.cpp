/*
 * Sets the colours, fonts and layouts of the ttk widgets in two layers.
 * configure_professional_styles applies a fixed dark base directly, including what no palette
 * carries: fonts, padding, row height and layouts. theme_style_steps turns a palette and a mode
 * into a list of steps, and apply_style_steps sends such a list to the interpreter. ttk keeps
 * every option that a later call does not name, so the base has to run first and the theme steps
 * then recolour it. The drop-down lists of comboboxes are coloured apart, through Tk's option
 * database.
 */
#include "app/theme_styles.h"

#include "records/builtin_services.h"

namespace velmar {

namespace {

using tk::Options;
using tk::StateMap;
using tk::Value;

// Goes through an owned string, so the value does not lean on the view's memory or on a closing
// zero that a view need not have.
Value c(std::string_view colour) { return Value(std::string(colour)); }

// Builds a Tcl list, so the family name with its spaces stays one word: font(11, "bold") gives
// `{Microsoft YaHei UI} 11 bold`. Without a weight the list ends after the size, which Tk reads as
// points when positive.
Value font(int size, std::string_view weight = {}) {
  Value::List spec{Value("Microsoft YaHei UI"), Value(size)};
  if (!weight.empty()) spec.emplace_back(std::string(weight));
  return Value::list(std::move(spec));
}

/// The label of a disabled accent button (a running start button): dimmed on the
/// accent's disabled fill ("#567a96" dark, "#8aaeca" light), so that it neither reads
/// as enabled white on blue nor as light text on light blue.
std::string accent_disabled_text(std::string_view mode) {
  // Only the exact word "light" picks the light theme's text; an empty or unknown mode gets the
  // dark one.
  return mode == "light" ? "#4a6275" : "#b4c3cf";
}

}  // namespace

// Only builds the list and touches no interpreter, so the result can be inspected or applied
// later. Order counts: steps run front to back, and a later step for the same style and option
// replaces the earlier value.
std::vector<StyleStep> theme_style_steps(const Palette& p, std::string_view mode) {
  const std::string cursor = insert_color_for(mode);
  const std::string arrow = arrow_color_for(mode);
  // The light and dark edge colours equal the fill, so the button shows no raised bevel, only its
  // outline.
  const Options button{{"-background", p.button},
                       {"-foreground", p.text},
                       {"-bordercolor", p.border},
                       {"-lightcolor", p.button},
                       {"-darkcolor", p.button}};
  std::vector<StyleStep> steps;
  // "." is the root style that the others fall back on. No font is named, so the one set by
  // configure_professional_styles stays.
  steps.push_back({".", {{"-background", p.panel}, {"-foreground", p.text}}, {}});
  steps.push_back({"TFrame", {{"-background", p.panel}}, {}});
  steps.push_back({"TLabel", {{"-background", p.panel}, {"-foreground", p.text}}, {}});
  steps.push_back({"TLabelframe",
                   {{"-background", p.panel},
                    {"-foreground", p.text},
                    {"-bordercolor", p.panel},
                    {"-lightcolor", p.panel},
                    {"-darkcolor", p.panel},
                    {"-borderwidth", 0},
                    {"-relief", "flat"}},
                   {}});
  steps.push_back({"TLabelframe.Label", {{"-background", p.panel}, {"-foreground", p.text}}, {}});
  steps.push_back({"TButton", button, {}});
  steps.push_back({"Workspace.TButton", button, {}});
  steps.push_back(
      {"TButton",
       {},
       {{"-background",
         {{"active", p.button_active}, {"pressed", p.button_active}, {"disabled", p.panel}}},
        {"-foreground", {{"disabled", p.disabled}}},
        {"-bordercolor", {{"active", p.border}}}}});
  // ttk takes a mapped option from the nearest style that has it, so this background map hides
  // that of TButton. It has no disabled entry: a disabled workspace button keeps its configured
  // fill, p.button, where a plain one turns to p.panel.
  steps.push_back({"Workspace.TButton",
                   {},
                   {{"-background", {{"active", p.button_active}, {"pressed", p.button_active}}},
                    {"-foreground", {{"disabled", p.disabled}}},
                    {"-bordercolor", {{"active", p.border}}}}});
  steps.push_back({"Accent.TButton",
                   {{"-background", c(UI_ACCENT_ACTIVE)},
                    {"-foreground", "#ffffff"},
                    {"-bordercolor", c(UI_ACCENT_ACTIVE)}},
                   {}});
  steps.push_back(
      {"Accent.TButton",
       {},
       {{"-background",
         {{"active", c(UI_ACCENT)}, {"pressed", c(ACCENT_PRESSED)}, {"disabled", p.panel}}},
        {"-foreground", {{"disabled", accent_disabled_text(mode)}}}}});
  // Border and edges have the field's own colour, so a field at rest has no visible outline. The
  // -bordercolor map below brings out p.border on focus or hover.
  const Options field{{"-fieldbackground", p.field},   {"-background", p.field},
                      {"-foreground", p.text},         {"-bordercolor", p.field},
                      {"-lightcolor", p.field},        {"-darkcolor", p.field},
                      {"-arrowcolor", arrow},          {"-arrowsize", 14},
                      {"-selectbackground", p.select}, {"-selectforeground", c(SELECT_TEXT_COLOR)},
                      {"-insertcolor", cursor}};
  // The readonly entries repeat the normal colours, so a combobox that only allows picking looks
  // like a field one can type in.
  const std::vector<std::pair<std::string, StateMap>> field_maps{
      {"-fieldbackground", {{"readonly", p.field}, {"disabled", p.button}}},
      {"-foreground", {{"readonly", p.text}, {"disabled", p.disabled}}},
      {"-bordercolor", {{"focus", p.border}, {"active", p.border}}},
      {"-arrowcolor", {{"disabled", p.disabled}}}};
  // Each field style is configured and then mapped before the next one.
  for (const char* style : {"TEntry", "TSpinbox", "TCombobox"}) {
    steps.push_back({style, field, field_maps});
  }
  steps.push_back(
      {"TCheckbutton",
       {{"-background", p.panel}, {"-foreground", p.text}, {"-indicatorcolor", p.field}},
       {}});
  // Mapping active to the panel colour keeps the hover from highlighting the row. The map does not
  // name -indicatorcolor, so the entry for ticked boxes made by configure_professional_styles
  // stays in force.
  steps.push_back(
      {"TCheckbutton",
       {},
       {{"-background", {{"active", p.panel}}}, {"-foreground", {{"disabled", p.disabled}}}}});
  steps.push_back({"TRadiobutton", {{"-background", p.panel}, {"-foreground", p.text}}, {}});
  steps.push_back({"TSeparator", {{"-background", p.panel}}, {}});
  steps.push_back({"TScrollbar",
                   {{"-background", p.thumb},
                    {"-troughcolor", p.track},
                    {"-arrowcolor", p.muted},
                    {"-bordercolor", p.track},
                    {"-lightcolor", p.thumb},
                    {"-darkcolor", p.thumb},
                    {"-relief", "flat"},
                    {"-borderwidth", 0},
                    {"-arrowsize", 11},
                    {"-width", 14},
                    {"-gripcount", 0}},
                   {}});
  steps.push_back({"TScrollbar",
                   {},
                   {{"-background", {{"active", p.thumb_active}, {"pressed", p.thumb_active}}}}});
  steps.push_back(
      {"Horizontal.TProgressbar",
       {{"-background", c(UI_ACCENT)}, {"-troughcolor", p.track}, {"-bordercolor", p.track}},
       {}});
  // -background colours the rows and -fieldbackground the empty area below them, so both get the
  // same value. Row height and selected colours are left as configure_professional_styles set
  // them.
  steps.push_back({"Treeview",
                   {{"-background", p.field},
                    {"-fieldbackground", p.field},
                    {"-foreground", p.text},
                    {"-bordercolor", p.border}},
                   {}});
  steps.push_back({"Treeview.Heading",
                   {{"-background", p.button}, {"-foreground", p.text}, {"-relief", "flat"}},
                   {}});
  return steps;
}

// Configures before it maps within a step, and skips an empty half, since `ttk::style configure`
// without options is a query and not a change. Errors are not caught here: one that is thrown ends
// the run with the earlier steps already in effect.
void apply_style_steps(tk::Interp& interp, const std::vector<StyleStep>& steps) {
  for (const StyleStep& step : steps) {
    if (!step.configure.empty()) tk::style_configure(interp, step.style, step.configure);
    if (!step.maps.empty()) tk::style_map(interp, step.style, step.maps);
  }
}

// The drop-down list is a classic Tk listbox that ttk styles do not reach. Tk reads the option
// database when a widget is created, so a list that already exists keeps its old colours. The
// selected text colour is not set here and stays as configure_professional_styles left it.
void apply_combobox_list_options(tk::Interp& interp, const Palette& p) {
  tk::option_add(interp, "*TCombobox*Listbox.background", p.field);
  tk::option_add(interp, "*TCombobox*Listbox.foreground", p.text);
  tk::option_add(interp, "*TCombobox*Listbox.selectBackground", p.select);
}

// Children take their space in order: the arrow first cuts its strip from the right, then the
// padding with the text area fills what is left. Swapping them would let the expanding part claim
// the space first.
tk::Layout plain_combobox_layout() {
  return {{"Combobox.field",
           {{"-sticky", "nswe"}},
           {{"Combobox.downarrow", {{"-side", "right"}, {"-sticky", "ns"}}, {}},
            {"Combobox.padding",
             {{"-expand", "1"}, {"-sticky", "nswe"}},
             {{"Combobox.textarea", {{"-sticky", "nswe"}}, {}}}}}}};
}

// Both arrows come before the thumb, so they hold the two ends and the thumb moves in the rest of
// the trough. horizontal_scrollbar_layout follows the same order with left and right.
tk::Layout vertical_scrollbar_layout() {
  return {{"Vertical.Scrollbar.trough",
           {{"-sticky", "ns"}},
           {{"Vertical.Scrollbar.uparrow", {{"-side", "top"}, {"-sticky", "ew"}}, {}},
            {"Vertical.Scrollbar.downarrow", {{"-side", "bottom"}, {"-sticky", "ew"}}, {}},
            {"Vertical.Scrollbar.thumb", {{"-expand", "1"}, {"-sticky", "nswe"}}, {}}}}};
}

tk::Layout horizontal_scrollbar_layout() {
  return {{"Horizontal.Scrollbar.trough",
           {{"-sticky", "ew"}},
           {{"Horizontal.Scrollbar.leftarrow", {{"-side", "left"}, {"-sticky", "ns"}}, {}},
            {"Horizontal.Scrollbar.rightarrow", {{"-side", "right"}, {"-sticky", "ns"}}, {}},
            {"Horizontal.Scrollbar.thumb", {{"-expand", "1"}, {"-sticky", "nswe"}}, {}}}}};
}

// Works in batches, each applied and then cleared, with the layouts set in between. The order of
// the batches matters little, as they name different styles, but the whole has to run before
// comboboxes create their lists, or those miss the font and colours set here.
void configure_professional_styles(tk::Interp& interp) {
  tk::option_add(interp, "*TCombobox*Listbox.font", "{Microsoft YaHei UI} 13");
  const std::string accent(UI_ACCENT);
  const std::string accent_active(UI_ACCENT_ACTIVE);
  const std::string panel(UI_PANEL);
  const std::string field(UI_FIELD);
  const std::string text(UI_TEXT);
  const std::string disabled(UI_DISABLED);
  std::vector<StyleStep> steps;
  steps.push_back({".", {{"-background", panel}, {"-foreground", text}, {"-font", font(10)}}, {}});
  steps.push_back({"TFrame", {{"-background", panel}}, {}});
  steps.push_back({"TLabel", {{"-background", panel}, {"-foreground", text}}, {}});
  steps.push_back({"TLabelframe",
                   {{"-background", panel},
                    {"-foreground", text},
                    {"-bordercolor", panel},
                    {"-lightcolor", panel},
                    {"-darkcolor", panel},
                    {"-borderwidth", 0},
                    {"-relief", "flat"}},
                   {}});
  steps.push_back(
      {"TLabelframe.Label",
       {{"-background", panel}, {"-foreground", "#ededed"}, {"-font", font(11, "bold")}},
       {}});
  // Two padding numbers mean 9 pixels left and right and 5 above and below. In the background map
  // the first matching state wins, so "pressed" stands before "active": a button held under the
  // pointer is in both states and would otherwise keep the hover colour.
  steps.push_back({"TButton",
                   {{"-background", "#3a3a3a"},
                    {"-foreground", "#eeeeee"},
                    {"-bordercolor", "#555555"},
                    {"-lightcolor", "#555555"},
                    {"-darkcolor", "#292929"},
                    {"-padding", Value::list({9, 5})},
                    {"-focusthickness", 1},
                    {"-focuscolor", accent}},
                   {{"-background",
                     {{"pressed", accent_active}, {"active", "#454545"}, {"disabled", "#303030"}}},
                    {"-foreground", {{"disabled", disabled}}},
                    {"-bordercolor", {{"focus", accent}, {"active", "#666666"}}}}});
  steps.push_back(
      {"Accent.TButton",
       {{"-background", accent_active},
        {"-foreground", "#ffffff"},
        {"-bordercolor", accent},
        {"-lightcolor", accent},
        {"-darkcolor", "#1068aa"}},
       {{"-background", {{"active", accent}, {"pressed", "#0f6fb8"}, {"disabled", "#303030"}}},
        {"-foreground", {{"disabled", accent_disabled_text("dark")}}}}});
  apply_style_steps(interp, steps);
  // Without the clear, the next apply_style_steps would send this batch a second time.
  steps.clear();

  for (const char* style : {"TEntry", "TSpinbox", "TCombobox"}) {
    steps.push_back({style,
                     {{"-fieldbackground", field},
                      {"-background", "#3a3a3a"},
                      {"-foreground", text},
                      {"-bordercolor", field},
                      {"-lightcolor", field},
                      {"-darkcolor", field},
                      {"-arrowcolor", "#858585"},
                      {"-selectbackground", "#145d91"},
                      {"-selectforeground", "#ffffff"},
                      {"-insertcolor", "#ffffff"}},
                     {{"-fieldbackground", {{"readonly", field}, {"disabled", "#303030"}}},
                      {"-foreground", {{"readonly", text}, {"disabled", disabled}}},
                      {"-bordercolor", {{"focus", "#444444"}, {"active", "#3b3b3b"}}},
                      {"-arrowcolor", {{"disabled", disabled}}}}});
  }
  apply_style_steps(interp, steps);
  steps.clear();

  // A layout that Tcl refuses is not fatal: the error is dropped and the remaining styles are
  // still set.
  try {
    tk::style_layout(interp, "TCombobox", plain_combobox_layout());
  } catch (const tk::TclError&) {
  }

  steps.push_back({"TCheckbutton",
                   {{"-background", panel}, {"-foreground", text}, {"-indicatorcolor", field}},
                   {{"-background", {{"active", panel}}},
                    {"-foreground", {{"disabled", disabled}}},
                    {"-indicatorcolor", {{"selected", accent_active}, {"disabled", "#444444"}}}}});
  steps.push_back(
      {"TRadiobutton",
       {{"-background", panel}, {"-foreground", text}},
       {{"-background", {{"active", panel}}}, {"-foreground", {{"disabled", disabled}}}}});
  steps.push_back({"TSeparator", {{"-background", panel}}, {}});
  steps.push_back({"TScrollbar",
                   {{"-background", "#686868"},
                    {"-troughcolor", field},
                    {"-arrowcolor", "#a0a0a0"},
                    {"-bordercolor", field},
                    {"-lightcolor", "#686868"},
                    {"-darkcolor", "#646464"},
                    {"-relief", "flat"},
                    {"-borderwidth", 0},
                    {"-arrowsize", 11},
                    {"-width", 14},
                    {"-gripcount", 0}},
                   {{"-background", {{"active", "#787878"}, {"pressed", "#8a8a8a"}}}}});
  apply_style_steps(interp, steps);
  steps.clear();

  // Both layouts share one try, so if the vertical one is refused the horizontal one is not
  // attempted.
  try {
    tk::style_layout(interp, "Vertical.TScrollbar", vertical_scrollbar_layout());
    tk::style_layout(interp, "Horizontal.TScrollbar", horizontal_scrollbar_layout());
  } catch (const tk::TclError&) {
  }

  steps.push_back(
      {"Horizontal.TProgressbar",
       {{"-background", accent}, {"-troughcolor", "#171717"}, {"-bordercolor", "#171717"}},
       {}});
  steps.push_back(
      {"Treeview",
       {{"-background", field},
        {"-fieldbackground", field},
        {"-foreground", text},
        {"-rowheight", 25},
        {"-bordercolor", std::string(UI_BORDER)}},
       {{"-background", {{"selected", "#145d91"}}}, {"-foreground", {{"selected", "#ffffff"}}}}});
  steps.push_back({"Treeview.Heading",
                   {{"-background", "#3b3b3b"}, {"-foreground", "#eeeeee"}, {"-relief", "flat"}},
                   {}});
  apply_style_steps(interp, steps);

  // Tk lets the newest of equally ranked options win, so a later apply_combobox_list_options
  // replaces the first three of these for lists created after it.
  tk::option_add(interp, "*TCombobox*Listbox.background", field);
  tk::option_add(interp, "*TCombobox*Listbox.foreground", text);
  tk::option_add(interp, "*TCombobox*Listbox.selectBackground", "#145d91");
  tk::option_add(interp, "*TCombobox*Listbox.selectForeground", "#ffffff");
}

}  // namespace velmar
