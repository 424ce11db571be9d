/*
 * Draws a flat button on a canvas and turns pointer events into repaints and command calls. The
 * setters change the stored colours, text or enabled flag and then repaint through draw, which
 * clears the canvas and builds the shape and label from the fields. At rest the fill comes from
 * state_color, so a disabled button shows its disabled colour whatever its selection. Selection is
 * held by swapping normal_bg_ between the base and selected colours.
 */
#include "rounded_widgets/rounded_button.h"

#include <exception>
#include <string>
#include <utility>

#include "rounded_widgets/rounded_shape.h"

namespace velmar {

namespace {

constexpr const char* kFallbackParentBg = "#1b1b1b";
constexpr const char* kFallbackDisabledBg = "#303030";
/// The text of a disabled button: the greys the themed buttons of the editor use, on a dark
/// and on a light fill.
constexpr const char* kDisabledTextOnDark = "#707070";
constexpr const char* kDisabledTextOnLight = "#9a9a9a";

/// Whether the "#rrggbb" colour `colour` is light (other forms count as dark).
bool is_light_colour(const std::string& colour) {
  if (colour.size() != 7 || colour[0] != '#') return false;
  try {
    const long rgb = std::stol(colour.substr(1), nullptr, 16);
    const long r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    // Weighted brightness in whole numbers: the weights add up to 1000, so the limit is 128 on a
    // scale of 0 to 255. For "#e3e3e3" the sum is 227000, which is light; for "#303030" it is
    // 48000, which is dark.
    return 299 * r + 587 * g + 114 * b > 128 * 1000;
  } catch (const std::exception&) {
    return false;
  }
}
constexpr int kLeftLabelX = 14;

/// The parent's background colour; a parent without that option (a themed widget)
/// gives the workspace background. Every other toolkit error reaches the caller.
std::string parent_background(tk::Widget& parent) {
  try {
    return parent.cget("-background").str();
  } catch (const tk::TclError& error) {
    // The toolkit error is told apart by its message text, so the fallback depends on this exact
    // wording.
    if (std::string(error.what()).find("unknown option \"-background\"") != std::string::npos) {
      return kFallbackParentBg;
    }
    throw;
  }
}

bool is_empty_font(const tk::Value& font) {
  return (font.is_string() && font.as_string().empty()) ||
         (font.is_list() && font.as_list().empty());
}

tk::Value default_button_font() { return tk::Value::list({"Microsoft YaHei UI", 10, "bold"}); }

}  // namespace

// Reads the parent's background first and hands it to the private constructor, because the canvas
// base needs the colour at its creation.
RoundedButton::RoundedButton(tk::Widget& parent, std::string text, std::function<void()> command,
                             RoundedButtonOptions options)
    : RoundedButton(parent, std::move(text), std::move(command), options,
                    parent_background(parent)) {}

RoundedButton::RoundedButton(tk::Widget& parent, std::string text, std::function<void()> command,
                             RoundedButtonOptions options, const std::string& parent_bg)
    : tk::Canvas(parent, {{"-width", options.width},
                          {"-height", options.height},
                          {"-background", parent_bg},
                          {"-highlightthickness", 0},
                          {"-bd", 0},
                          {"-cursor", "hand2"}}),
      command_(std::move(command)),
      normal_bg_(options.bg),
      base_bg_(options.bg),
      active_bg_(options.active),
      fg_(options.fg),
      button_font_(is_empty_font(options.font) ? default_button_font() : options.font),
      radius_(options.radius),
      label_(std::move(text)),
      align_(options.align) {
  // The handlers capture this, so they belong to this one object. The first draw comes last, when
  // the fields it reads are set.
  bind("<Button-1>", [this] { on_press(); });
  bind("<Enter>", [this] { on_enter(); });
  bind("<Leave>", [this] { draw(state_color()); });
  draw(options.bg);
}

// Works on a disabled button too: the choice is stored in normal_bg_ and shows once the button is
// enabled again.
void RoundedButton::set_selected(bool selected) {
  normal_bg_ = selected ? selected_bg_ : base_bg_;
  draw(state_color());
}

void RoundedButton::set_enabled(bool enabled) {
  enabled_ = enabled;
  configure({{"-cursor", enabled_ ? "hand2" : "arrow"}});
  draw(state_color());
}

void RoundedButton::set_text(const std::string& text) {
  label_ = text;
  draw(state_color());
}

void RoundedButton::set_palette(const std::string& normal, const std::string& active,
                                const std::string& parent_bg, const std::optional<std::string>& fg,
                                const std::optional<std::string>& selected,
                                const std::optional<std::string>& disabled) {
  // Both colours are set, so a later set_selected(false) returns to the new colour and not to the
  // one given at construction.
  normal_bg_ = normal;
  base_bg_ = normal;
  active_bg_ = active;
  if (selected) selected_bg_ = *selected;
  if (fg) fg_ = *fg;
  if (disabled) disabled_bg_ = *disabled;
  configure({{"-background", parent_bg}});
  draw(state_color());
}

std::string RoundedButton::disabled_color() const {
  return disabled_bg_.value_or(kFallbackDisabledBg);
}

std::string RoundedButton::state_color() const { return enabled_ ? normal_bg_ : disabled_color(); }

std::string RoundedButton::text_color() const {
  if (enabled_) return fg_;
  return is_light_colour(disabled_color()) ? kDisabledTextOnLight : kDisabledTextOnDark;
}

void RoundedButton::on_press() {
  if (!enabled_ || !command_) return;
  // A copy, so that a command which ends the button does not end itself while it runs.
  std::function<void()> command = command_;
  // The command may have destroyed this button, so no member may be used after this call.
  command();
}

void RoundedButton::on_enter() { draw(enabled_ ? active_bg_ : disabled_color()); }

// The shape is created before the label, because later canvas items lie on top of earlier ones.
void RoundedButton::draw(const std::string& color) {
  delete_items("all");
  // The configured size, not the size the layout gives: a stretched button keeps its
  // shape at the top left.
  const int w = static_cast<int>(cget("-width").as_int());
  const int h = static_cast<int>(cget("-height").as_int());
  // One pixel is left free on each side: a canvas of 148 by 34 gets a shape from (1, 1) to (147,
  // 33).
  create_rounded(*this, 1, 1, w - 1, h - 1, radius_, {{"-fill", color}, {"-outline", ""}});
  const bool centred = align_ == "center";
  // The halves are whole-number divisions, so a height of 25 puts the label at y = 12. A label
  // that is not centred starts at kLeftLabelX and is anchored by its left edge.
  create("text", {centred ? static_cast<double>(w / 2) : kLeftLabelX, static_cast<double>(h / 2)},
         {{"-text", label_},
          {"-fill", text_color()},
          {"-font", button_font_},
          {"-anchor", centred ? "center" : "w"}});
}

RoundedButtonOptions back_button_options() {
  RoundedButtonOptions back;
  back.width = 152;
  back.height = 36;
  back.bg = "#30343a";
  back.active = "#414851";
  back.radius = 9;
  return back;
}

}  // namespace velmar
