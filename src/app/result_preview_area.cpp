/*
 * Makes the result cards scrollable: a Tk frame cannot scroll by itself, so it is embedded in a
 * canvas that can.
 */
#include "app/result_preview_area.h"

#include <string>

#include "app/main_window_widgets.h"
#include "records/builtin_services.h"

namespace velmar {

// Members are initialised in declaration order, and each step needs the earlier ones: the canvas
// its group, the inner frame its canvas, the window item the frame's path.
ResultPreviewArea::ResultPreviewArea(tk::Widget& results)
    : results_frame(results, {{"-text", "生成结果 · 点击查看大图"}}),
      main_preview_canvas(
          results_frame,
          {{"-height", 185}, {"-highlightthickness", 0}, {"-background", std::string(UI_FIELD)}}),
      main_preview_scroll(results_frame, {{"-orient", "vertical"}}),
      main_preview_frame(main_preview_canvas),
      main_preview_window(main_preview_canvas.create(
          "window", {0, 0}, {{"-window", main_preview_frame.path()}, {"-anchor", "nw"}})) {
  results_frame.grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", 12}, {"-pady", pad_pair(2, 4)}});
  results_frame.grid_columnconfigure(0, {{"-weight", 1}});
  results_frame.grid_rowconfigure(0, {{"-weight", 1}});
  main_preview_canvas.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  // The link runs both ways: dragging the bar moves the canvas through yview, and the canvas
  // reports its visible part back through set.
  main_preview_scroll.configure({{"-command", main_preview_canvas.path() + " yview"}});
  main_preview_scroll.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  main_preview_canvas.configure({{"-yscrollcommand", main_preview_scroll.path() + " set"}});
  // The scroll, resize and wheel handlers of the preview cards are bound here once the
  // previews are built.
}

}  // namespace velmar
