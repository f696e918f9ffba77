#pragma once

#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/usernotifications/desktop/DesktopNotificationPresenter.hpp"
#include "platform/usernotifications/embedded/EmbeddedNotificationCenter.hpp"
#include "support/MockNotificationService.hpp"

namespace tideway::testing {

namespace un = platform::usernotifications;

struct RecordedResponse {
  std::string identifier;
  std::string action;
  std::optional<std::string> text;
};

// What the application heard: the responses, and how it asked a foreground notification to be shown.
class RecordingDelegate : public un::NotificationCenterDelegate {
 public:
  using Response = RecordedResponse;

  void willPresent(const un::Notification&, std::function<void(un::PresentationOptions)> completion) override {
    completion(foregroundOptions);
  }
  void didReceive(const un::NotificationResponse& response, std::function<void()> completion) override {
    std::lock_guard lock(mutex_);
    Response heard{response.notification().request().identifier(), response.actionIdentifier(), std::nullopt};
    if (auto* text = dynamic_cast<const un::TextInputNotificationResponse*>(&response)) heard.text = text->userText();
    responses_.push_back(std::move(heard));
    completion();
  }
  std::vector<Response> responses() {
    std::lock_guard lock(mutex_);
    return responses_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    responses_.clear();
  }

  un::PresentationOptions foregroundOptions = un::kPresentationBanner | un::kPresentationList;

 private:
  std::mutex mutex_;
  std::vector<Response> responses_;
};

// The embedded center with the desktop presenter, against python3-dbusmock's notification service on a
// private session bus, on the manual clock. Each test says the service's capabilities first.
class DesktopPresenterFixture : public ::testing::Test {
 protected:
  static constexpr const char* kAppId = "org.tideway.test";
  static constexpr const char* kDefaultCapabilities = "actions body body-markup sound";

  void SetUp() override;
  void TearDown() override;

  // Starts the service (or only the bus, for none) and the center; a folder of the same store keeps
  // what an earlier center stored.
  void start(std::optional<std::string> capabilities = std::string(kDefaultCapabilities));
  void stopCenter();
  void settle();

  // Registers the category "chat": a reply field, a foreground "open" and a background "mark-read",
  // with custom dismiss; and "plain" (no actions, no custom dismiss).
  void registerCategories();
  // Adds a request delivered at once (or after `after` seconds, repeating when asked).
  void deliver(const std::string& identifier, un::NotificationContent content, double after = 0, bool repeats = false);
  static un::NotificationContent content(const std::string& title, const std::string& body,
                                         const std::string& category = "");

  // The Notify calls so far; the id the service gave to the n-th.
  std::vector<platform::dbus::Variant> notifyCalls() { return service->calls("Notify"); }
  std::uint32_t serverIdOf(std::size_t notifyIndex);
  // A hint of a Notify call, as GVariant text; empty when it was not sent.
  static std::string hint(const platform::dbus::Variant& notify, const std::string& name);
  static std::vector<std::string> actions(const platform::dbus::Variant& notify);

  std::string folder;
  std::unique_ptr<MockNotificationService> service;
  std::shared_ptr<un::desktop::DesktopNotificationPresenter> presenter;
  std::shared_ptr<un::embedded::EmbeddedNotificationCenter> center;
  RecordingDelegate delegate;
  std::vector<std::string> broughtForward;  // activation tokens, one per time the application came forward
  std::mutex broughtForwardMutex;
};

}  // namespace tideway::testing
