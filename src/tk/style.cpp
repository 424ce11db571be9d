/*
 * Builds the Tcl commands that set and read ttk styles, themes, layouts, image elements and the
 * option database, and hands them to the interpreter. No state is kept here: whatever is set lives
 * in the interpreter, where a later lookup finds it. Fonts are mapped on the way in, by
 * style_configure, style_map and option_add, so a lookup gives back the mapped font and not the
 * one the caller named.
 */
#include "tk/style.h"

#include <algorithm>
#include <cctype>

#include "tk/font.h"

namespace velmar::tk {

namespace {

// Compares the last four characters without regard to case, so "*Listbox.font" and "*Font" both
// match. The length check comes first because size() - 4 would wrap around for a shorter pattern.
bool ends_with_font(const std::string& pattern) {
  if (pattern.size() < 4) return false;
  std::string tail = pattern.substr(pattern.size() - 4);
  // The unsigned char parameter matters: tolower is undefined for the negative values a plain char
  // can hold in UTF-8 text.
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == "font";
}

}  // namespace

void theme_use(Interp& interp, const std::string& theme) {
  interp.call({"ttk::style", "theme", "use", theme});
}

std::string theme_in_use(Interp& interp) {
  return interp.call({"ttk::style", "theme", "use"}).str();
}

std::vector<std::string> theme_names(Interp& interp) {
  return interp.call({"ttk::style", "theme", "names"}).as_strings();
}

void style_configure(Interp& interp, const std::string& style, const Options& options) {
  interp.call({"ttk::style", "configure", style}, map_font_options(options));
}

void style_map(Interp& interp, const std::string& style,
               const std::vector<std::pair<std::string, StateMap>>& maps) {
  std::vector<Value> words = {"ttk::style", "map", style};
  for (const auto& [option, pairs] : maps) {
    // Each option becomes two words, its name and one flat list: pressed and active colours give
    // -background {pressed #0f6fb8 active #454545}. The pairs keep their order, since ttk takes
    // the first that matches.
    Value::List flat;
    for (const auto& [state, value] : pairs) {
      flat.emplace_back(state);
      flat.push_back(option == "-font" ? map_font_spec(value) : value);
    }
    words.emplace_back(option);
    words.emplace_back(std::move(flat));
  }
  interp.call(words);
}

Value layout_value(const Layout& layout) {
  Value::List out;
  for (const LayoutElement& element : layout) {
    out.emplace_back(element.element);
    for (const auto& [name, value] : element.options) {
      out.emplace_back(name);
      out.push_back(value);
    }
    // Recurses so that children nest as one list word, as in Button.focus -sticky nswe -children
    // {Button.label -sticky nswe}. A leaf gets no -children word.
    if (!element.children.empty()) {
      out.emplace_back("-children");
      out.push_back(layout_value(element.children));
    }
  }
  return Value(std::move(out));
}

void style_layout(Interp& interp, const std::string& style, const Layout& layout) {
  interp.call({"ttk::style", "layout", style, layout_value(layout)});
}

Value themed_widget_font(Interp& interp, const std::string& path, const std::string& class_style,
                         const std::string& fallback) {
  std::string font = interp.call({path, "cget", "-font"}).str();
  // The style is asked only when the widget's own font is empty. The widget must have a -font
  // option, because the cget above fails for an unknown one before the fallback is reached.
  if (font.empty()) {
    std::string style = interp.call({path, "cget", "-style"}).str();
    if (style.empty()) style = class_style;
    font = style_lookup(interp, style, "-font");
  }
  return Value(font.empty() ? fallback : font);
}

Result style_layout_of(Interp& interp, const std::string& style) {
  return interp.call({"ttk::style", "layout", style});
}

std::string style_lookup(Interp& interp, const std::string& style, const std::string& option,
                         const std::string& state) {
  if (state.empty()) return interp.call({"ttk::style", "lookup", style, option}).str();
  // The state goes as a single word, so "pressed active" is read as a list of two states that hold
  // together.
  return interp.call({"ttk::style", "lookup", style, option, Value(state)}).str();
}

void element_create_image(Interp& interp, const std::string& name, const PhotoImage& image,
                          const std::vector<std::pair<std::string, const PhotoImage*>>& states,
                          const Options& options) {
  // The default image stands first without a state, then state and image name alternate. Every
  // pointer in states must be non-null.
  Value::List spec = {image.name()};
  for (const auto& [state, state_image] : states) {
    spec.emplace_back(state);
    spec.emplace_back(state_image->name());
  }
  interp.call({"ttk::style", "element", "create", name, "image", Value(std::move(spec))}, options);
}

std::vector<std::string> element_names(Interp& interp) {
  return interp.call({"ttk::style", "element", "names"}).as_strings();
}

void option_add(Interp& interp, const std::string& pattern, const Value& value,
                const std::string& priority) {
  Value stored = ends_with_font(pattern) ? map_font_spec(value) : value;
  // Without a priority the word is left out, and Tk applies its own default; an empty word would
  // be rejected as a bad priority.
  if (priority.empty()) {
    interp.call({"option", "add", pattern, stored});
  } else {
    interp.call({"option", "add", pattern, stored, priority});
  }
}

std::string option_get(Interp& interp, const std::string& path, const std::string& name,
                       const std::string& class_name) {
  return interp.call({"option", "get", path, name, class_name}).str();
}

}  // namespace velmar::tk
