#pragma once

// What a crash leaves of a batch's own writes: the temporary files of an image or record
// write that the process ended before renaming. A continuation removes them before its first
// task: only names of the writers' forms (records/interrupted_writes.h), only those older
// than the run's start, and only where the name they were written for is this batch's own:
// in the records folder the batch record and the index; in the task output folders an output
// name of the batch (a task's output name or PNG twin, also with the "_<n>" of a name that
// was taken, or a name the record holds). In "无文件夹" those folders are the user's own photo
// folders, so nothing else there is ever touched. A temporary's name holds its target's own
// bytes; one that an earlier version named by the target's text (a GBK name's escapes
// written out as they are) is found too.
//
// Run thread, before any task thread exists.

#include <cstddef>
#include <filesystem>

#include "runs/output_paths.h"
#include "runs/resume_records.h"

namespace velmar::runs {

/// Removes the leftover temporary files of `batch` (opened or created, tasks selected) that
/// were last changed before `run_start`, with `naming` giving the task output folders. Links,
/// folders and files of other users are left; failures are ignored. Returns how many files
/// were removed.
std::size_t remove_leftover_temporaries(const ResumeBatch& batch, const OutputNaming& naming,
                                        std::filesystem::file_time_type run_start);

}  // namespace velmar::runs
