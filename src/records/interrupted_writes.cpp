#include "records/interrupted_writes.h"

namespace velmar {

namespace {

/// The length of the random part of a temporary file name.
constexpr std::size_t RANDOM_LENGTH = 12;

/// `name` without its last "." part when that part is `accepted` and not empty, else none.
template <typename Accept>
std::optional<std::string_view> without_last_part(std::string_view name, Accept accepted) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view part = name.substr(dot + 1);
  if (part.empty() || !accepted(part)) return std::nullopt;
  return name.substr(0, dot);
}

bool is_random_part(std::string_view part) {
  if (part.size() != RANDOM_LENGTH) return false;
  for (char c : part) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

bool is_decimal(std::string_view part) {
  for (char c : part) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

/// The target of "<name>(.<decimal>){numbers}.<random><suffix>", or none.
std::optional<std::string> target_of(std::string_view file_name, std::string_view suffix,
                                     int numbers) {
  if (!file_name.ends_with(suffix)) return std::nullopt;
  std::optional<std::string_view> rest =
      without_last_part(file_name.substr(0, file_name.size() - suffix.size()), is_random_part);
  for (int i = 0; rest && i < numbers; ++i) rest = without_last_part(*rest, is_decimal);
  if (!rest || rest->empty()) return std::nullopt;
  return std::string(*rest);
}

}  // namespace

std::optional<std::string> part_file_target(std::string_view file_name) {
  return target_of(file_name, ".part", 1);
}

std::optional<std::string> tmp_file_target(std::string_view file_name) {
  return target_of(file_name, ".tmp", 2);
}

}  // namespace velmar
