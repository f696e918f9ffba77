// Serial queues, delayed work and the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "platform/dispatch/Activity.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::platform::dispatch {
namespace {

class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::shared().useManual(timePointFromSeconds(1'000'000)); }
  void TearDown() override { Clock::shared().useReal(); }
  std::mutex mutex;
  std::vector<std::string> fired;
  std::function<void()> record(std::string tag) {
    return [this, tag] {
      std::lock_guard lock(mutex);
      fired.push_back(tag + "@" + std::to_string(static_cast<long>(Clock::shared().nowSeconds() - 1'000'000)));
    };
  }
};

TEST_F(ManualClockTest, FiresDueWorkInTimeOrderAcrossQueuesWithTheClockAtEachDeadline) {
  auto worker = DispatchQueue::makeSerial("worker");
  DispatchQueue::main().asyncAfter(5, record("main5"));
  worker->asyncAfter(2, record("worker2"));
  DispatchQueue::main().asyncAfter(2, record("main2"));
  // Work that fired work schedules inside the window fires in its turn.
  DispatchQueue::main().asyncAfter(1, [this, worker] { worker->asyncAfter(2, record("chained3")); });

  Clock::shared().advance(4);
  EXPECT_EQ(fired, (std::vector<std::string>{"worker2@2", "main2@2", "chained3@3"}));
  EXPECT_EQ(Clock::shared().nowSeconds(), 1'000'004);
  Clock::shared().advance(1);
  EXPECT_EQ(fired.back(), "main5@5");
}

TEST_F(ManualClockTest, CancelledWorkItemsNeverRunAndReleaseTheirBlock) {
  auto held = std::make_shared<int>(0);
  auto item = std::make_shared<DispatchWorkItem>([held] { ++*held; });
  DispatchQueue::main().asyncAfter(10, item);
  item->cancel();
  EXPECT_EQ(held.use_count(), 1);
  Clock::shared().advance(20);
  EXPECT_EQ(*held, 0);
}

TEST_F(ManualClockTest, NothingFiresBeforeItsTime) {
  DispatchQueue::main().asyncAfter(0.5, record("half"));
  Clock::shared().advance(0.25);
  EXPECT_TRUE(fired.empty());
  Clock::shared().advance(0.25);
  EXPECT_EQ(fired.size(), 1u);
}

// The main queue run by a thread of its own, as the runtime's main thread runs it.
class MainThread {
 public:
  MainThread() : thread_([] {
    DispatchQueue::main().runMain();
  }) {
    // Work queued now runs once the loop is up, on its thread.
    std::promise<void> started;
    DispatchQueue::main().async([&started] { started.set_value(); });
    started.get_future().wait();
  }
  ~MainThread() {
    DispatchQueue::main().stopMain();
    thread_.join();
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  std::thread thread_;
};

TEST_F(ManualClockTest, TimersDueAtOneInstantEachRunToQuiescenceInTurnWhileTheMainThreadWaits) {
  MainThread mainThread;
  std::atomic<bool> allOnMain{true};
  const auto onMain = [&](std::string tag) {
    return [this, &allOnMain, tag = std::move(tag)] {
      if (!DispatchQueue::main().isCurrent()) allOnMain = false;
      record(tag)();
    };
  };
  auto worker = DispatchQueue::makeSerial("worker");
  DispatchQueue::main().asyncAfter(1, [&, worker] {
    onMain("first")();
    DispatchQueue::main().async(onMain("first's follow-up"));
    worker->async([&] { DispatchQueue::main().async(onMain("first's worker reply")); });
  });
  DispatchQueue::main().asyncAfter(1, onMain("second"));
  worker->asyncAfter(1, record("worker"));
  DispatchQueue::main().asyncAfter(2, onMain("later"));

  Clock::shared().advance(3);
  EXPECT_EQ(fired, (std::vector<std::string>{"first@1", "first's follow-up@1", "first's worker reply@1", "second@1",
                                             "worker@1", "later@2"}));
  EXPECT_TRUE(allOnMain);

  // Afterwards the main thread has its queue back.
  std::promise<std::thread::id> ranOn;
  DispatchQueue::main().async([&] { ranOn.set_value(std::this_thread::get_id()); });
  EXPECT_EQ(ranOn.get_future().get(), mainThread.id());
}

TEST_F(ManualClockTest, WorkOtherThreadsQueueOnTheMainQueueWhileTimeMovesIsRun) {
  MainThread mainThread;
  std::vector<std::thread> posters;
  DispatchQueue::main().asyncAfter(1, [&] {
    // A transfer's thread hands its result over while the clock's thread stands in for the main thread.
    auto inFlight = std::make_shared<ActivityHold>();
    posters.emplace_back([this, inFlight] { DispatchQueue::main().async(record("from another thread")); });
  });
  DispatchQueue::main().asyncAfter(1, record("at 1"));
  Clock::shared().advance(1);
  for (auto& poster : posters) poster.join();
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[1], "at 1@1");
  EXPECT_EQ(fired[0], "from another thread@1");
}

TEST(DispatchQueueTest, SerialQueueRunsInOrderAndSettleWaitsForIt) {
  auto queue = DispatchQueue::makeSerial("serial");
  std::vector<int> seen;
  for (int i = 0; i < 100; ++i) queue->async([&seen, i] { seen.push_back(i); });
  queue->async([] { throw std::runtime_error("a task that throws does not stop the queue"); });
  queue->async([&seen] { seen.push_back(100); });
  Activity::settle();
  ASSERT_EQ(seen.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(seen[i], i);
}

}  // namespace
}  // namespace tideway::platform::dispatch
