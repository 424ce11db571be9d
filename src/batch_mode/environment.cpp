#include "batch_mode/environment.h"

#include "image_client/errors.h"

namespace velmar::batch {

void WorkerLog::operator()(std::string_view line) const { link_.log(scrub(line)); }

std::string WorkerLog::scrub(std::string_view text) const { return scrub_secret(text, key_); }

}  // namespace velmar::batch
