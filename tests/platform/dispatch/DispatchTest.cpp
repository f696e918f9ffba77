// Serial queues, delayed work and the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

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
