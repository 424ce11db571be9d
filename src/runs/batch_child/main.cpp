// The child process of the runs' kill tests: one image-to-image batch, parked at a seam.

#include "runs/batch_child.h"

int main(int argc, char** argv) {
  const auto args = velmar::runs::test::batch_child_args(argc, argv);
  return args ? velmar::runs::test::run_batch_child(*args) : 2;
}
