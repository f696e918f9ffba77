#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/Json.hpp"
#include "support/MockNotificationService.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::testing {

// An application that schedules with `tideway run --stdio` (the desktop presenter, the virtual clock)
// and `tideway agent --container` on the same container, both against python3-dbusmock's notification
// service on a private session bus. The application's desktop entry starts a stub that records how it
// was started.
class AgentFixture : public ::testing::Test {
 protected:
  static constexpr const char* kAppId = "org.tideway.agenttest";

  void SetUp() override;
  void TearDown() override;

  // The application, running; its lines go through these.
  std::unique_ptr<TidewayProcess> startApplication();
  // Sends a call and waits for its result line (other lines are kept in `seen`).
  json::JsonObject call(TidewayProcess& app, const std::string& method, const std::string& options);
  // The next line that is an event `name`, within the wait.
  std::optional<json::JsonObject> waitForEvent(TidewayProcess& app, const std::string& name);

  std::unique_ptr<TidewayProcess> startAgent();
  // Waits for the agent's status line {"op": op}.
  bool waitForAgent(TidewayProcess& agent, const std::string& op);
  void advanceAgent(TidewayProcess& agent, double seconds);

  // The Notify calls' titles, in order.
  std::vector<std::string> shownTitles();
  // The n-th Notify call's server id (the mock counts from 1).
  std::uint32_t serverIdOf(std::size_t notifyIndex);
  // How the stub was started (its arguments, one line per start), once it was; waits a little.
  std::vector<std::string> launches(std::size_t atLeast);

  // {"$date": ...} text for `seconds` from now.
  static std::string dateFromNow(double seconds);

  std::string folder;
  std::string container;
  std::string config;
  std::string launchRecord;
  std::unique_ptr<MockNotificationService> service;
  std::vector<json::JsonObject> seen;
  int nextCall_ = 1;
};

}  // namespace tideway::testing
