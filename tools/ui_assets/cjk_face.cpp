/*
 * Asks fontconfig for the best match to a family, then rejects the result unless the matched font
 * itself carries that family name. The accepted font's character set is then checked against each
 * text, and the first problem found ends the check and becomes the message.
 */
#include "cjk_face.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace velmar::ui_assets {
namespace {

// Lets the early returns release patterns through fontconfig's own destroy call.
struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

/// Whether one of the family names of `font` is `family`.
bool has_family(FcPattern* font, const std::string& family) {
  FcChar8* name = nullptr;
  // A font can list several family names, for instance one per language, so each index is tried
  // until fontconfig reports no further value.
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (family == reinterpret_cast<const char*>(name)) return true;
  }
  return false;
}

/// The first character of `text` that `font` lacks, as UTF-8; "" when it holds all of them.
std::string first_missing_character(FcPattern* font, const std::string& text) {
  // Borrowed from `font`: it must not be destroyed here and is valid only while the pattern lives.
  FcCharSet* characters = nullptr;
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) != FcResultMatch) return text;
  const auto* bytes = reinterpret_cast<const FcChar8*>(text.data());
  int left = static_cast<int>(text.size());
  while (left > 0) {
    FcChar32 code = 0;
    const int length = FcUtf8ToUcs4(bytes, &code, left);
    // Malformed UTF-8 gives no usable length, so the whole text is reported; going on with 0 would
    // loop forever.
    if (length <= 0) return text;
    // For "图案" plus U+F0000, `left` goes 10, 7, 4, and the last four bytes are returned.
    if (!FcCharSetHasChar(characters, code)) {
      return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    }
    bytes += length;
    left -= length;
  }
  return {};
}

}  // namespace

std::string missing_face_problem(std::string_view family, const std::vector<std::string>& texts) {
  const std::string wanted(family);
  const std::string install =
      " (Debian package fonts-noto-cjk; scripts/install-deps.sh installs it)";
  if (!FcInit()) return "fontconfig cannot be initialised";
  Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(wanted.c_str())));
  if (!pattern) return "fontconfig cannot read the face name \"" + wanted + "\"";
  // Both substitutions have to precede FcFontMatch, which expects a completed pattern.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern font(FcFontMatch(nullptr, pattern.get(), &result));
  // FcFontMatch returns the nearest font even when the family is absent, so a non-null result
  // proves nothing by itself.
  if (!font || !has_family(font.get(), wanted)) {
    return "the CJK face \"" + wanted + "\" is not installed" + install;
  }
  for (const std::string& text : texts) {
    const std::string missing = first_missing_character(font.get(), text);
    if (!missing.empty()) {
      return "the CJK face \"" + wanted + "\" lacks the character \"" + missing + "\" of \"" +
             text + "\"" + install;
    }
  }
  return {};
}

}  // namespace velmar::ui_assets
