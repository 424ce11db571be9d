// Entry point of the VelmarAI desktop program.
#include "launch/launch.h"

int main() { velmar::run_program(velmar::real_launch_steps()); }
