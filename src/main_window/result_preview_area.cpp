/*
 * Builds the scrollable area for result previews: a frame placed in a canvas as a window item,
 * with a scroll bar beside it. The inner frame is made before the window item because the item
 * refers to it by path, so the member order matters.
 */
#include "main_window/result_preview_area.h"

#include <string>

#include "main_window/main_window_widgets.h"
#include "records/builtin_services.h"

namespace velmar {

ResultPreviewArea::ResultPreviewArea(tk::Widget& results)
    : results_frame_(results, {{"-text", "生成结果 · 点击查看大图"}}),
      main_preview_canvas_(
          results_frame_,
          {{"-height", 185}, {"-highlightthickness", 0}, {"-background", std::string(UI_FIELD)}}),
      main_preview_scroll_(results_frame_, {{"-orient", "vertical"}}),
      main_preview_frame_(main_preview_canvas_),
      main_preview_window_(main_preview_canvas_.create(
          "window", {0, 0}, {{"-window", main_preview_frame_.path()}, {"-anchor", "nw"}})) {
  results_frame_.grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", 12}, {"-pady", pad_pair(2, 4)}});
  // The canvas cell takes the spare space; the scroll bar keeps its width.
  results_frame_.grid_columnconfigure(0, {{"-weight", 1}});
  results_frame_.grid_rowconfigure(0, {{"-weight", 1}});
  main_preview_canvas_.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  // Scrolling is linked both ways: the bar moves the view here, and the canvas reports its
  // position to the bar below.
  main_preview_scroll_.configure({{"-command", main_preview_canvas_.path() + " yview"}});
  main_preview_scroll_.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  main_preview_canvas_.configure({{"-yscrollcommand", main_preview_scroll_.path() + " set"}});
  // The scroll, resize and wheel handlers of the preview cards are bound here once the
  // previews are built.
}

}  // namespace velmar
