// The output registry of an input folder, as a run reads it and adds to it: whatever the
// file holds, reading gives a state and keys, every entry of a readable file among them; a
// stored key reads back as itself; adding an output keeps every readable entry, or first
// moves an unreadable file aside unchanged.

#include "records/output_registry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/values.h"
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

/// The non-blank texts of "generated_files" when `bytes` parse as a registry record.
std::vector<std::string> entry_texts(const std::string& bytes) {
  std::vector<std::string> texts;
  try {
    const Json parsed = parse_json(bytes, /*allow_bom=*/true);
    const Json* files = parsed.is_object() ? find_member(parsed, "generated_files") : nullptr;
    if (files == nullptr || !files->is_array()) return texts;
    for (const Json& element : *files) {
      if (element.is_string() && !strip(element.get_ref<const std::string&>()).empty()) {
        texts.push_back(element.get<std::string>());
      }
    }
  } catch (const Error&) {
  }
  return texts;
}

/// Whether `text` holds an upper-case ASCII letter. Keys are lower-cased, so the key of
/// "/x/Cwd/a" names "/x/cwd/a", which may be another existing path (a link, say) and then
/// reads back as that path's key: only entries without upper case must read back as
/// themselves.
bool has_upper_case(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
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
  if (before.state == OutputRegistryRead::State::intact) {
    for (const std::string& text : entry_texts(bytes)) {
      const std::string key = _normalized_path_key(path_from_text(text));
      expect(before.keys.contains(key), "an entry of a readable registry was not read");
      if (!has_upper_case(text)) {
        expect(_normalized_path_key(path_from_text(key)) == key,
               "a stored key reads back different");
      }
    }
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
      // (A key that reads back as another, see has_upper_case, is kept as that other one.)
      const bool reads_back = _normalized_path_key(path_from_text(key)) == key;
      expect(!reads_back || after.keys.contains(key), "an entry was lost by adding another");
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
