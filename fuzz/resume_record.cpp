// Resume records as a run reads them back: `load_generation_resume_file` gives a record
// with a "completed" record whatever the file holds; the task snapshot in it (any value)
// gives tasks whose resume keys and snapshot are always computable and written, so that
// reading a hostile record never ends a run.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/path_text.h"
#include "base/values.h"
#include "fuzz_support.h"
#include "records/resume_identity.h"

namespace velmar::fuzz {
namespace {

namespace fs = std::filesystem;

bool is_lower_hex_digest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

/// The keys and the snapshot of the tasks stored in `snapshot`.
void check_tasks(const Json& snapshot, const fs::path& input_dir, const Json& settings) {
  const std::vector<GenerationTask> tasks = deserialize_generation_tasks(snapshot);
  for (const GenerationTask& task : tasks) {
    expect(generation_task_from_json(generation_task_json(task)) == task,
           "a stored task that does not read back as itself");
    try {
      expect(is_lower_hex_digest(generation_resume_key(task, input_dir, settings)),
             "a resume key that is no digest");
    } catch (const std::exception& e) {
      broken_promise(std::string("a stored task has no resume key: ") + e.what());
    }
  }
  try {
    const Json written = serialize_generation_tasks(tasks);
    expect(written.size() == tasks.size(), "the snapshot lost tasks");
    (void)json_file_text(written);
  } catch (const std::exception& e) {
    broken_promise(std::string("the stored tasks cannot be written again: ") + e.what());
  }
}

}  // namespace
}  // namespace velmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmar;
  using namespace velmar::fuzz;
  const fs::path folder = scratch_dir() / "output";
  reset_folder(folder);
  const fs::path file = folder / path_from_text(LEGACY_RESUME_FILE_NAME);
  write_file_bytes(file, std::string(input_text(data, size)));

  const Json record = load_generation_resume_file(file);
  expect(record.is_object() && record.contains("completed") && record["completed"].is_object(),
         "a resume record without a completed record");
  try {
    (void)json_file_text(record);
  } catch (const std::exception& e) {
    broken_promise(std::string("a loaded resume record cannot be written again: ") + e.what());
  }
  const Json settings = get_value(record, "settings", Json::object());
  // The snapshot sits under "tasks" in a batch record; any other member may be one too.
  for (const auto& member : record.items()) check_tasks(member.value(), folder, settings);
  check_tasks(record, folder, settings);
  return 0;
}
