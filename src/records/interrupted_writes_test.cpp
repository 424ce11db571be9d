/*
 * Puts a table of file names through both part_file_target and tmp_file_target, so that a name of
 * one writer's form is also shown to give none for the other.
 */
#include "records/interrupted_writes.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(InterruptedWrites, TheTargetIsReadOnlyFromANameOfTheWritersForm) {
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string> part;
    std::optional<std::string> tmp;
  };
  // The parts are taken off from the right. "a.json.345.0123456789az.tmp" loses its suffix, the
  // random part and 345, and then "json" is no second number, so there is no target.
  // ".4711.a1b2c3d4e5f6.part" passes each step but leaves an empty name, which is refused too.
  const Case cases[] = {
      {"an image write", "cup_1.jpg.4711.a1b2c3d4e5f6.part", "cup_1.jpg", std::nullopt},
      {"a record write", "任务_20260101_000000_000000.json.12.345.0123456789az.tmp", std::nullopt,
       "任务_20260101_000000_000000.json"},
      {"a record write needs two numbers", "a.json.345.0123456789az.tmp", std::nullopt,
       std::nullopt},
      {"a random part of another length", "cup_1.jpg.4711.a1b2c3.part", std::nullopt, std::nullopt},
      {"upper-case letters in the random part", "cup_1.jpg.4711.A1B2C3D4E5F6.part", std::nullopt,
       std::nullopt},
      {"no thread", "cup_1.jpg.a1b2c3d4e5f6.part", std::nullopt, std::nullopt},
      {"a thread that is no number", "cup_1.jpg.47x1.a1b2c3d4e5f6.part", std::nullopt,
       std::nullopt},
      {"no name before", ".4711.a1b2c3d4e5f6.part", std::nullopt, std::nullopt},
      {"the user's own file", "holiday.part", std::nullopt, std::nullopt},
      {"another suffix", "cup_1.jpg.4711.a1b2c3d4e5f6.parts", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(part_file_target(c.file), c.part) << c.name;
    EXPECT_EQ(tmp_file_target(c.file), c.tmp) << c.name;
  }
}

}  // namespace
}  // namespace velmar
