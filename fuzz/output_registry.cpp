// The output registry of an input folder, as a run reads it and adds to it: whatever the
// file holds, reading gives a state and keys; a stored key reads back as itself; adding an
// output keeps every readable entry, or first moves an unreadable file aside unchanged.

#include "records/output_registry.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/path_text.h"
#include "fuzz_support.h"
#include "records/path_keys.h"

namespace velmar::fuzz {
namespace {

namespace fs = std::filesystem;

/// The one file beside the registry whose name starts as a damaged copy's, or empty.
fs::path damaged_copy(const fs::path& folder) {
  fs::path found;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = path_text(entry.path().filename());
    if (name.starts_with(std::string(GENERATED_OUTPUT_REGISTRY_NAME) + ".damaged_")) {
      expect(found.empty(), "more than one damaged copy");
      found = entry.path();
    }
  }
  return found;
}

}  // namespace
}  // namespace velmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmar;
  using namespace velmar::fuzz;
  const fs::path folder = scratch_dir() / "input";
  reset_folder(folder);
  const fs::path registry = folder / path_from_text(GENERATED_OUTPUT_REGISTRY_NAME);
  const std::string bytes(input_text(data, size));
  write_file_bytes(registry, bytes);

  const OutputRegistryRead before = read_generated_output_registry(folder);
  expect(before.state != OutputRegistryRead::State::missing, "a present registry reads as missing");
  for (const std::string& key : before.keys) {
    expect(_normalized_path_key(path_from_text(key)) == key, "a stored key reads back different");
  }

  const fs::path output = folder / "成品" / "杯子_1.png";
  try {
    record_generated_output(folder, output);
  } catch (const Error& e) {
    broken_promise(std::string("an output cannot be recorded: ") + e.what());
  }
  const OutputRegistryRead after = read_generated_output_registry(folder);
  expect(after.state == OutputRegistryRead::State::intact, "a written registry does not read");
  expect(after.keys.contains(_normalized_path_key(output)), "the recorded output is missing");
  if (before.state == OutputRegistryRead::State::intact) {
    for (const std::string& key : before.keys) {
      expect(after.keys.contains(key), "an entry was lost by adding another");
    }
    expect(after.keys.size() <= before.keys.size() + 1, "entries that were never recorded");
    expect(damaged_copy(folder).empty(), "a readable registry was moved aside");
  } else {
    expect(after.keys.size() == 1, "entries of an unreadable registry were taken");
    const fs::path aside = damaged_copy(folder);
    expect(!aside.empty() && read_file_bytes(aside) == bytes,
           "an unreadable registry was not kept aside unchanged");
  }
  return 0;
}
