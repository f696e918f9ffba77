// Which presenter shows notifications, from the configuration, and what that means for the permission
// the web application asks for: the simulated person is asked, nobody refuses, a desktop answers by
// whether it has a notification service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "json/JsonText.hpp"
#include "support/MockNotificationService.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::testing {
namespace {

TEST(NotificationPresenterChoice, ThePermissionFollowsWhoShowsTheNotifications) {
  struct Case {
    const char* presenter;
    std::optional<std::string> service;  // the notification service's capabilities; none: no service
    const char* display;                 // the answer to requestPermissions; null: it waits for the person
  };
  for (const Case& row : {Case{"sim", std::nullopt, nullptr}, Case{"none", std::nullopt, "denied"},
                          Case{"desktop", std::nullopt, "denied"}, Case{"desktop", std::string("body"), "granted"}}) {
    SCOPED_TRACE(std::string(row.presenter) + (row.service ? " with a service" : ""));
    auto bus = row.service ? std::make_unique<MockNotificationService>(*row.service) : MockNotificationService::busOnly();
    ASSERT_EQ(bus->failure(), "");
    const std::string folder = makeTemporaryDirectory("tideway-presenter-choice");
    const std::string config = folder + "/tideway.json";
    std::ofstream(config) << R"({"notifications": {"presenter": ")" << row.presenter << R"("}})";
    const auto session = runSession(
        TIDEWAY_BINARY, {"--config", config, "--container", folder + "/c", "--virtual-clock"},
        {R"({"type":"call","id":"1","plugin":"LocalNotifications","method":"requestPermissions","options":{}})"});
    const auto result = resultFor(session, "1");
    if (row.display) {
      ASSERT_TRUE(result) << session.errorText;
      EXPECT_EQ(json::toJsonText(*result->find("data")), std::string(R"({"display":")") + row.display + "\"}");
    } else {
      EXPECT_FALSE(result);  // the simulated prompt waits for its answer
      EXPECT_EQ(messagesOfType(session, "sim").size(), 1u);
    }
    std::filesystem::remove_all(folder);
  }
}

}  // namespace
}  // namespace tideway::testing
