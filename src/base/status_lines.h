#pragma once

// The lines a status text is shown in when it is wider than its place: broken between
// characters as Chinese text is, never inside a count ("17 个任务" keeps the number, its
// space and the measure word after it together) nor inside a run of Latin letters, digits
// and signs (a file name) unless that run alone is wider than the place: then it begins on
// the line it comes to and goes on from line to line.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

/// How wide a piece of text is drawn, in pixels.
using TextMeasure = std::function<int(std::string_view text)>;

/// `text` broken into lines that `measure` finds at most `width` px wide, each as long as
/// it can be; the space at a break is dropped. A piece that cannot be broken and is wider
/// than `width` on its own is broken between its characters, beginning on the line it
/// comes to. Empty text gives one empty line; a `width` of 0 or less gives the text on one
/// line.
std::vector<std::string> status_lines(std::string_view text, int width, const TextMeasure& measure);

}  // namespace velmar
