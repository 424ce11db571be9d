/*
 * Runs `AppBatchHost` against the fixture's recording application and checks both directions:
 * calls arrive with their arguments, and references come back to the application's own objects.
 * The save tests compare the record in memory with the settings file, because the two ways of
 * saving treat memory differently. A member save changes the application's record and then writes
 * it, while a whole save writes the record it is given and leaves memory alone.
 */
#include "page_hosts/batch_mode_host.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "page_hosts/test_support.h"

namespace velmar {
namespace {

using batch::BatchButton;
using batch::ButtonState;
using BatchModeHostTest = page_hosts_testing::HostsTest;

TEST_F(BatchModeHostTest, TheModesCallsReachTheApplication) {
  AppBatchHost host(app);
  // The link is asked for once, with the host its posted calls are run on.
  EXPECT_EQ(app.link_hosts, std::vector<batch::BatchModeHost*>{&host});
  EXPECT_EQ(host.worker_link(), app.link);

  app.collected = Json{{"provider", "中转站"}, {"generation_mode", "半价省钱模式"}};
  EXPECT_EQ(host.collect_settings(), app.collected);
  EXPECT_EQ(app.collects, 1);
  app.generation_mode = "半价省钱模式";
  EXPECT_EQ(host.generation_mode(), "半价省钱模式");
  // Addresses are compared because the mode must work on the application's slot, job memory and
  // record, not on copies that would drift apart.
  EXPECT_EQ(&host.worker(), &app.slot);
  EXPECT_EQ(&host.job_memory(), &app.jobs);
  EXPECT_EQ(&host.app_settings(), &app.settings);

  host.clear_stop_flag();
  EXPECT_EQ(app.stop_flag_clears, 1);
  host.set_button_state(BatchButton::query, ButtonState::disabled);
  host.set_button_state(BatchButton::start, ButtonState::normal);
  // Two different buttons with opposite states show that neither argument is fixed or swapped, and
  // that the calls arrive in order.
  EXPECT_EQ(app.button_states, (std::vector<std::pair<BatchButton, ButtonState>>{
                                   {BatchButton::query, ButtonState::disabled},
                                   {BatchButton::start, ButtonState::normal}}));
  host.set_progress_maximum(12);
  host.set_progress_value(3);
  EXPECT_EQ(app.progress_maximums, std::vector<double>{12});
  EXPECT_EQ(app.progress_values, std::vector<double>{3});
  // Nothing of it is posted: the mode's calls already run on the event loop.
  EXPECT_EQ(app.queue.size(), 0u);
}

TEST_F(BatchModeHostTest, AMemberSaveSetsEachMemberInItsPlaceAndWritesTheApplicationsRecord) {
  AppBatchHost host(app);
  app.settings =
      Json{{"output_dir", "甲"}, {"last_batch_job_file", "old.json"}, {"quality", "high"}};
  // One member exists already and one is new, so the call has to replace "old.json" where it
  // stands and add the output folder at the end.
  host.save_settings_members(
      Json{{"last_batch_job_file", "new.json"}, {"last_batch_output_dir", "乙"}});
  const Json expected = Json{{"output_dir", "甲"},
                             {"last_batch_job_file", "new.json"},
                             {"quality", "high"},
                             {"last_batch_output_dir", "乙"}};
  // Comparing the dumped text checks the order of the members as well as their values.
  EXPECT_EQ(app.settings.dump(), expected.dump());
  EXPECT_EQ(settings_on_disk().dump(), expected.dump());
}

TEST_F(BatchModeHostTest, AWholeSaveWritesTheGivenRecordAndLeavesTheApplicationsAlone) {
  AppBatchHost host(app);
  app.settings = Json{{"output_dir", "甲"}};
  // The given record differs from the one in memory, so a save that wrote the application's record
  // instead would show up on disk as "甲".
  host.save_settings(Json{{"output_dir", "乙"}, {"api_key", "sk-secret"}});
  EXPECT_EQ(app.settings, (Json{{"output_dir", "甲"}}));
  // The settings file never holds a service key.
  EXPECT_EQ(settings_on_disk(), (Json{{"output_dir", "乙"}, {"api_key", ""}}));
}

// The member save updates memory before it writes, so the error reaches the caller with "new.json"
// already in the record. The whole save that fails next adds nothing to it.
TEST_F(BatchModeHostTest, AFailedSaveIsRaisedAndTheRecordKeepsTheMembers) {
  AppBatchHost host(app);
  app.settings = Json{{"output_dir", "甲"}};
  lose_program_folder();
  EXPECT_THROW(host.save_settings_members(Json{{"last_batch_job_file", "new.json"}}), Error);
  EXPECT_EQ(app.settings, (Json{{"output_dir", "甲"}, {"last_batch_job_file", "new.json"}}));
  EXPECT_THROW(host.save_settings(Json{{"output_dir", "乙"}}), Error);
  // Neither failed save may leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

}  // namespace
}  // namespace velmar
