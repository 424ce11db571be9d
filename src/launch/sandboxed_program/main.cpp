// The program as the end-to-end tests and the start-up benchmark start it: the same start-up,
// except that the single-instance lock lies under the temporary root that
// VELMAR_SANDBOX_TEMP_ROOT names (sandboxed_steps.h). Built for tests only; the shipped program
// reads no such variable.
#include "launch/sandboxed_program/sandboxed_steps.h"

int main() { velmar::run_program(velmar::sandboxed_launch_steps()); }
