/*
 * Turns one light-or-dark flag into the colours and fonts of the parameter panel's ttk styles.
 * Colours that several styles share are picked once, then written into the interpreter style by
 * style. Both themes set the same options, so a later call with the other flag replaces every
 * colour that differs.
 */
#include "visual_workspace/params_styles.h"

#include "tk/style.h"

namespace velmar {

namespace {

// As a list, the family name with its spaces stays one element; a positive size is in points.
tk::Value yahei(int size) { return tk::Value::list({"Microsoft YaHei UI", size}); }

}  // namespace

std::string params_background(bool light) { return light ? "#f5f7f9" : "#24292f"; }

void configure_params_styles(tk::Interp& interp, bool light) {
  const std::string bg = params_background(light);
  const std::string field = light ? "#ffffff" : "#181c20";
  const std::string text = light ? "#20252b" : "#f4f6f8";
  const std::string arrow = light ? "#59636d" : "#c8d0d8";
  // ttk reads two values as 5 left and right, 3 above and below.
  const tk::Value padding = tk::Value::list({5, 3});
  tk::style_configure(interp, "PS.Params.TFrame", {{"-background", bg}});
  tk::style_configure(
      interp, "PS.Params.TLabel",
      {{"-background", bg}, {"-foreground", light ? "#20252b" : "#edf2f7"}, {"-font", yahei(10)}});
  tk::style_configure(interp, "PS.ParamsTitle.TLabel",
                      {{"-background", bg},
                       {"-foreground", light ? "#20252b" : "#ffffff"},
                       {"-font", tk::Value::list({"Microsoft YaHei UI", 13, "bold"})}});
  tk::style_configure(interp, "PS.Params.TCombobox",
                      {{"-fieldbackground", field},
                       {"-background", field},
                       {"-foreground", text},
                       {"-arrowcolor", arrow},
                       {"-arrowsize", 13},
                       {"-font", yahei(11)},
                       {"-padding", padding}});
  // The insert colour is the text cursor's: white keeps it visible on the dark field.
  tk::style_configure(interp, "PS.Params.TSpinbox",
                      {{"-fieldbackground", field},
                       {"-background", field},
                       {"-foreground", text},
                       {"-insertcolor", light ? "#20252b" : "#ffffff"},
                       {"-insertwidth", 2},
                       {"-arrowcolor", arrow},
                       {"-arrowsize", 13},
                       {"-font", yahei(11)},
                       {"-padding", padding}});
}

}  // namespace velmar
