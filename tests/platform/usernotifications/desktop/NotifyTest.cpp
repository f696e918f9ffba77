// What the desktop presenter sends the notification service for a delivered notification: the content,
// the category's actions, the hints the content maps to, each as the service's capabilities allow; and
// what it sends when the application removes or repeats one.
#include <filesystem>

#include "DesktopPresenterFixture.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/ui/Application.hpp"

namespace tideway::testing {
namespace {

using Fixture = DesktopPresenterFixture;
using un::NotificationSound;

// The children follow the order of the Notify call: application name, id to replace, icon, title,
// body, actions, hints, and time until it expires.
TEST_F(Fixture, ANotificationGoesToTheServiceWithTheApplicationsNameIconAndEntry) {
  start();
  registerCategories();
  deliver("7", content("Reminder", "Water the <b>plants</b> & more", "plain"));
  const auto calls = notifyCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].child(0).string(), "Test App");
  // Zero replaces nothing and asks for a new notification.
  EXPECT_EQ(calls[0].child(1).integer(), 0);
  EXPECT_EQ(calls[0].child(2).string(), "org.tideway.test-icon");
  EXPECT_EQ(calls[0].child(3).string(), "Reminder");
  // This service reads the body as markup, so characters of the plain text that mean something
  // there are escaped: "<b>" is sent as "&lt;b&gt;" and shows as typed.
  EXPECT_EQ(calls[0].child(4).string(), "Water the &lt;b&gt;plants&lt;/b&gt; &amp; more");
  // A value of -1 leaves the time on screen to the service.
  EXPECT_EQ(calls[0].child(7).integer(), -1);
  EXPECT_EQ(hint(calls[0], "desktop-entry"), "'org.tideway.test'");
  EXPECT_EQ(hint(calls[0], "urgency"), "byte 0x01");
  EXPECT_EQ(hint(calls[0], "category"), "");  // "plain" is the application's own, not a desktop category
  // The category has no actions, but the "default" pair is still sent: its key is what the service
  // returns for a click on the notification itself.
  EXPECT_EQ(actions(calls[0]), (std::vector<std::string>{"default", "Open"}));
}

TEST_F(Fixture, TheBodyIsMarkupOnlyWhereTheServiceReadsMarkupAndActionsOnlyWhereItShowsThem) {
  // Neither "body-markup" nor "actions" is offered, so the text must go out unescaped and chat's
  // three actions must be left out.
  start("body");
  registerCategories();
  deliver("1", content("Title", "a < b & c", "chat"));
  const auto calls = notifyCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].child(4).string(), "a < b & c");
  EXPECT_TRUE(actions(calls[0]).empty());
}

TEST_F(Fixture, TheCategorysActionsFollowTheTapAndATextFieldIsTheServicesInlineReplyWhereItHasOne) {
  struct Case {
    const char* capabilities;
    std::vector<std::string> actions;
    bool replyHints;
  };
  // The rows differ in one capability. Without "inline-reply" the reply is a plain button under
  // its own identifier; with it, the key becomes "inline-reply" and the placeholder and send label
  // travel as hints.
  for (const Case& row : {
           Case{"actions body", {"default", "Open", "reply", "Reply", "open", "Open chat", "mark-read", "Mark read"}, false},
           Case{"actions body inline-reply",
                {"default", "Open", "inline-reply", "Reply", "open", "Open chat", "mark-read", "Mark read"}, true},
       }) {
    SCOPED_TRACE(row.capabilities);
    start(row.capabilities);
    registerCategories();
    deliver("1", content("New message", "Hi", "chat"));
    const auto calls = notifyCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(actions(calls[0]), row.actions);
    EXPECT_EQ(hint(calls[0], "x-kde-reply-placeholder-text"), row.replyHints ? "'Your answer'" : "");
    EXPECT_EQ(hint(calls[0], "x-kde-reply-submit-button-text"), row.replyHints ? "'Send'" : "");
    // start() keeps a service that is still there, so without this and the reset after it the
    // second row would run with the first row's capabilities.
    stopCenter();
    service.reset();
  }
}

TEST_F(Fixture, SoundsImagesUrgencyAndDesktopCategoriesBecomeHints) {
  start();
  // The last five fields are hints as printed text; an empty string means that the hint must not
  // be sent.
  struct Case {
    const char* name;
    std::optional<std::string> sound;
    un::InterruptionLevel level;
    std::string category;
    const char* soundName;
    const char* soundFile;
    const char* urgency;
    const char* categoryHint;
  };
  const std::string resources = std::string(TIDEWAY_FIXTURES) + "/notifications/resources";
  // The row for the shipped file keeps only a pointer into this string, so it has to live as long
  // as rows. The quotes are part of the printed hint.
  const std::string beep = "'" + resources + "/www/beep.wav'";
  // A shipped file goes out as a path, "bell" as a theme name, and the missing file falls back to
  // the default sound's name. Passive gives urgency 0, active 1, and both timeSensitive and
  // critical give 2. "GENERAL" is not passed on as a desktop category, while "im.received",
  // "email" and the "x-" name are.
  const std::vector<Case> rows = {
      {"no sound", std::nullopt, un::InterruptionLevel::passive, "im.received", "", "", "byte 0x00", "'im.received'"},
      {"the default sound", "default", un::InterruptionLevel::active, "email", "'message-new-instant'", "", "byte 0x01",
       "'email'"},
      {"a file the application ships", "www/beep.wav", un::InterruptionLevel::timeSensitive, "x-demo.reminder", "",
       beep.c_str(), "byte 0x02", "'x-demo.reminder'"},
      {"a file it does not have", "missing.wav", un::InterruptionLevel::critical, "GENERAL", "'message-new-instant'", "",
       "byte 0x02", ""},
      {"a sound of the desktop's theme", "bell", un::InterruptionLevel::active, "", "'bell'", "", "byte 0x01", ""},
  };
  // One center serves all rows and the recorded calls add up, so row i is call i and the total
  // after it is i + 1. Each row has its own identifier, so none replaces another.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Case& row = rows[i];
    SCOPED_TRACE(row.name);
    auto notification = content("T", "B", row.category);
    if (row.sound) notification.sound = NotificationSound::named(*row.sound);
    notification.interruptionLevel = row.level;
    deliver(std::to_string(i), notification);
    const auto calls = notifyCalls();
    ASSERT_EQ(calls.size(), i + 1);
    EXPECT_EQ(hint(calls[i], "sound-name"), row.soundName);
    EXPECT_EQ(hint(calls[i], "sound-file"), row.soundFile);
    // Silence is asked for outright: without a sound the hint is true, and with one it is absent,
    // not false.
    EXPECT_EQ(hint(calls[i], "suppress-sound"), row.sound ? "" : "true");
    EXPECT_EQ(hint(calls[i], "urgency"), row.urgency);
    EXPECT_EQ(hint(calls[i], "category"), row.categoryHint);
  }
}

TEST_F(Fixture, AnImageAttachmentIsTheNotificationsImage) {
  start();
  auto notification = content("Photo", "Look");
  auto url = platform::foundation::URL::fileURLWithPath(std::string(TIDEWAY_FIXTURES) +
                                                        "/notifications/resources/www/picture.png");
  notification.attachments.push_back(un::NotificationAttachment::make("pic", url, {}));
  deliver("1", notification);
  const auto calls = notifyCalls();
  ASSERT_EQ(calls.size(), 1u);
  // The printed hint begins and ends with a quote. The first check below is therefore a match at
  // position 0, and searching for .png with the closing quote tests the end of the name. The part
  // between is left open.
  const std::string image = hint(calls[0], "image-path");
  // The center's own copy of the file, as a file URL.
  EXPECT_EQ(image.rfind("'file://" + folder + "/UserNotifications/Attachments/", 0), 0u) << image;
  EXPECT_NE(image.find(".png'"), std::string::npos) << image;
}

TEST_F(Fixture, RemovingADeliveredNotificationClosesItOnTheService) {
  start();
  deliver("1", content("One", "1"));
  deliver("2", content("Two", "2"));
  deliver("3", content("Three", "3"));
  // The application names its own identifier, but the service knows only the id it gave. "2" was
  // the second delivery, hence index 1.
  center->removeDeliveredNotifications({"2"});
  settle();
  auto closes = service->calls("CloseNotification");
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].child(0).integer(), serverIdOf(1));
  center->removeAllDeliveredNotifications();
  settle();
  closes = service->calls("CloseNotification");
  // The earlier call is still counted, so removing the rest adds two. "2" is not closed again, and
  // the others close in the order they were delivered.
  ASSERT_EQ(closes.size(), 3u);
  EXPECT_EQ(closes[1].child(0).integer(), serverIdOf(0));
  EXPECT_EQ(closes[2].child(0).integer(), serverIdOf(2));
}

TEST_F(Fixture, ARepeatReplacesTheNotificationItShowedBefore) {
  start();
  // Schedules only: nothing is sent until the clock has moved 60 seconds.
  deliver("r", content("Stretch", "Every minute"), 60, true);
  platform::dispatch::Clock::shared().advance(60);
  // The service's id for the first showing has to be known before the second one goes out, so the
  // two steps of the clock are not joined into one of 120 seconds.
  settle();
  platform::dispatch::Clock::shared().advance(60);
  settle();
  const auto calls = notifyCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].child(1).integer(), 0);
  // The second call names the first one's id, so the service swaps the notification in place.
  EXPECT_EQ(calls[1].child(1).integer(), serverIdOf(0));
}

TEST_F(Fixture, InFrontTheApplicationsPresentationOptionsDecideWhatTheServiceShows) {
  start();
  // In front, the delegate is asked first, and its answer is the foregroundOptions set for each
  // row.
  platform::ui::Application::shared().transition(platform::ui::ApplicationState::active);
  struct Case {
    const char* name;
    un::PresentationOptions options;
    bool shown;
    const char* transient;
    const char* suppressSound;
  };
  // A banner without the list option becomes transient. Each notification has a sound, so
  // "suppress-sound" in the third row comes from the missing sound option alone.
  const std::vector<Case> rows = {
      {"nothing", 0, false, "", ""},
      {"only the badge", un::kPresentationBadge, false, "", ""},
      {"a banner that stays out of the list, silent", un::kPresentationBanner, true, "true", "true"},
      {"banner, list and sound", un::kPresentationBanner | un::kPresentationList | un::kPresentationSound, true, "", ""},
  };
  // Counts the calls expected so far. Rows 0 and 1 leave it at 0, row 2 is checked as call 0 and
  // row 3 as call 1.
  std::size_t shown = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    delegate.foregroundOptions = rows[i].options;
    auto notification = content("T", "B");
    notification.sound = NotificationSound::defaultSound();
    deliver(std::to_string(i), notification);
    const auto calls = notifyCalls();
    ASSERT_EQ(calls.size(), shown + (rows[i].shown ? 1 : 0));
    if (!rows[i].shown) continue;
    EXPECT_EQ(hint(calls[shown], "transient"), rows[i].transient);
    EXPECT_EQ(hint(calls[shown], "suppress-sound"), rows[i].suppressSound);
    ++shown;
  }
  platform::ui::Application::shared().transition(platform::ui::ApplicationState::background);
}

TEST_F(Fixture, AServiceThatRestartsIsAskedForItsCapabilitiesAgain) {
  start("body");
  deliver("1", content("Before", "x < y"));
  service->restart("body body-markup");
  // Lets the presenter notice the new service before the next delivery.
  settle();
  deliver("2", content("After", "x < y"));
  const auto calls = notifyCalls();  // the new service's calls only
  ASSERT_EQ(calls.size(), 1u);
  // Escaped text shows that "body-markup" was read from the new service; with the old answer,
  // "body", it would have stayed "x < y".
  EXPECT_EQ(calls[0].child(4).string(), "x &lt; y");
  // An id from the old service means nothing to the new one, so nothing is replaced.
  EXPECT_EQ(calls[0].child(1).integer(), 0);
}

}  // namespace
}  // namespace tideway::testing
