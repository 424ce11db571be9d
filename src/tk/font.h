#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tk/interp.h"
#include "tk/value.h"

namespace velmar::tk {

/// The fonts the program asks for by their Windows names are drawn with an installed
/// font that has the Chinese glyphs. The map goes from asked-for family to drawn family;
/// by default the table of platform::ui_font_substitutes. Every font spec that passes
/// through this binding is mapped.
const std::map<std::string, std::string>& font_family_map();
void set_font_family_map(std::map<std::string, std::string> map);

/// The family to draw for `family` (itself when not mapped).
std::string map_font_family(std::string_view family);

/// Maps the family of a font spec: a list {family size style...}, its text form
/// ("{Microsoft YaHei UI} 10 bold"), an option form ("-family X -size 10") or a bare
/// family. Named fonts and unknown families pass unchanged.
Value map_font_spec(const Value& spec);

/// Maps the values of "-font" (font spec) and "-family" (family) options.
Options map_font_options(Options options);

/// font create `name` with options such as {{"-family", ...}, {"-size", 10}}.
void font_create(Interp& interp, const std::string& name, const Options& options);
void font_configure(Interp& interp, const std::string& name, const Options& options);
void font_delete(Interp& interp, const std::string& name);
/// Whether `name` is a named font.
bool font_exists(Interp& interp, const std::string& name);
/// Width in pixels of `text` drawn in `font`.
int font_measure(Interp& interp, const Value& font, const std::string& text);
/// `text` in the lines it takes in `font` on a place `width` px wide, as `status_lines`
/// breaks it (never inside a count; each line as full as it can be).
std::vector<std::string> font_lines(Interp& interp, const Value& font, std::string_view text,
                                    int width);

/// Vertical metrics of a font in pixels.
struct FontMetrics {
  int ascent = 0;
  int descent = 0;
  int linespace = 0;
  bool fixed = false;
};
FontMetrics font_metrics(Interp& interp, const Value& font);

/// Lays text out as on the 96-dpi screen the program's pixel boxes were measured on:
/// `tk scaling` becomes 96/72 pixels per point, and the toolkit's own named fonts (the
/// default UI, text, heading, menu, caption, icon and tooltip fonts, used by dialogs and by
/// widgets without a font of their own) are drawn in the installed CJK UI face. Every
/// interpreter does this when it starts.
void apply_ui_fonts(Interp& interp);

/// The family that is actually used to draw `font`.
std::string font_actual_family(Interp& interp, const Value& font);
std::vector<std::string> font_families(Interp& interp);

}  // namespace velmar::tk
