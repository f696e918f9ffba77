// The delivery lock of a store's folder, as the application and the agent pass it between them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/usernotifications/embedded/DeliveryLock.hpp"
#include "platform/usernotifications/embedded/FolderWatch.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway {
namespace {

namespace fs = std::filesystem;
using platform::usernotifications::embedded::DeliveryLock;
using platform::usernotifications::embedded::FolderWatch;

class DeliveryLockTest : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(folder); }
  std::string folder = testing::makeTemporaryDirectory("tideway-delivery-lock") + "/UserNotifications";
};

TEST_F(DeliveryLockTest, TheAgentLetsGoWhenTheApplicationAsksAndWaitsWhileItRuns) {
  DeliveryLock agent(folder);
  ASSERT_TRUE(agent.tryTake());
  // The agent's side: it lets go as soon as the application asks, as the agent's folder watch does.
  auto queue = platform::dispatch::DispatchQueue::makeSerial("agent-side");
  auto watch = FolderWatch::make(folder, queue, [&](const std::string& name) {
    if (name == DeliveryLock::kWantedFile && agent.held() && agent.wanted()) agent.release();
  });
  ASSERT_TRUE(watch);
  DeliveryLock application(folder);
  EXPECT_TRUE(application.takeForApplication(std::chrono::seconds(10)));
  watch.reset();
  queue->sync([] {});
  EXPECT_FALSE(agent.held());
  EXPECT_FALSE(application.wanted());  // the request goes once the application holds the lock
  EXPECT_FALSE(agent.tryTake());
  application.release();
  EXPECT_TRUE(agent.tryTake());
}

TEST_F(DeliveryLockTest, TheAgentDoesNotTakeTheLockWhileTheApplicationWaitsForIt) {
  DeliveryLock agent(folder);
  fs::create_directories(folder);
  std::ofstream(fs::path(folder) / DeliveryLock::kWantedFile).flush();
  EXPECT_FALSE(agent.tryTake());
  // One left by an application that ended while it waited counts no more.
  fs::last_write_time(fs::path(folder) / DeliveryLock::kWantedFile,
                      fs::file_time_type::clock::now() - DeliveryLock::kStaleRequest - std::chrono::seconds(1));
  EXPECT_TRUE(agent.tryTake());
}

TEST_F(DeliveryLockTest, AnApplicationThatFindsItselfDeliveringAlreadyDoesNotWaitForIt) {
  DeliveryLock first(folder);
  ASSERT_TRUE(first.takeForApplication(std::chrono::seconds(10)));
  DeliveryLock second(folder);
  EXPECT_FALSE(second.takeForApplication(std::chrono::hours(1)));  // returns at once
  EXPECT_FALSE(second.wanted());
}

}  // namespace
}  // namespace tideway
