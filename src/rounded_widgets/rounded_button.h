#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tk/value.h"
#include "tk/widget.h"

namespace velmar {

/// How a new rounded button looks; the defaults are the dark look of the workspace.
struct RoundedButtonOptions {
  int width = 148;                 ///< canvas width in pixels
  int height = 34;                 ///< canvas height in pixels
  std::string bg = "#242424";      ///< resting colour
  std::string active = "#3b3b3b";  ///< colour while the pointer is over the button
  std::string fg = "#f2f2f2";      ///< label colour
  tk::Value font = tk::Value();    ///< label font; empty selects "Microsoft YaHei UI" 10 bold
  int radius = 8;                  ///< corner radius in pixels
  std::string align = "center";    ///< "center" centres the label, anything else puts it left
};

/// The dark look of the pages' back buttons ("← 返回上级目录" and the like): 152 × 36,
/// "#30343a", "#414851" under the pointer, radius 9.
RoundedButtonOptions back_button_options();

/// The small flat button of the workspace and its pages: a filled rounded rectangle
/// with a one-line label drawn on a canvas. A press of button 1 runs the command while
/// the button is enabled; the pointer over it shows the hover colour. It can be
/// selected (sidebar entries), disabled, relabelled and given new colours at run time.
/// Every paint deletes the canvas's items and draws the shape and the label anew.
class RoundedButton : public tk::Canvas {
 public:
  RoundedButton(tk::Widget& parent, std::string text, std::function<void()> command,
                RoundedButtonOptions options = {});

  /// Shows the selected colour at rest when `selected`, the base colour otherwise.
  void set_selected(bool selected);
  /// Enables or disables clicks; the cursor is "hand2" when enabled, "arrow" when not.
  void set_enabled(bool enabled);
  /// Relabels the button and repaints it in the colour of its state.
  void set_text(const std::string& text);
  /// New colours: `normal` becomes the resting and base colour (so a selected button
  /// looks unselected until set_selected(true)), `active` the hover colour, `parent_bg`
  /// the colour outside the corners; the optional ones replace their colour when given.
  void set_palette(const std::string& normal, const std::string& active,
                   const std::string& parent_bg,
                   const std::optional<std::string>& fg = std::nullopt,
                   const std::optional<std::string>& selected = std::nullopt,
                   const std::optional<std::string>& disabled = std::nullopt);

  const std::string& normal_bg() const { return normal_bg_; }
  const std::string& base_bg() const { return base_bg_; }
  const std::string& selected_bg() const { return selected_bg_; }
  const std::string& active_bg() const { return active_bg_; }
  /// The disabled colour given through set_palette, if any ("#303030" is drawn without).
  const std::optional<std::string>& disabled_bg() const { return disabled_bg_; }
  const std::string& fg() const { return fg_; }
  const tk::Value& button_font() const { return button_font_; }
  int radius() const { return radius_; }
  const std::string& label() const { return label_; }
  const std::string& align() const { return align_; }
  bool enabled() const { return enabled_; }

 private:
  RoundedButton(tk::Widget& parent, std::string text, std::function<void()> command,
                RoundedButtonOptions options, const std::string& parent_bg);

  /// The resting colour when enabled, the disabled colour when not.
  std::string state_color() const;
  std::string disabled_color() const;
  /// The label colour when enabled; when disabled a grey that reads dimmed on the disabled
  /// fill, so that a user tells a button that will act from one that will not.
  std::string text_color() const;
  void on_press();
  void on_enter();
  /// Deletes every item and draws the shape in `color` with the label above it.
  void draw(const std::string& color);

  std::function<void()> command_;
  std::string normal_bg_;
  std::string base_bg_;
  std::string selected_bg_ = "#3b3b3b";
  std::string active_bg_;
  std::optional<std::string> disabled_bg_;
  std::string fg_;
  tk::Value button_font_;
  int radius_;
  std::string label_;
  std::string align_;
  bool enabled_ = true;
};

}  // namespace velmar
