// The start-up benchmark's peer: the least a Tk program does to show a window, one toplevel
// with one label, mapped on the display that DISPLAY names, titled "velmar bare tk" so that
// the benchmark can find it. It ends when the window is closed.
#include <tcl.h>
#include <tk.h>

#include <cstdio>

int main(int, char** argv) {
  Tcl_FindExecutable(argv[0]);
  Tcl_Interp* interp = Tcl_CreateInterp();
  if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK ||
      Tcl_Eval(interp, "wm title . {velmar bare tk}; pack [label .label -text VelmarAI]") !=
          TCL_OK) {
    std::fprintf(stderr, "bare_tk: %s\n", Tcl_GetStringResult(interp));
    return 1;
  }
  Tk_MainLoop();
  Tcl_DeleteInterp(interp);
  return 0;
}
