/*
 * Swaps the toolkit's Tcl procedure that places an opened combo box list for one that also
 * measures the values. The width starts as the box's and grows only when the longest value plus
 * borders, padding and a showing scroll bar needs more. It is then capped at the screen width, and
 * the left edge moves only if the right one would stick out: on a screen 1000 wide, a list needing
 * 300 at x 900 opens at 700.
 */
#include "tk/combobox_lists.h"

namespace velmar::tk {

namespace {

// The toolkit's own placement of an opened list (ttk/combobox.tcl, Tk 8.6), which the post
// calls each time, with the widening added.
constexpr const char* kWidenScript = R"tcl(
proc ::ttk::combobox::PlacePopdown {cb popdown} {
  # The toolkit's placement: under the box (over it when the screen ends below), as wide as
  # the box, moved by the style's post offset.
  set x [winfo rootx $cb]
  set y [winfo rooty $cb]
  set w [winfo width $cb]
  set h [winfo height $cb]
  set style [$cb cget -style]
  if {$style eq {}} {set style TCombobox}
  set postoffset [ttk::style lookup $style -postoffset {} {0 0 0 0}]
  foreach var {x y w h} delta $postoffset {incr $var $delta}
  set H [winfo reqheight $popdown]
  if {$y + $h + $H > [winfo screenheight $popdown]} {
    set Y [expr {$y - $H}]
  } else {
    set Y [expr {$y + $h}]
  }
  # Wide enough for the longest value in the list's font, beside the list's borders and its
  # scroll bar when that shows; kept on the screen.
  set list $popdown.f.l
  if {[winfo exists $list]} {
    set need 0
    set font [$list cget -font]
    foreach value [$cb cget -values] {
      set width [font measure $font $value]
      if {$width > $need} {set need $width}
    }
    set inset [expr {[$list cget -borderwidth] + [$list cget -highlightthickness]
                     + [$list cget -selectborderwidth]}]
    incr need [expr {2 * $inset + 6}]
    if {[winfo manager $popdown.f.sb] ne ""} {incr need [winfo reqwidth $popdown.f.sb]}
    if {$need > $w} {
      set screen [winfo screenwidth $popdown]
      set w [expr {min($need, $screen)}]
      if {$x + $w > $screen} {set x [expr {$screen - $w}]}
      if {$x < 0} {set x 0}
    }
  }
  wm geometry $popdown ${w}x${H}+${x}+${Y}
}
)tcl";

}  // namespace

// Tcl's proc replaces a procedure of the same name but creates no namespace, so ::ttk::combobox
// must already exist in `interp`.
void widen_combobox_lists(Interp& interp) { interp.call({"eval", kWidenScript}); }

}  // namespace velmar::tk
