// Test program of the entry bundle installation: installs the bundles "pkg/a.zip" and
// "pkg/b.zip" of the client service at its first argument by turns, for ever, each under a
// higher item version than the last, so that the test that starts it can kill it at any point
// of an installation. Arguments: base URL, SHA-256 of a.zip, SHA-256 of b.zip, and a file that
// gets one byte per finished installation. The entry cache and the temporary folder come from
// the environment (LOCALAPPDATA, TMPDIR). Ends with 1 when an installation fails.
#include <fstream>
#include <iostream>
#include <string>

#include "base/json.h"
#include "runtime/entry_bundle.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string base = argv[1];
  const std::string digests[2] = {argv[2], argv[3]};
  try {
    for (long long round = 0;; ++round) {
      const int which = static_cast<int>(round % 2);
      const velmar::Json item = {{"version", 1000 + round},
                                 {"url", which == 0 ? "pkg/a.zip" : "pkg/b.zip"},
                                 {"sha256", digests[which]}};
      if (!velmar::_install_entry_bundle(item, base)) return 1;
      std::ofstream(argv[4], std::ios::app) << '.';
    }
  } catch (const std::exception& error) {
    std::cerr << "entry_install_probe: " << error.what() << "\n";
    return 1;
  }
}
