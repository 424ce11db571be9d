#pragma once

// How a benchmark runs one measurement in a child process of its own (itself with --child, or
// a peer program): the command through the shell, its figures read back from the one JSON
// object it prints.

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "base/json.h"

namespace velmar::bench {

/// Runs `command` and parses the JSON object it prints (from its first '{'); nullopt when it
/// could not start, ended with a status other than 0 or printed no such object.
inline std::optional<Json> run_command(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  if (pclose(pipe) != 0) return std::nullopt;
  try {
    return Json::parse(output.substr(output.find('{')));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

/// `text` in single quotes, for a path in a command (the benchmarks' paths hold none).
inline std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace velmar::bench
