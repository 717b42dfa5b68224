// The cancellable hand-over to the UI thread: a call from a worker runs on the UI thread before the
// worker goes on, and closing the guard releases a waiting worker at once and keeps its queued call
// from ever running (the UI thread processes no event meanwhile, so only the guard can release it).
#include "WaitUntil.h"
#include "util/UiThread.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(UiThreadHandOver, RunsOnTheUiThreadBeforeTheWorkerGoesOn) {
  QObject receiver;
  THandOverGuard guard;
  std::atomic<int> runs{0};
  std::atomic<bool> ranOnUi{false};
  std::atomic<int> runsSeenAfterReturn{-1};
  std::atomic<bool> result{false};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    result = RunOnUiThreadAndWait(
        &receiver,
        [&] {
          ranOnUi = QThread::currentThread() == qApp->thread();
          ++runs;
        },
        guard);
    runsSeenAfterReturn = runs.load();
    returned = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_TRUE(ranOnUi);
  EXPECT_EQ(runsSeenAfterReturn, 1);

  // On the UI thread itself the call runs at once: waiting would wait for ourselves.
  EXPECT_TRUE(RunOnUiThreadAndWait(
      &receiver, [&] { ++runs; }, guard));
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(guard.IsOpen());
}

TEST(UiThreadHandOver, ClosingReleasesTheWaiterAndTheQueuedCallNeverRuns) {
  // Closing alone, and closing followed by deleting the receiver (the order of an application's
  // end, which discards what is still queued for the receiver).
  for (const bool deleteReceiver : {false, true}) {
    auto receiver = std::make_unique<QObject>();
    THandOverGuard guard;
    std::atomic<bool> ran{false};
    std::atomic<bool> calling{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> result{true};
    std::thread worker([&, r = receiver.get()] {
      calling = true;
      result = RunOnUiThreadAndWait(
          r, [&] { ran = true; }, guard);
      returned = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return calling.load(); }));
    // Give the worker time to queue its call (whether it has or not, the outcome must be the same).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned) << "returned before the UI thread ran anything";

    guard.Close();
    ASSERT_TRUE(WaitUntil([&] { return returned.load(); })) << "closing did not release the waiter";
    worker.join();
    if (deleteReceiver) receiver.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(result) << deleteReceiver;
    EXPECT_FALSE(ran) << deleteReceiver;
  }
}

TEST(UiThreadHandOver, AClosedGuardHandsNothingOverAndCopiesShareIt) {
  QObject receiver;
  THandOverGuard guard;
  const THandOverGuard copy = guard;
  copy.Close();
  EXPECT_FALSE(guard.IsOpen());
  int runs = 0;
  EXPECT_FALSE(RunOnUiThreadAndWait(
      &receiver, [&] { ++runs; }, guard));  // on the UI thread
  std::atomic<bool> result{true};
  std::thread worker([&] {
    result = RunOnUiThreadAndWait(
        &receiver, [&] { ++runs; }, guard);
  });
  worker.join();  // returns without the UI thread's help
  QCoreApplication::processEvents();
  EXPECT_FALSE(result);
  EXPECT_EQ(runs, 0);
  // A new guard is a new, open gate.
  guard = THandOverGuard();
  EXPECT_TRUE(guard.IsOpen());
  EXPECT_FALSE(copy.IsOpen());
}

// Many workers handing over at once while the gate closes in the middle: every one of them comes
// back, and nothing runs once the gate is closed.
TEST(UiThreadHandOver, ManyWorkersAllComeBackWhenTheGateCloses) {
  QObject receiver;
  THandOverGuard guard;
  std::atomic<int> ranAfterClose{0};
  std::atomic<int> ran{0};
  std::atomic<bool> closed{false};
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  constexpr int kWorkers = 8;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      while (RunOnUiThreadAndWait(
          &receiver,
          [&] {
            ++ran;
            if (closed) ++ranAfterClose;
          },
          guard)) {
      }
      ++finished;
    });
  }
  ASSERT_TRUE(PumpUntil([&] { return ran.load() >= 200; }));
  closed = true;
  guard.Close();
  ASSERT_TRUE(PumpUntil([&] { return finished.load() == kWorkers; }));
  for (std::thread& t : workers)
    t.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(ranAfterClose, 0);
}

}  // namespace
