#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tk/interp.h"
#include "tk/photo.h"
#include "tk/value.h"

namespace velmar::tk {

/// State-dependent values of one style option, first match wins:
/// {{"pressed", "#0f6fb8"}, {"active", "#454545"}, {"!disabled focus", "#444"}}.
using StateMap = std::vector<std::pair<std::string, Value>>;

/// One element of a themed-widget layout with its options (-side, -sticky, -expand...)
/// and its children.
struct LayoutElement {
  std::string element;
  Options options;
  std::vector<LayoutElement> children;
};
/// A whole layout: its top elements in order.
using Layout = std::vector<LayoutElement>;

/// ttk::style theme use `theme` (e.g. "clam").
void theme_use(Interp& interp, const std::string& theme);
std::string theme_in_use(Interp& interp);
std::vector<std::string> theme_names(Interp& interp);

/// ttk::style configure `style` with option values (fonts are mapped).
void style_configure(Interp& interp, const std::string& style, const Options& options);
/// ttk::style map `style` -option {state value ...} for each option.
void style_map(Interp& interp, const std::string& style,
               const std::vector<std::pair<std::string, StateMap>>& maps);
/// ttk::style layout `style` (replaces the style's layout).
void style_layout(Interp& interp, const std::string& style, const Layout& layout);
/// The value of `option` of `style` in `state` ("" for the normal state).
std::string style_lookup(Interp& interp, const std::string& style, const std::string& option,
                         const std::string& state = "");
/// The font the themed widget at `path` draws its text in: its own `-font`, else its style's
/// (`class_style` when it names none), else `fallback`.
Value themed_widget_font(Interp& interp, const std::string& path, const std::string& class_style,
                         const std::string& fallback);
/// The layout as Tcl returns it (a list of element names and options).
Result style_layout_of(Interp& interp, const std::string& style);

/// ttk::style element create `name` image: `image` by default and the images of
/// `states` (first match wins), with options such as {{"-border", 9}, {"-sticky", "nsew"}}.
/// The images must live as long as the element is used.
void element_create_image(Interp& interp, const std::string& name, const PhotoImage& image,
                          const std::vector<std::pair<std::string, const PhotoImage*>>& states,
                          const Options& options = {});
std::vector<std::string> element_names(Interp& interp);

/// option add `pattern` `value` (the option database); font values are mapped.
void option_add(Interp& interp, const std::string& pattern, const Value& value,
                const std::string& priority = "");
/// option get `path` `name` `class_name`.
std::string option_get(Interp& interp, const std::string& path, const std::string& name,
                       const std::string& class_name);

/// The Tcl list form of a layout.
Value layout_value(const Layout& layout);

}  // namespace velmar::tk
