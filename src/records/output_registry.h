#pragma once

#include <filesystem>
#include <string_view>

#include "base/clock.h"
#include "records/path_keys.h"

namespace velmar {

/// File name of the output registry that lies directly in each input folder and lists
/// the path keys of the images generated from that folder, so that a run never takes
/// them as product photographs.
inline constexpr std::string_view GENERATED_OUTPUT_REGISTRY_NAME = "VelmarAI_已生成图片记录.json";

/// What reading a registry file found.
struct OutputRegistryRead {
  enum class State {
    missing,  ///< no registry file
    intact,   ///< read (elements that are not texts skipped)
    damaged,  ///< present but unreadable: not UTF-8, not JSON, wrong shape
  };
  State state = State::missing;
  PathKeySet keys;
};

/// Reads the registry of `input_dir` (a leading byte-order mark is accepted; blank and
/// non-text elements are skipped).
OutputRegistryRead read_generated_output_registry(const std::filesystem::path& input_dir);

/// The registry of `input_dir` as a set of path keys; every problem gives the empty set.
PathKeySet load_generated_output_registry(const std::filesystem::path& input_dir);

/// Adds the key of `output_path` to the registry of `input_dir` and rewrites the file
/// atomically ("version" 1, "updated_at" local time, "generated_files" sorted). A
/// registry that exists but cannot be read is first moved aside beside it under
/// "<name>.damaged_<stamp>" so its entries are not lost; when that fails, the failure
/// is raised and nothing is written. A write failure reaches the caller.
/// The registries of the last few folders written stay in memory, so a run's successive
/// records neither parse nor resolve every entry again; a file that another writer has
/// changed since (see records/registry_write_cache.h) is always read afresh.
/// Callers serialise writes to one registry (the run's resume lock). Returns whether the key
/// was added (false when the registry held it already).
bool record_generated_output(const std::filesystem::path& input_dir,
                             const std::filesystem::path& output_path, Clock& clock = real_clock());

/// Removes the key of `output_path` from the registry of `input_dir` and rewrites the file as
/// `record_generated_output` does: for an entry a caller added for a name it then did not
/// write (the name was taken by another file meanwhile), so that the other file is not left
/// out as an output. Nothing is written when the registry does not hold the key, or is
/// missing or cannot be read. A write failure reaches the caller.
void remove_generated_output(const std::filesystem::path& input_dir,
                             const std::filesystem::path& output_path, Clock& clock = real_clock());

}  // namespace velmar
