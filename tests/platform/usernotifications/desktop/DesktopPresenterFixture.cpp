/*
 * Builds and takes down a notification center whose desktop presenter talks to a mock service on a
 * private bus, and offers short helpers for delivering notifications and reading what was sent.
 * SetUp fixes the clock, bundle and application state; a test then calls start(), which connects
 * service, presenter and center in that order. The helpers need that center and service, and most
 * of them wait with settle() so that a test can check results at once. Stopping runs the other
 * way: center, then presenter, then service.
 */
#include "DesktopPresenterFixture.hpp"

#include <filesystem>

#include "platform/dispatch/Activity.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/ui/Application.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::testing {

namespace dispatch = platform::dispatch;
using un::NotificationAction;
using un::NotificationCategory;

void DesktopPresenterFixture::SetUp() {
  // From here time stands still until a test advances the clock, so a timed notification cannot
  // fire on its own.
  dispatch::Clock::shared().useManual(dispatch::timePointFromSeconds(1.8e9));
  platform::foundation::Bundle::main().configure(std::nullopt, {}, std::string(TIDEWAY_FIXTURES) + "/notifications/resources");
  // In the background the delegate is not asked for presentation options. A test that wants it
  // asked switches to active itself.
  platform::ui::Application::shared().transition(platform::ui::ApplicationState::background);
  folder = makeTemporaryDirectory("tideway-desktop-presenter");
}

void DesktopPresenterFixture::TearDown() {
  // The center and presenter use the service's bus, so they go before the service does.
  stopCenter();
  service.reset();
  dispatch::Clock::shared().useReal();
  platform::foundation::Bundle::main().configure(std::nullopt, {}, "");
  std::filesystem::remove_all(folder);
}

void DesktopPresenterFixture::start(std::optional<std::string> capabilities) {
  // An existing service is kept and the capabilities argument is then ignored. To start with other
  // capabilities, a test first calls stopCenter() and resets service.
  if (!service) {
    service = capabilities ? std::make_unique<MockNotificationService>(*capabilities) : MockNotificationService::busOnly();
    ASSERT_EQ(service->failure(), "");
  }
  un::desktop::DesktopNotificationPresenter::Settings settings;
  settings.application = {"Test App", "org.tideway.test-icon", kAppId};
  settings.callTimeout = std::chrono::milliseconds(3000);
  settings.bringForward = [this](const std::string& token) {
    std::lock_guard lock(broughtForwardMutex);
    broughtForward.push_back(token);
  };
  presenter = un::desktop::DesktopNotificationPresenter::make(service->bus(), std::move(settings));
  un::embedded::EmbeddedNotificationCenter::Configuration configuration;
  // The same directory for every start within a test, so a second center finds what the first one
  // stored.
  configuration.directory = folder + "/UserNotifications";
  configuration.presenter = presenter;
  center = std::make_shared<un::embedded::EmbeddedNotificationCenter>(std::move(configuration));
  // The two refer to each other: the center takes the presenter in its configuration, so the way
  // back can be set only once the center exists, and before it starts.
  presenter->setResponder(center);
  center->setDelegate(&delegate);
  center->start();
  settle();
}

void DesktopPresenterFixture::stopCenter() {
  // Lets TearDown call this again after a test that already stopped its center.
  if (!center) return;
  // Finishes work in flight first, while the center can still handle the answers.
  settle();
  center->stop();
  center.reset();
  presenter.reset();
}

// Calls to the service count as work in flight, so this waits for their answers too.
void DesktopPresenterFixture::settle() { dispatch::Activity::settle(); }

void DesktopPresenterFixture::registerCategories() {
  NotificationCategory chat;
  chat.identifier = "chat";
  chat.options = un::kCategoryCustomDismissAction;
  chat.actions = {NotificationAction::makeTextInput("reply", "Reply", 0, "Send", "Your answer"),
                  NotificationAction::make("open", "Open chat", un::kActionForeground),
                  NotificationAction::make("mark-read", "Mark read", 0)};
  NotificationCategory plain;
  plain.identifier = "plain";
  center->setNotificationCategories({chat, plain});
}

un::NotificationContent DesktopPresenterFixture::content(const std::string& title, const std::string& body,
                                                         const std::string& category) {
  un::NotificationContent content;
  content.title = title;
  content.body = body;
  content.categoryIdentifier = category;
  return content;
}

void DesktopPresenterFixture::deliver(const std::string& identifier, un::NotificationContent content, double after,
                                      bool repeats) {
  std::shared_ptr<const un::NotificationTrigger> trigger;
  // With after at 0 the trigger stays null and the request is delivered at once. Otherwise it is
  // only scheduled, and settle() returns with it still waiting for the clock.
  if (after > 0) trigger = un::TimeIntervalNotificationTrigger::make(after, repeats);
  center->add(un::NotificationRequest(identifier, std::move(content), std::move(trigger)), nullptr);
  settle();
}

std::uint32_t DesktopPresenterFixture::serverIdOf(std::size_t notifyIndex) { return service->serverIdOf(notifyIndex); }

std::string DesktopPresenterFixture::hint(const platform::dbus::Variant& notify, const std::string& name) {
  // Child 6 of a Notify call is the dictionary of hints. The lookup returns a reference of its
  // own, released below.
  GVariant* value = g_variant_lookup_value(notify.child(6).get(), name.c_str(), nullptr);
  if (!value) return "";
  // TRUE adds type annotations, so expected values are written as printed: a byte as "byte 0x01",
  // a string with its single quotes.
  gchar* text = g_variant_print(value, TRUE);
  std::string printed = text;
  g_free(text);
  g_variant_unref(value);
  return printed;
}

std::vector<std::string> DesktopPresenterFixture::actions(const platform::dbus::Variant& notify) {
  // Child 5 is one flat list in which each action's key is followed by its label.
  return notify.child(5).strings().value_or(std::vector<std::string>{});
}

}  // namespace tideway::testing
