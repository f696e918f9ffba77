// What the person does on the notification service reaches the application as the center's responses:
// a click, an action, a reply, a dismissal; and a desktop's rule for authorization.
#include <filesystem>

#include "DesktopPresenterFixture.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/ui/Application.hpp"

namespace tideway::testing {
namespace {

using Fixture = DesktopPresenterFixture;

TEST_F(Fixture, EachKindOfResponseReachesTheApplication) {
  // One signal and what should come of it. The arguments are built by a function because the
  // service's id is known only after the delivery; an empty heard means that no response may
  // arrive.
  struct Case {
    const char* name;
    const char* capabilities;
    std::string signal;
    std::string signature;
    std::function<GVariant*(std::uint32_t)> arguments;
    std::vector<RecordedResponse> heard;
    bool broughtForward;
  };
  using R = RecordedResponse;
  // NotificationClosed carries a reason: 2 when the person dismissed it, 1 when it expired, and
  // only the first is a response. The reply rows differ in text: "on my way" from the service's
  // field, but an empty string from a mere button. The last row adds 100 to the id, so it fits
  // nothing this center showed.
  const std::vector<Case> rows = {
      {"a click on the notification", "actions body", "ActionInvoked", "us",
       [](std::uint32_t id) { return g_variant_new("(us)", id, "default"); },
       {R{"1", un::kNotificationDefaultActionIdentifier, std::nullopt}}, true},
      {"a foreground action", "actions body", "ActionInvoked", "us",
       [](std::uint32_t id) { return g_variant_new("(us)", id, "open"); }, {R{"1", "open", std::nullopt}}, true},
      {"a background action", "actions body", "ActionInvoked", "us",
       [](std::uint32_t id) { return g_variant_new("(us)", id, "mark-read"); }, {R{"1", "mark-read", std::nullopt}}, false},
      {"a reply in the service's own field", "actions body inline-reply", "NotificationReplied", "us",
       [](std::uint32_t id) { return g_variant_new("(us)", id, "on my way"); }, {R{"1", "reply", "on my way"}}, false},
      {"the reply button of a service without a field: the window comes forward with no text", "actions body",
       "ActionInvoked", "us", [](std::uint32_t id) { return g_variant_new("(us)", id, "reply"); },
       {R{"1", "reply", ""}}, true},
      {"the person dismisses it", "actions body", "NotificationClosed", "uu",
       [](std::uint32_t id) { return g_variant_new("(uu)", id, 2u); },
       {R{"1", un::kNotificationDismissActionIdentifier, std::nullopt}}, false},
      {"it expires", "actions body", "NotificationClosed", "uu", [](std::uint32_t id) { return g_variant_new("(uu)", id, 1u); },
       {}, false},
      {"an action of another application's notification", "actions body", "ActionInvoked", "us",
       [](std::uint32_t id) { return g_variant_new("(us)", id + 100, "default"); }, {}, false},
  };
  for (const Case& row : rows) {
    SCOPED_TRACE(row.name);
    start(row.capabilities);
    registerCategories();
    deliver("1", content("New message", "Hi", "chat"));
    // deliver() has already waited for the service's answer, so the id exists and the presenter
    // knows it when the signal arrives.
    service->emit(row.signal, row.signature, row.arguments(serverIdOf(0)));
    settle();
    const auto heard = delegate.responses();
    ASSERT_EQ(heard.size(), row.heard.size());
    for (std::size_t i = 0; i < heard.size(); ++i) {
      EXPECT_EQ(heard[i].identifier, row.heard[i].identifier);
      EXPECT_EQ(heard[i].action, row.heard[i].action);
      // Compares optionals, so a reply with empty text and an action without a text field are told
      // apart.
      EXPECT_EQ(heard[i].text, row.heard[i].text);
    }
    // Counts calls of bringForward, whatever the token, so a click without a token counts too.
    EXPECT_EQ(broughtForward.size(), row.broughtForward ? 1u : 0u);
    // Each row needs its own service, an empty record and an application in the background.
    // Anything left over would be counted in the next row.
    stopCenter();
    service.reset();
    delegate.clear();
    broughtForward.clear();
    platform::ui::Application::shared().transition(platform::ui::ApplicationState::background);
  }
}

TEST_F(Fixture, TheActivationTokenOfAClickGoesWithTheWindowComingForward) {
  start();
  deliver("1", content("T", "B"));
  // The token comes in a signal of its own, ahead of the action. The presenter has to keep it for
  // that id until the action arrives and then pass it on once.
  service->emit("ActivationToken", "us", g_variant_new("(us)", serverIdOf(0), "token-42"));
  service->emit("ActionInvoked", "us", g_variant_new("(us)", serverIdOf(0), "default"));
  settle();
  EXPECT_EQ(broughtForward, (std::vector<std::string>{"token-42"}));
}

TEST_F(Fixture, ADismissalCountsOnlyForCategoriesThatAskForItAndNotAfterAnAction) {
  start();
  registerCategories();
  deliver("plain", content("T", "B", "plain"));
  deliver("acted", content("T", "B", "chat"));
  // "plain" did not ask for dismissals, so this removes the notification without a response.
  service->emit("NotificationClosed", "uu", g_variant_new("(uu)", serverIdOf(0), 2u));
  service->emit("ActionInvoked", "us", g_variant_new("(us)", serverIdOf(1), "mark-read"));
  // Also a dismissal by its reason, and "chat" does ask for those, but the action before it was
  // already the answer. Only "mark-read" may be heard.
  service->emit("NotificationClosed", "uu", g_variant_new("(uu)", serverIdOf(1), 2u));
  settle();
  const auto heard = delegate.responses();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].action, "mark-read");
  // The dismissed one is no longer among the delivered notifications.
  std::vector<std::string> delivered;
  // The callback writes to a local variable, so the list is read only after the settle() below.
  center->getDeliveredNotifications([&](std::vector<un::Notification> notifications) {
    for (const auto& notification : notifications) delivered.push_back(notification.request().identifier());
  });
  settle();
  // Acting on a notification does not take it out of the delivered ones, even though the service
  // closed it afterwards; only the plain dismissal did.
  EXPECT_EQ(delivered, (std::vector<std::string>{"acted"}));
}

TEST_F(Fixture, WithAServiceNotificationsAreAuthorizedWithoutAskingWithoutOneTheyAreDenied) {
  for (const bool withService : {true, false}) {
    SCOPED_TRACE(withService ? "with a service" : "without one");
    // Passing nullopt starts the bus alone, with nobody on it to answer for notifications.
    start(withService ? std::optional<std::string>("body") : std::nullopt);
    // Both start empty, so a callback that never ran fails the comparison in either pass, also
    // where the expected answer is false.
    std::optional<un::AuthorizationStatus> status;
    std::optional<bool> granted;
    center->getNotificationSettings([&](un::NotificationSettings settings) { status = settings.authorizationStatus; });
    center->requestAuthorization(un::kAuthorizationAlert,
                                 [&](bool answer, std::optional<un::UserNotificationsError>) { granted = answer; });
    // Without a service the request is denied, so it must not be recorded as delivered either.
    deliver("1", content("T", "B"));
    std::size_t delivered = 0;
    center->getDeliveredNotifications([&](std::vector<un::Notification> notifications) { delivered = notifications.size(); });
    settle();
    EXPECT_EQ(status, withService ? un::AuthorizationStatus::authorized : un::AuthorizationStatus::denied);
    EXPECT_EQ(granted, withService);
    EXPECT_EQ(delivered, withService ? 1u : 0u);
    stopCenter();
    service.reset();
    // Both passes use the same folder. What the first stored, its delivered notification included,
    // would otherwise be read by the second.
    std::filesystem::remove_all(folder + "/UserNotifications");
  }
}

// The simulated person's "no" belongs to the simulation: the desktop decides for itself.
TEST_F(Fixture, ADenialStoredByTheSimulatedPromptDoesNotCarryOver) {
  {
    // Does nothing when asked to prompt, so the request stays open until the test answers it.
    class Asking : public un::embedded::NotificationPresenter {
     public:
      void presentAuthorizationPrompt(un::AuthorizationOptions) override {}
      void present(const un::Notification&, un::PresentationOptions, const un::NotificationCategory*) override {}
      void withdraw(const std::vector<std::string>&) override {}
      void showBadge(std::int64_t) override {}
    };
    un::embedded::EmbeddedNotificationCenter::Configuration configuration;
    // The directory start() uses as well, so the fixture's center later opens the store that holds
    // this denial.
    configuration.directory = folder + "/UserNotifications";
    configuration.presenter = std::make_shared<Asking>();
    un::embedded::EmbeddedNotificationCenter simulated(std::move(configuration));
    simulated.start();
    simulated.requestAuthorization(un::kAuthorizationAlert, nullptr);
    settle();
    // Here nullopt means that the answer was accepted, so a prompt really was waiting for it.
    ASSERT_EQ(simulated.answerAuthorizationPrompt(un::embedded::NotificationResponder::AuthorizationAnswer::deny),
              std::nullopt);
    settle();
    // The simulated center stops and goes out of scope before start() opens the same store.
    simulated.stop();
  }
  start();
  std::optional<un::AuthorizationStatus> status;
  center->getNotificationSettings([&](un::NotificationSettings settings) { status = settings.authorizationStatus; });
  settle();
  // Nobody asked again in between, so the status can only come from the desktop presenter having a
  // service.
  EXPECT_EQ(status, un::AuthorizationStatus::authorized);
}

TEST_F(Fixture, TheBadgeGoesToDocksAsALauncherEntryUpdate) {
  start();
  // The handler fills updates from the queue while the test reads it from its own thread.
  std::mutex mutex;
  std::vector<std::string> updates;
  // A serial queue runs the handlers one at a time, so updates keeps the order of the signals.
  auto queue = platform::dispatch::DispatchQueue::makeSerial("launcher-listener");
  auto listener = service->bus()->subscribe({"", "com.canonical.Unity.LauncherEntry", "Update", ""}, queue,
                                            [&](const platform::dbus::Signal& signal) {
                                              // FALSE leaves out annotations at the top level
                                              // only. Values inside a variant keep theirs, which
                                              // is why the count is printed as "int64 3".
                                              gchar* text = g_variant_print(signal.parameters.get(), FALSE);
                                              std::lock_guard lock(mutex);
                                              updates.emplace_back(text);
                                              g_free(text);
                                            });
  // A round trip after subscribing: the bus has the listener's rule before the first signal.
  callAndWait(*service->bus(), {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr});
  center->setBadgeCount(3, nullptr);
  center->setBadgeCount(0, nullptr);
  settle();
  // The bus keeps the order of messages on a connection, so by the time this answer is here, both
  // signals have come in.
  callAndWait(*service->bus(), {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr});
  // An empty task at the end of the serial queue: once it has run, the handlers queued before it
  // are done.
  queue->sync([] {});
  std::lock_guard lock(mutex);
  // Each change sends its own update. A count of 0 also turns count-visible off, so docks hide the
  // badge instead of showing a zero.
  EXPECT_EQ(updates, (std::vector<std::string>{
                         "('application://org.tideway.test.desktop', {'count': <int64 3>, 'count-visible': <true>})",
                         "('application://org.tideway.test.desktop', {'count': <int64 0>, 'count-visible': <false>})"}));
  // Ends the subscription while the list and mutex its handler refers to still exist.
  listener.reset();
}

}  // namespace
}  // namespace tideway::testing
