/*
 * Checks the run slot without real runs: the tests drive RunControl directly and read back its
 * flags, events and end values. Most of them build a Slot, whose worker handle has no thread
 * behind it and counts as alive until a test ends it, so each state is reached without timing.
 * Where two runs overlap, a second begin_run plays the newer run while the first ticket's stop
 * event speaks for the older one. Ends told through tell_run_end are checked on both sides, in the
 * slot and in a RecordingEvents. Only the last test starts a thread.
 */
#include "runs/run_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "runs/test_support.h"
#include "testing/temp_dir.h"

namespace velmar::runs {
namespace {

namespace fs = std::filesystem;

/// A slot in one of the four states of the run control.
struct Slot {
  RunControl control;
  std::shared_ptr<WorkerLiveness> worker = std::make_shared<WorkerLiveness>();
  RunTicket ticket;

  enum class State { idle, running, paused, stopping };
  // The steps follow a real start. The worker has to be in the slot before toggle_pause, which
  // does nothing while no run is active. An idle slot keeps a default ticket, with run id 0 and no
  // stop event.
  explicit Slot(State state) {
    if (state == State::idle) return;
    ticket = control.begin_run();
    control.set_worker(worker);
    if (state == State::paused) control.toggle_pause();
    if (state == State::stopping) control.stop();
  }
};

TEST(RunControlSlot, AStartOnlyUnpausesAnActiveRunThatIsNotStopping) {
  using State = Slot::State;
  struct Case {
    const char* name;
    State state;
    SlotCheck expected;
    bool pause_after;
  };
  // No row ends with the pause set: check_slot clears it in the paused row, and in the others it
  // was not set to begin with.
  const Case cases[] = {
      {"idle: the start goes on", State::idle, SlotCheck::free, false},
      {"running: nothing happens", State::running, SlotCheck::busy, false},
      {"paused: the pause is cleared, nothing starts", State::paused, SlotCheck::unpaused, false},
      {"stopping: a new run starts beside the old one", State::stopping, SlotCheck::free, false},
  };
  for (const Case& c : cases) {
    Slot slot(c.state);
    // The id is 0 for the idle slot and 1 for the rest. Only begin_run raises it, so a check that
    // starts nothing must leave it alone.
    const std::int64_t id_before = slot.control.active_generation_run_id();
    EXPECT_EQ(slot.control.check_slot(), c.expected) << c.name;
    EXPECT_EQ(slot.control.pause_flag(), c.pause_after) << c.name;
    EXPECT_EQ(slot.control.active_generation_run_id(), id_before) << c.name << ": no new run id";
  }
}

TEST(RunControlSlot, AStartBesideAStoppingRunGetsTheNextIdAndANewUnsetEvent) {
  Slot slot(Slot::State::stopping);
  // Copied before begin_run puts another event in the slot, so that the older run's event can
  // still be examined afterwards.
  const std::shared_ptr<StopEvent> old_event = slot.control.generation_stop_event();
  ASSERT_TRUE(old_event->is_set());
  ASSERT_TRUE(slot.control.stop_flag());
  const RunTicket next = slot.control.begin_run();
  EXPECT_EQ(next.run_id, slot.ticket.run_id + 1);
  EXPECT_FALSE(next.stop_event->is_set());
  EXPECT_TRUE(old_event->is_set()) << "the older run keeps watching its own event";
  EXPECT_EQ(slot.control.generation_stop_event(), next.stop_event);
  EXPECT_FALSE(slot.control.stop_flag());

  // The older run ends later: its end leaves the newer run's pause and buttons alone.
  slot.control.set_worker(std::make_shared<WorkerLiveness>());
  slot.control.toggle_pause();
  // The older run has id 1 and the newest id 2, so end_run(1) returns false and the pause
  // survives, while end_run(2) clears it.
  EXPECT_FALSE(slot.control.end_run(slot.ticket.run_id));
  EXPECT_TRUE(slot.control.pause_flag());
  EXPECT_TRUE(slot.control.end_run(next.run_id));
  EXPECT_FALSE(slot.control.pause_flag());
}

TEST(RunControlSlot, TheUnfinishedCountOfARunEndLandsOnlyOnThatRunWhileItIsTheNewest) {
  Slot slot(Slot::State::running);
  slot.control.set_unfinished_at_end(slot.ticket.stop_event, 3);
  EXPECT_EQ(slot.control.unfinished_at_end(), 3);
  // A newer run starts afresh, and the older run's late end leaves it alone.
  const RunTicket next = slot.control.begin_run();
  EXPECT_EQ(slot.control.unfinished_at_end(), 0);
  slot.control.set_unfinished_at_end(slot.ticket.stop_event, 5);
  EXPECT_EQ(slot.control.unfinished_at_end(), 0);
  // A null event belongs to no run and must change nothing, even though the slot holds a run that
  // has not ended.
  slot.control.set_unfinished_at_end(nullptr, 5);
  EXPECT_EQ(slot.control.unfinished_at_end(), 0);
  slot.control.set_unfinished_at_end(next.stop_event, 2);
  EXPECT_EQ(slot.control.unfinished_at_end(), 2);
}

TEST(RunControlSlot, ARunStoppedBeforeItsRecordsShowsWhatTheOlderRunLeft) {
  Slot slot(Slot::State::running);
  const std::shared_ptr<StopEvent> older = slot.ticket.stop_event;
  const RunTicket waiting = slot.control.begin_run();
  // The older run ends first: the slot is the waiting run's, yet the count is kept; an end
  // that keeps no record (a text-to-image run) is no batch's count.
  slot.control.set_run_end(older, RunEnd::stopped_by_user, 4, true, 3);
  // The new event was never in the slot, so this end can only reach the latest resumable counts.
  // Being not resumable, it must leave them at 4 and 3 instead of putting 7 there.
  slot.control.set_run_end(std::make_shared<StopEvent>(), RunEnd::stopped_by_user, 7, false);
  EXPECT_EQ(slot.control.run_end(), RunEnd::none);
  slot.control.set_stopped_before_records(waiting.stop_event);
  EXPECT_EQ(slot.control.run_end(), RunEnd::stopped_by_user);
  EXPECT_EQ(slot.control.unfinished_at_end(), 4);
  EXPECT_EQ(slot.control.at_service_at_end(), 3) << "the paid tasks the older run left waiting";
  EXPECT_TRUE(slot.control.run_end_resumable());
  // The waiting run has ended: a later end of another older run (another batch) is not its.
  slot.control.set_run_end(std::make_shared<StopEvent>(), RunEnd::stopped_by_user, 2);
  // The end just set did change the latest resumable count to 2, but the slot's own 4 was copied
  // earlier and does not follow it.
  EXPECT_EQ(slot.control.unfinished_at_end(), 4);
  // Once a newer run began, the waiting run's end is nobody's.
  slot.control.begin_run();
  // The latest resumable count is 2 by now, so if this call wrongly reached the newer run, the
  // unfinished count would read 2 and not 0.
  slot.control.set_stopped_before_records(waiting.stop_event);
  EXPECT_EQ(slot.control.run_end(), RunEnd::none);
  EXPECT_EQ(slot.control.unfinished_at_end(), 0);
  EXPECT_EQ(slot.control.at_service_at_end(), 0);
}

TEST(RunControlSlot, ThePaidTasksWaitingAtTheServiceAreNeverMoreThanTheTasksLeft) {
  Slot slot(Slot::State::running);
  test::RecordingEvents events;
  // 5 waiting with 2 left is clamped to 2, in the slot and in the told end alike.
  tell_run_end(slot.control, events, slot.ticket.stop_event, RunEnd::finished, 2, true, 5);
  EXPECT_EQ(slot.control.at_service_at_end(), 2);
  ASSERT_EQ(events.told_ends().size(), 1u);
  EXPECT_EQ(events.told_ends()[0].at_service, 2);
  // The lower bound: -1 waiting with 3 left becomes 0.
  tell_run_end(slot.control, events, slot.ticket.stop_event, RunEnd::finished, 3, true, -1);
  EXPECT_EQ(slot.control.at_service_at_end(), 0);
}

TEST(RunControlSlot, AStoppedRunPointsToTheContinuationOnlyWhileItOpensTheRunsBatch) {
  TempDir dir;
  const fs::path records = dir / "out";
  fs::create_directories(records);
  fs::create_directories(dir / "other");
  struct Case {
    const char* name;
    /// The start that follows the stopped run's, if any: its records root and whether it
    /// continues the latest batch there.
    std::optional<std::pair<fs::path, bool>> newer;
    bool told_resumable;
  };
  // A later start takes the batch away only if it is a new batch and its root has the same path
  // key. The trailing separator in the third row must not make a different key; the fourth row
  // fails the first condition and the fifth the second.
  const Case cases[] = {
      {"no newer run", std::nullopt, true},
      {"a newer batch of the same records", std::pair{records, false}, false},
      {"the same records written otherwise", std::pair{dir / "out" / "", false}, false},
      {"a newer continuation of the same records", std::pair{records, true}, true},
      {"a newer batch of another folder", std::pair{dir / "other", false}, true},
  };
  for (const Case& c : cases) {
    RunControl control;
    // A new batch before the run's own start replaces nothing of it.
    const RunTicket before = control.begin_run();
    // Same root and a new batch, which would count against the stopped run if order were ignored.
    // It is noted first, so continuation_reaches does not look at it.
    control.note_records_start(before.stop_event, records, false);
    const RunTicket stopped = control.begin_run();
    control.note_records_start(stopped.stop_event, records, true);
    control.stop();
    if (c.newer) {
      const RunTicket newer = control.begin_run();
      // By now the slot belongs to the newer run, so the stopped run's end below reaches the
      // events but not the slot's own end values.
      control.note_records_start(newer.stop_event, c.newer->first, c.newer->second);
    }
    test::RecordingEvents events;
    tell_run_end(control, events, stopped.stop_event, RunEnd::stopped_by_user, 5);
    ASSERT_EQ(events.told_ends().size(), 1u) << c.name;
    EXPECT_EQ(events.told_ends()[0].unfinished, 5) << c.name;
    EXPECT_EQ(events.told_ends()[0].resumable, c.told_resumable) << c.name;
    // A run that keeps no record to continue from stays so.
    tell_run_end(control, events, stopped.stop_event, RunEnd::stopped_by_user, 5, false);
    // A false `resumable` stays false even in the rows where the continuation still reaches the
    // batch.
    EXPECT_FALSE(events.told_ends()[1].resumable) << c.name;
  }
}

TEST(RunControlSlot, ARunThatNotedNoRecordsIsToldAsItSays) {
  RunControl control;
  const RunTicket older = control.begin_run();
  // Only the newer run notes a start. The older one has no entry to compare from, so it is told as
  // resumable although a new batch began after it.
  control.note_records_start(control.begin_run().stop_event, fs::temp_directory_path(), false);
  test::RecordingEvents events;
  tell_run_end(control, events, older.stop_event, RunEnd::stopped_by_user, 2);
  // Without a stop event the slot ignores the end, yet the events still hear it.
  tell_run_end(control, events, nullptr, RunEnd::stopped_by_user, 2);
  ASSERT_EQ(events.told_ends().size(), 2u);
  EXPECT_TRUE(events.told_ends()[0].resumable);
  EXPECT_TRUE(events.told_ends()[1].resumable);
}

TEST(RunControlSlot, PauseAndStopButtons) {
  Slot idle(Slot::State::idle);
  EXPECT_EQ(idle.control.toggle_pause(), PauseChange::none);
  EXPECT_FALSE(idle.control.pause_flag()) << "the pause button does nothing without a run";
  idle.control.stop();  // no run, no event: only the flags
  EXPECT_TRUE(idle.control.stop_flag());

  Slot running(Slot::State::running);
  EXPECT_EQ(running.control.toggle_pause(), PauseChange::paused);
  EXPECT_TRUE(running.control.paused());
  EXPECT_EQ(running.control.toggle_pause(), PauseChange::resumed);
  // Paused once more, so that the stop below has a pause to clear.
  running.control.toggle_pause();
  running.control.stop();
  EXPECT_TRUE(running.ticket.stop_event->is_set());
  EXPECT_FALSE(running.control.pause_flag()) << "a paused run can wind down after a stop";
  EXPECT_TRUE(running.control.stopping());

  // Stop after the run ended sets the ended run's event again: harmless.
  running.worker->end();
  // The ended worker is still in the slot; active() turns false because the handle is no longer
  // alive.
  EXPECT_FALSE(running.control.active());
  running.control.stop();
  EXPECT_TRUE(running.ticket.stop_event->is_set());
}

TEST(RunControlSlot, ShuttingDownTheWindowLetsAPausedRunEnd) {
  Slot slot(Slot::State::paused);
  slot.control.shut_down();
  EXPECT_TRUE(slot.ticket.stop_event->is_set());
  EXPECT_FALSE(slot.control.pause_flag());
}

TEST(RunControlSlot, BackgroundWaitingCounterNeverGoesBelowZero) {
  struct Case {
    long long count;
    long long delta;
    std::optional<long long> absolute;
    long long expected;
  };
  // Without an absolute value the delta counts: 0 - 1 is raised to 0 and 2 + 1 gives 3. With one,
  // count and delta are ignored: 4 and 9 with absolute 7 give 7, not 13, and -5 is raised to 0.
  const Case cases[] = {{0, -1, std::nullopt, 0},
                        {2, 1, std::nullopt, 3},
                        {3, -1, std::nullopt, 2},
                        {4, 0, -5, 0},
                        {4, 9, 7, 7}};
  for (const Case& c : cases) {
    EXPECT_EQ(next_background_waiting_count(c.count, c.delta, c.absolute), c.expected)
        << c.count << " " << c.delta;
  }
  EXPECT_EQ(background_waiting_text(0), "后台等待：0");
}

TEST(RunControlThread, TheWorkerIsAliveExactlyWhileItsBodyRuns) {
  RunControl control;
  // The body uses both flags by reference from its own thread, so they are atomic and must outlive
  // it.
  std::atomic<bool> release{false};
  std::atomic<bool> inside{false};
  const std::shared_ptr<WorkerLiveness> worker = start_run_thread(control, [&] {
    inside = true;
    while (!release) std::this_thread::yield();
  });
  EXPECT_EQ(control.worker(), worker);
  // Waits until the body is running, so the check of active() falls while the body is held in its
  // loop.
  ASSERT_TRUE(test::RecordingEvents::eventually([&] { return inside.load(); }));
  EXPECT_TRUE(control.active());
  release = true;
  // Setting `release` only lets the body finish; the handle turns not alive a little later on the
  // other thread, hence the polling.
  ASSERT_TRUE(test::RecordingEvents::eventually([&] { return !worker->alive(); }));
  EXPECT_FALSE(control.active());
  EXPECT_EQ(control.worker(), worker) << "the slot keeps the ended thread";
}

}  // namespace
}  // namespace velmar::runs
