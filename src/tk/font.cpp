/*
 * Rewrites the family in font specs through one process-wide map before they reach Tk's `font`
 * commands. A spec enters through map_font_spec, which brings list and text forms down to a word
 * list for map_words, and each family is then looked up by map_font_family. Functions that take a
 * spec or options map them themselves, so callers may pass names that are not installed. The map
 * and the mapping need no interpreter; creating, measuring and querying fonts do.
 */
#include "tk/font.h"

#include "base/status_lines.h"
#include "platform/ui_fonts.h"

namespace velmar::tk {

namespace {

// Filled at first use and then shared by every reader and by set_font_family_map, so a replaced
// map affects only specs mapped afterwards.
std::map<std::string, std::string>& family_map() {
  static std::map<std::string, std::string> map = platform::ui_font_substitutes();
  return map;
}

// With no interpreter given, a malformed list such as an unclosed brace only sets `ok` to false
// and leaves no error text behind. The item array and its strings are one Tcl allocation, so the
// strings are copied out before Tcl_Free.
std::vector<std::string> split_tcl_list(const std::string& text, bool& ok) {
  int count = 0;
  const char** items = nullptr;
  std::vector<std::string> out;
  ensure_tcl_started();
  ok = Tcl_SplitList(nullptr, text.c_str(), &count, &items) == TCL_OK;
  if (!ok) return out;
  for (int i = 0; i < count; ++i) out.emplace_back(items[i]);
  Tcl_Free(reinterpret_cast<char*>(items));
  return out;
}

bool is_mapped(const std::string& family) { return family_map().count(family) > 0; }

Value map_words(std::vector<Value> words) {
  if (words.empty()) return Value(Value::List{});
  const Value& first = words.front();
  std::string head = first.to_text();
  if (!head.empty() && head[0] == '-') {
    // Options come in pairs, so only even positions are read as names; a last name without a value
    // is left alone.
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
      if (words[i].to_text() == "-family") words[i + 1] = map_font_family(words[i + 1].to_text());
    }
  } else {
    words[0] = map_font_family(head);
  }
  return Value(std::move(words));
}

}  // namespace

const std::map<std::string, std::string>& font_family_map() { return family_map(); }

void set_font_family_map(std::map<std::string, std::string> map) { family_map() = std::move(map); }

// Looks up once and does not follow chains: with A to B and B to C in the map, A gives B.
std::string map_font_family(std::string_view family) {
  auto found = family_map().find(std::string(family));
  return found == family_map().end() ? std::string(family) : found->second;
}

Value map_font_spec(const Value& spec) {
  if (spec.is_list()) return map_words(spec.as_list());
  if (!spec.is_string()) return spec;
  const std::string& text = spec.as_string();
  // The whole text is tried before splitting, because an unbraced "Microsoft YaHei UI" would split
  // into three words and be looked up as "Microsoft". The one-word list keeps the spaces of the
  // new family from being read as separators.
  if (is_mapped(text)) return Value(Value::List{map_font_family(text)});
  bool ok = false;
  std::vector<std::string> parts = split_tcl_list(text, ok);
  if (!ok || parts.empty()) return spec;
  bool option_form = parts[0].size() > 1 && parts[0][0] == '-';
  // Returning the original value keeps named fonts and unmapped families exactly as written,
  // instead of rebuilding them as a list.
  if (!option_form && !is_mapped(parts[0])) return spec;
  Value::List words(parts.begin(), parts.end());
  return map_words(std::move(words));
}

Options map_font_options(Options options) {
  for (auto& [name, value] : options) {
    if (name == "-font") {
      value = map_font_spec(value);
    } else if (name == "-family") {
      value = map_font_family(value.to_text());
    }
  }
  return options;
}

void font_create(Interp& interp, const std::string& name, const Options& options) {
  interp.call({"font", "create", name}, map_font_options(options));
}

void font_configure(Interp& interp, const std::string& name, const Options& options) {
  interp.call({"font", "configure", name}, map_font_options(options));
}

void font_delete(Interp& interp, const std::string& name) { interp.call({"font", "delete", name}); }

bool font_exists(Interp& interp, const std::string& name) {
  for (const std::string& known : interp.call({"font", "names"}).as_strings()) {
    if (known == name) return true;
  }
  return false;
}

int font_measure(Interp& interp, const Value& font, const std::string& text) {
  return static_cast<int>(interp.call({"font", "measure", map_font_spec(font), text}).as_int());
}

std::vector<std::string> font_lines(Interp& interp, const Value& font, std::string_view text,
                                    int width) {
  // Mapped once here, because the measuring callback may run many times for one text.
  const Value spec = map_font_spec(font);
  return status_lines(text, width, [&](std::string_view line) {
    return static_cast<int>(
        interp.call({"font", "measure", spec, std::string(line)}).as_int());
  });
}

FontMetrics font_metrics(Interp& interp, const Value& font) {
  Value spec = map_font_spec(font);
  FontMetrics out;
  out.ascent = static_cast<int>(interp.call({"font", "metrics", spec, "-ascent"}).as_int());
  out.descent = static_cast<int>(interp.call({"font", "metrics", spec, "-descent"}).as_int());
  out.linespace = static_cast<int>(interp.call({"font", "metrics", spec, "-linespace"}).as_int());
  out.fixed = interp.call({"font", "metrics", spec, "-fixed"}).as_bool();
  return out;
}

std::string font_actual_family(Interp& interp, const Value& font) {
  return interp.call({"font", "actual", map_font_spec(font), "-family"}).str();
}

void apply_ui_fonts(Interp& interp) {
  interp.call({"tk", "scaling", platform::kUiPixelsPerPoint});
  for (const char* name : {"TkDefaultFont", "TkTextFont", "TkHeadingFont", "TkMenuFont",
                           "TkCaptionFont", "TkSmallCaptionFont", "TkIconFont", "TkTooltipFont"}) {
    // Only the family is set, so each named font keeps its own size and weight.
    interp.call({"font", "configure", name, "-family", platform::kUiFontFamily});
  }
}

std::vector<std::string> font_families(Interp& interp) {
  return interp.call({"font", "families"}).as_strings();
}

}  // namespace velmar::tk
