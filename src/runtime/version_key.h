#pragma once

// Version keys of program releases: "2026v03.10" compares with "2026v3.10" as equal and
// before "2026v03.10.1", by the whole numbers of its digit runs. Entry bundle versions are
// plain whole numbers and do not use keys. Pure functions; callable from any thread.

#include <string>
#include <vector>

#include "base/json.h"

namespace velmar {

/// A version key: the whole numbers of a version text's digit runs, left to right, each
/// written in decimal without leading zeros ("0" for zero), so that runs of any length
/// compare exactly. "2026v03.10" gives {"2026", "3", "10"}.
using VersionKey = std::vector<std::string>;

/// The version key of `value`: none, false, zero and the empty text give the empty key; any
/// other value its text form's runs of Unicode decimal digits. Never raises.
VersionKey _version_key(const Json& value);

/// Whether key `a` orders before key `b`: the first position where they differ decides; a
/// key that is the beginning of the other is the lesser; the empty key is the least.
bool version_key_less(const VersionKey& a, const VersionKey& b);

}  // namespace velmar
