// Test program of the program folder: writes program_dir() into the file named by its
// argument, deletes its own executable, puts another file in its place and writes
// program_dir() again. Ends with 0 when both look-ups answered, 1 otherwise.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "base/errors.h"
#include "platform/program_dir.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ofstream out(argv[1], std::ios::binary);
  try {
    out << velmar::platform::program_dir().string() << '\n';
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    std::filesystem::remove(exe);
    std::ofstream(exe, std::ios::binary) << "a newer release";
    out << velmar::platform::program_dir().string() << '\n';
  } catch (const std::exception& error) {
    out << "error: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
