// The embedded notification center on the manual clock: firing order, repeats, persistence and catch-up
// at start-up, attachment copies, permission, removal from the screen, a write the store refuses.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "host/PlatformValues.hpp"
#include "platform/dispatch/Activity.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/usernotifications/embedded/EmbeddedNotificationCenter.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway {
namespace {

namespace fs = std::filesystem;
namespace foundation = platform::foundation;
namespace un = platform::usernotifications;
using platform::dispatch::Activity;
using platform::dispatch::Clock;
using un::embedded::EmbeddedNotificationCenter;

// These tests drive an EmbeddedNotificationCenter over a temporary folder, with the clock set by
// hand and a presenter that records what it is told in place of a screen. The fixture's helpers
// call the center, let the activity settle, and only then hand back what the callbacks gave, so a
// test reads as plain sequential steps. Time passes only through advance, and closing and
// reopening the center over the same folder plays a restart. Several tests reach past the center
// into its database or its attachment files, to show what is really stored or to damage it.
class RecordingPresenter : public un::embedded::NotificationPresenter {
 public:
  void presentAuthorizationPrompt(un::AuthorizationOptions options) override {
    std::lock_guard lock(mutex_);
    prompts_.push_back(options);
  }
  void present(const un::Notification& notification, un::PresentationOptions, const un::NotificationCategory*) override {
    std::lock_guard lock(mutex_);
    presented_.push_back(notification.request().identifier());
  }
  void withdraw(const std::vector<std::string>& identifiers) override {
    std::lock_guard lock(mutex_);
    withdrawn_.insert(withdrawn_.end(), identifiers.begin(), identifiers.end());
  }
  void showBadge(std::int64_t) override {}

  // Taking empties the list, so an expectation covers just what was shown since the previous take;
  // one left out would let earlier identifiers spill into the next comparison.
  std::vector<std::string> takePresented() {
    std::lock_guard lock(mutex_);
    return std::exchange(presented_, {});
  }
  std::vector<std::string> takeWithdrawn() {
    std::lock_guard lock(mutex_);
    return std::exchange(withdrawn_, {});
  }
  std::size_t prompts() {
    std::lock_guard lock(mutex_);
    return prompts_.size();
  }

 private:
  // Guards the three lists below, so recording and taking may happen on different threads.
  std::mutex mutex_;
  std::vector<std::string> presented_;
  std::vector<std::string> withdrawn_;
  std::vector<un::AuthorizationOptions> prompts_;
};

// The interval counts from the moment the request is added, not from the start of the test: added
// at second 200 with 100, it is due at 300.
un::NotificationRequest inSeconds(const std::string& identifier, double seconds, bool repeats = false) {
  un::NotificationContent content;
  content.title = "Title " + identifier;
  content.body = "Body";
  return un::NotificationRequest(identifier, content, un::TimeIntervalNotificationTrigger::make(seconds, repeats));
}

class EmbeddedCenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    // 1.8e9 is 08:00:00 UTC, exactly on a minute. The calendar tests lean on this: a trigger for
    // second 30 is first due 30 s after the start, and one for hour 9 after 3600 s. Another start
    // would change their expected numbers.
    Clock::shared().useManual(platform::dispatch::timePointFromSeconds(1.8e9));
    directory_ = testing::makeTemporaryDirectory("tideway-center");
  }
  // The center goes first, while the clock is still manual and its folder still exists. With the
  // clock turned back first, a live center would see time jump to the real date.
  void TearDown() override {
    center_.reset();
    Clock::shared().useReal();
    fs::remove_all(directory_);
  }

  // Passing nullopt as the authorization leaves the status to what the store remembers, which is
  // notDetermined in a new folder. A test that reopens must call close first, because the new
  // center is built before the assignment lets go of the old one.
  void open(std::optional<un::AuthorizationStatus> authorization = un::AuthorizationStatus::authorized) {
    center_ = std::make_shared<EmbeddedNotificationCenter>(
        EmbeddedNotificationCenter::Configuration{directory_, authorization, std::nullopt, presenter_});
    center_->start();
  }
  void close() { center_.reset(); }

  // The callback writes to a local by reference, so settle has to come before the return: it gives
  // the callback its chance to run while the local still exists. An empty result means that no
  // error was reported.
  std::optional<un::UserNotificationsError> tryAdd(un::NotificationRequest request) {
    std::optional<un::UserNotificationsError> failure;
    center_->add(std::move(request), [&](std::optional<un::UserNotificationsError> error) { failure = error; });
    Activity::settle();
    return failure;
  }
  void add(un::NotificationRequest request) {
    const auto failure = tryAdd(std::move(request));
    // The streamed text is evaluated only when the expectation fails, so the empty optional of a
    // successful add is not dereferenced.
    EXPECT_FALSE(failure) << failure->description();
  }
  // As in tryAdd, the local that the callback fills is read only after settle; read earlier, it
  // could still be empty.
  std::vector<un::NotificationRequest> pending() {
    std::vector<un::NotificationRequest> requests;
    center_->getPendingNotificationRequests([&](std::vector<un::NotificationRequest> all) { requests = std::move(all); });
    Activity::settle();
    return requests;
  }
  std::vector<std::string> pendingIds() {
    std::vector<std::string> ids;
    for (const auto& request : pending()) ids.push_back(request.identifier());
    return ids;
  }
  std::vector<std::string> deliveredIds() {
    std::vector<std::string> ids;
    center_->getDeliveredNotifications([&](std::vector<un::Notification> all) {
      for (const auto& notification : all) ids.push_back(notification.request().identifier());
    });
    Activity::settle();
    return ids;
  }
  un::NotificationSettings settings() {
    un::NotificationSettings current;
    center_->getNotificationSettings([&](un::NotificationSettings given) { current = given; });
    Activity::settle();
    return current;
  }

  std::string directory_;
  std::shared_ptr<RecordingPresenter> presenter_ = std::make_shared<RecordingPresenter>();
  std::shared_ptr<EmbeddedNotificationCenter> center_;
};

using Ids = std::vector<std::string>;

// Steps of 50 s are shorter than R's 60 s, so no step holds two of its slots and none is merged.
// The steps to 100, 150, 200 and 250 bring R at 60 and A at 100, R at 120, R at 180 and B at 200,
// then R at 240. C, due at 300, is still waiting.
TEST_F(EmbeddedCenterTest, TriggersFireInTimeOrderAndRepeatingOnesStayPending) {
  open();
  add(inSeconds("C", 300));
  add(inSeconds("A", 100));
  add(inSeconds("B", 200));
  add(inSeconds("R", 60, true));
  for (int step = 0; step < 5; ++step) Clock::shared().advance(50);
  EXPECT_EQ(presenter_->takePresented(), (Ids{"R", "A", "R", "R", "B", "R"}));
  EXPECT_EQ(pendingIds(), (Ids{"C", "R"}));
  // Each identifier is listed once, by its latest delivery: A at 100, B at 200, R at 240.
  EXPECT_EQ(deliveredIds(), (Ids{"A", "B", "R"}));  // a repeat replaces its earlier delivery
}

// A repeating request that falls due many times in one move of the clock is shown once, for its latest
// occurrence, as a device that slept through them shows it; its next time is the first after the new now.
TEST_F(EmbeddedCenterTest, ARepeatDueManyTimesInOneAdvanceFiresOnceForItsLatestOccurrence) {
  open();
  foundation::DateComponents everyMinute;
  // With only the second given, the trigger matches once a minute, at :30.
  everyMinute.second = 30;
  un::NotificationContent content;
  content.title = "Calendar";
  add(un::NotificationRequest("C", content, un::CalendarNotificationTrigger::make(everyMinute, true)));
  add(inSeconds("R", 60, true));
  add(inSeconds("A", 1000));
  // The manual clock has not moved since the requests were added, so this is also the moment their
  // intervals count from.
  const double start = Clock::shared().nowSeconds();

  // The move ends at 86445. R's last slot up to there is 1440 times 60, or 86400, and C's last :30
  // is 86430, while both also had many earlier ones that are passed over.
  Clock::shared().advance(86400 + 45);
  EXPECT_EQ(presenter_->takePresented(), (Ids{"A", "R", "C"}));  // in time order: A at 1000, R at 86400, C at 86430
  std::map<std::string, double> deliveredAt;
  center_->getDeliveredNotifications([&](std::vector<un::Notification> all) {
    for (const auto& notification : all) deliveredAt[notification.request().identifier()] = notification.date().timeIntervalSince1970();
  });
  // The map is filled by the callback and must not be read before this. The delivery date is the
  // occurrence's own time, not the 86445 at which the clock stopped.
  Activity::settle();
  EXPECT_EQ(deliveredAt["R"] - start, 86400);
  EXPECT_EQ(deliveredAt["C"] - start, 86430);
  EXPECT_EQ(pendingIds(), (Ids{"C", "R"}));

  Clock::shared().advance(14);  // 86459: nothing more is due
  EXPECT_TRUE(presenter_->takePresented().empty());
  Clock::shared().advance(1);  // R's next slot, 86460
  EXPECT_EQ(presenter_->takePresented(), Ids{"R"});
  Clock::shared().advance(30);  // C's next minute, 86490
  EXPECT_EQ(presenter_->takePresented(), Ids{"C"});

  // The same when nothing ran meanwhile (the machine slept, the clock jumped): once each at start.
  close();
  // R was next due at 86520 and C at 86550, hence R before C at the start. Their latest missed
  // times would give the other order, R at 10086480 and C at 10086450, so start-up sorts
  // differently from a single advance.
  Clock::shared().advance(1e7);
  open();
  EXPECT_EQ(presenter_->takePresented(), (Ids{"R", "C"}));  // in the order they fell due first
  Clock::shared().advance(60);  // from the new now, 10 s past a minute: C at :30, R on its slot at :00
  EXPECT_EQ(presenter_->takePresented(), (Ids{"C", "R"}));
}

// The second add takes the place of the first under the same identifier. At 200 the old time, 100,
// has passed without effect, and at 300 the request fires once.
TEST_F(EmbeddedCenterTest, ReplacingARequestReschedulesIt) {
  open();
  add(inSeconds("A", 100));
  add(inSeconds("A", 300));
  Clock::shared().advance(200);
  EXPECT_TRUE(presenter_->takePresented().empty());
  Clock::shared().advance(100);
  EXPECT_EQ(presenter_->takePresented(), Ids{"A"});
}

TEST_F(EmbeddedCenterTest, RequestsSurviveARestartWithTheirContentAndWhatFellDueFiresAtStart) {
  open();
  un::NotificationContent content;
  content.title = "Rich";
  content.body = "Body";
  // The values cover what a stored form could lose: a date with a fraction of a second, whole and
  // fractional numbers, null, a boolean and nesting. The keys "$date" and "$url" are ordinary user
  // data here and must come back as keys, not be taken for a date or a URL.
  content.userInfo = host::toPlatformDictionary(json::JsonObject{
      {"cap_schedule", json::JsonObject{{"at", foundation::Date(1.8e9 + 1000.25)}, {"$date", 1}}},
      {"cap_extra", json::JsonArray{1, 2.5, "x", nullptr, true, json::JsonObject{{"$url", "y"}}}}});
  content.categoryIdentifier = "chat";
  content.threadIdentifier = "thread";
  content.relevanceScore = 0.5;
  content.interruptionLevel = un::InterruptionLevel::timeSensitive;
  content.sound = un::NotificationSound::named("www/beep.wav");
  content.badge = 3;
  foundation::DateComponents components;
  // The clock starts at 08:00 and the test moves it 540 s in all, so this trigger for 09:00 stays
  // pending throughout.
  components.hour = 9;
  add(un::NotificationRequest("rich", content, un::CalendarNotificationTrigger::make(components, true)));
  add(inSeconds("A", 100));
  add(inSeconds("R", 60, true));
  close();

  // At 500 A has missed its time at 100 and R its slots from 60 to 480. A leaves the pending list
  // when it fires, and R stays, which gives the two requests expected below.
  Clock::shared().advance(500);  // while nothing runs
  open();
  EXPECT_EQ(presenter_->takePresented(), (Ids{"R", "A"}));  // once each, in time order
  const auto requests = pending();
  ASSERT_EQ(requests.size(), 2u);
  const auto& rich = requests[0];
  EXPECT_EQ(rich.identifier(), "rich");
  EXPECT_EQ(rich.content().title, "Rich");
  // Both sides go through the same conversion, so the comparison is by content, nested values
  // included.
  EXPECT_EQ(host::toJsonObject(rich.content().userInfo), host::toJsonObject(content.userInfo));
  EXPECT_EQ(rich.content().categoryIdentifier, "chat");
  EXPECT_EQ(rich.content().threadIdentifier, "thread");
  EXPECT_EQ(rich.content().relevanceScore, 0.5);
  EXPECT_EQ(rich.content().interruptionLevel, un::InterruptionLevel::timeSensitive);
  EXPECT_EQ(rich.content().sound, content.sound);
  EXPECT_EQ(rich.content().badge, 3);
  // The cast succeeds only if the store brought back a calendar trigger and not just a next firing
  // time; the components and the repeat flag are then compared on it.
  auto trigger = std::dynamic_pointer_cast<const un::CalendarNotificationTrigger>(rich.trigger());
  ASSERT_TRUE(trigger);
  EXPECT_EQ(trigger->dateComponents(), components);
  EXPECT_TRUE(trigger->repeats());

  Clock::shared().advance(39);  // R's slots are 60 s apart from its first: the next is at 540
  EXPECT_TRUE(presenter_->takePresented().empty());
  Clock::shared().advance(1);
  EXPECT_EQ(presenter_->takePresented(), Ids{"R"});
}

// Making an attachment already checks its file, so a missing one throws before any request exists.
// The copy is made later, when the request is added.
TEST_F(EmbeddedCenterTest, AttachmentsAreCopiedIntoTheStoreAndLeaveWithTheirRequest) {
  const fs::path source = fs::path(directory_) / "picture.png";
  std::ofstream(source) << "png bytes";
  const auto fileURL = [](const fs::path& path) { return foundation::URL::fileURLWithPath(path.string()); };
  EXPECT_THROW(un::NotificationAttachment::make("x", fileURL(fs::path(directory_) / "missing.png"), {}),
               un::UserNotificationsError);
  EXPECT_THROW(un::NotificationAttachment::make("x", fileURL(source.string() + ".exe"), {}), un::UserNotificationsError);

  open();
  auto request = inSeconds("P", 100);
  // This is a copy of the request's content, so the attachment goes into a new request built from
  // it and the old trigger.
  auto content = request.content();
  content.attachments.push_back(un::NotificationAttachment::make("pic", fileURL(source), {}));
  add(un::NotificationRequest("P", content, request.trigger()));
  // With the source gone and the center restarted, the bytes read below can only come from the
  // store's own copy.
  fs::remove(source);
  close();
  open();

  const auto requests = pending();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0].content().attachments.size(), 1u);
  const auto copy = un::filePath(requests[0].content().attachments[0].url());
  ASSERT_TRUE(copy);
  // The copy sits one folder deep, as Attachments/folder/file, so two steps up lead to
  // Attachments.
  EXPECT_EQ(fs::path(*copy).parent_path().parent_path(), fs::path(directory_) / "Attachments");
  std::string bytes;
  std::getline(std::ifstream(*copy), bytes);
  EXPECT_EQ(bytes, "png bytes");

  Clock::shared().advance(100);  // delivered: the copy is still needed
  EXPECT_TRUE(fs::exists(*copy));
  center_->removeAllDeliveredNotifications();
  Activity::settle();
  // The folder that held the copy has to go too, not just the file in it.
  EXPECT_FALSE(fs::exists(fs::path(*copy).parent_path()));
}

// The host bridge hands out an attachment it checked as a URL beneath the folder it checked it in: the
// copy opens it there, so a link put in its place since (or in place of a folder above it) that leads
// out of the folder fails the request instead of copying what it points to.
TEST_F(EmbeddedCenterTest, AnAttachmentIsCopiedFromBeneathTheFolderItWasCheckedIn) {
  const fs::path folder = fs::path(directory_) / "Documents";
  const fs::path outside = fs::path(directory_) / "outside";
  fs::create_directories(folder / "sub");
  fs::create_directories(outside);
  std::ofstream(outside / "secret.png") << "secret";
  const foundation::URL base = foundation::URL::fileURLWithPath(folder.string(), true);
  // Each case runs in the same order: write the file, make the attachment, which checks it, swap
  // something, then add, which copies. An empty last field means that the add must fail and leave
  // nothing pending.
  const struct {
    std::string name;
    std::string relative;
    std::function<void()> swap;  // what changes between the check and the copy
    std::optional<std::string> copied;
  } cases[] = {
      {"unchanged", "a.png", [] {}, "mine"},
      {"file becomes a link out", "a.png", [&] { fs::remove(folder / "a.png"); fs::create_symlink(outside / "secret.png", folder / "a.png"); },
       std::nullopt},
      {"file becomes a relative link out", "a.png",
       [&] { fs::remove(folder / "a.png"); fs::create_symlink("../outside/secret.png", folder / "a.png"); }, std::nullopt},
      {"folder becomes a link out", "sub/a.png", [&] { fs::remove_all(folder / "sub"); fs::create_directory_symlink(outside, folder / "sub"); },
       std::nullopt},
      {"file becomes a link inside", "a.png", [&] {
         std::ofstream(folder / "b.png") << "mine";
         fs::remove(folder / "a.png");
         fs::create_symlink("b.png", folder / "a.png");
       },
       "mine"},
  };
  open();
  for (const auto& c : cases) {
    fs::create_directories(folder / "sub");
    std::ofstream(folder / c.relative) << "mine";
    // When sub becomes a link to outside, sub/a.png leads to this file. It has to exist, or the
    // case would fail merely because there was nothing to copy.
    std::ofstream(outside / "a.png") << "secret";
    auto content = inSeconds(c.name, 100).content();
    content.attachments.push_back(un::NotificationAttachment::make("pic", foundation::URL::fileURLWithPath(c.relative, false, base), {}));
    c.swap();
    const auto failure = tryAdd(un::NotificationRequest(c.name, content, inSeconds(c.name, 100).trigger()));
    std::optional<std::string> copied;
    for (const auto& request : pending()) {
      // Requests from earlier cases are still pending, since the clock does not move, so the loop
      // picks out the current one by name. If it is absent, copied stays empty.
      if (request.identifier() != c.name) continue;
      std::string bytes;
      std::getline(std::ifstream(*un::filePath(request.content().attachments.at(0).url())), bytes);
      copied = bytes;
    }
    EXPECT_EQ(copied, c.copied) << c.name;
    if (!c.copied) {
      ASSERT_TRUE(failure) << c.name;
      EXPECT_EQ(failure->code(), un::UserNotificationsError::Code::attachmentMoveIntoDataStoreFailed) << c.name;
    }
    // Removes links without following them, so the outside folder keeps its files for the next
    // case, which makes the folder anew.
    fs::remove_all(folder);
  }
}

// A path is given only for a file URL with no host or localhost and an absolute path, with percent
// escapes decoded. An escaped zero byte gives none, because C file calls would end the path there.
TEST(NotificationAttachmentFiles, FileURLsNameLocalPaths) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"file:///var/a%20b/p%C3%BC.png", "/var/a b/p\xc3\xbc.png"},
      {"file://localhost/var/p.png", "/var/p.png"},
      {"file://elsewhere/var/p.png", std::nullopt},  // a file on another machine
      {"https://example.org/p.png", std::nullopt},
      {"file:///var/a%00b.png", std::nullopt},
      {"file:relative.png", std::nullopt},
  };
  for (const auto& [text, path] : cases) EXPECT_EQ(un::filePath(*foundation::URL::fromString(text)), path) << text;
  // The space, #, ? and % all mean something in a URL, so the path survives the round trip only if
  // they are escaped on the way in and decoded on the way out.
  const std::string odd = "/var/a b#1?%.png";
  EXPECT_EQ(un::filePath(foundation::URL::fileURLWithPath(odd)), odd);
}

TEST_F(EmbeddedCenterTest, NotificationsTheApplicationRemovesAreTakenOffTheScreen) {
  open();
  for (const char* identifier : {"A", "B", "C"}) add(inSeconds(identifier, 10));
  Clock::shared().advance(10);
  // The unknown identifier is passed over without reaching the presenter.
  center_->removeDeliveredNotifications({"B", "missing"});
  Activity::settle();
  EXPECT_EQ(presenter_->takeWithdrawn(), Ids{"B"});
  // Dismissing takes A off the delivered list, which is why removing all of them afterwards
  // withdraws only C.
  ASSERT_EQ(center_->respond("A", un::kNotificationDismissActionIdentifier, std::nullopt), std::nullopt);
  Activity::settle();
  EXPECT_TRUE(presenter_->takeWithdrawn().empty());  // the person closed it there already
  center_->removeAllDeliveredNotifications();
  Activity::settle();
  EXPECT_EQ(presenter_->takeWithdrawn(), Ids{"C"});
  EXPECT_TRUE(deliveredIds().empty());
}

TEST_F(EmbeddedCenterTest, AWriteTheStoreRefusesIsReportedAndTheStoreIsWhatCounts) {
  open(std::nullopt);
  add(inSeconds("A", 100));
  // A second connection to the center's own file. The SQL triggers added through it make inserts
  // into the two tables fail while the center runs, and reads still work.
  SQLite::Database db(directory_ + "/notifications.sqlite", SQLite::OPEN_READWRITE);
  db.exec("CREATE TRIGGER refusePending BEFORE INSERT ON pending BEGIN SELECT RAISE(ABORT, 'refused'); END");
  db.exec("CREATE TRIGGER refuseSetting BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'refused'); END");

  const auto failure = tryAdd(inSeconds("B", 50));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), un::UserNotificationsError::Code::storeFailed);
  // B must not linger in memory once its write has failed; the pending list shows what the store
  // holds.
  EXPECT_EQ(pendingIds(), Ids{"A"});

  std::vector<std::pair<bool, bool>> answers;  // granted, failed
  auto ask = [&] {
    center_->requestAuthorization(un::kAuthorizationAlert,
                                  [&](bool granted, std::optional<un::UserNotificationsError> error) {
                                    answers.emplace_back(granted, error.has_value());
                                  });
    Activity::settle();
    // A false result means that the answer was taken, even while the store refuses to keep it. The
    // refusal reaches the application through the request's callback, so answers is complete only
    // after the settle that follows.
    EXPECT_FALSE(center_->answerAuthorizationPrompt(EmbeddedNotificationCenter::AuthorizationAnswer::allow));
    Activity::settle();
  };
  ask();
  // The refused answer leaves the status undecided, which is what allows the second ask to put the
  // question again.
  EXPECT_EQ(settings().authorizationStatus, un::AuthorizationStatus::notDetermined);

  db.exec("DROP TRIGGER refusePending");
  db.exec("DROP TRIGGER refuseSetting");
  ask();
  EXPECT_EQ(answers, (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}}));
  Clock::shared().advance(100);
  EXPECT_EQ(presenter_->takePresented(), Ids{"A"});  // what was stored before the refusals still fires
}

// Firing uses up a one-time request whatever the permission, so it is found neither as pending nor
// as delivered.
TEST_F(EmbeddedCenterTest, WithoutPermissionTriggersFireButNothingIsShownOrKept) {
  open(un::AuthorizationStatus::denied);
  add(inSeconds("A", 10));
  Clock::shared().advance(10);
  EXPECT_TRUE(presenter_->takePresented().empty());
  EXPECT_TRUE(pendingIds().empty());
  EXPECT_TRUE(deliveredIds().empty());
}

TEST_F(EmbeddedCenterTest, ThePersonIsAskedOnceAndTheAnswerIsRemembered) {
  open(std::nullopt);
  EXPECT_EQ(settings().authorizationStatus, un::AuthorizationStatus::notDetermined);
  // True here stands for a refusal: no question is open yet, so there is nothing to answer. The
  // same call gives false once a request has been made.
  EXPECT_TRUE(center_->answerAuthorizationPrompt(EmbeddedNotificationCenter::AuthorizationAnswer::allow));
  std::vector<bool> answers;
  // The second request comes while the first is unanswered. It joins the open prompt, and one
  // answer then calls both callbacks.
  for (int i = 0; i < 2; ++i) {
    center_->requestAuthorization(un::kAuthorizationAlert,
                                  [&](bool granted, std::optional<un::UserNotificationsError>) { answers.push_back(granted); });
  }
  Activity::settle();
  EXPECT_EQ(presenter_->prompts(), 1u);
  EXPECT_TRUE(answers.empty());
  EXPECT_FALSE(center_->answerAuthorizationPrompt(EmbeddedNotificationCenter::AuthorizationAnswer::allow));
  Activity::settle();
  EXPECT_EQ(answers, (std::vector<bool>{true, true}));
  close();

  // The configuration again gives no status, so authorized can only have come from the store.
  open(std::nullopt);
  EXPECT_EQ(settings().authorizationStatus, un::AuthorizationStatus::authorized);
  EXPECT_EQ(settings().notificationCenterSetting, un::NotificationSetting::enabled);
}

// The warnings the platform layer logs while it lives.
class LoggedWarnings {
 public:
  // The sink belongs to the whole process and captures this object, so two of these must not
  // overlap, and the destructor has to unset it before the members go. Make one before opening the
  // center, or the warnings of its start are missed.
  LoggedWarnings() {
    foundation::Log::setSink([this](foundation::Log::Level level, std::string_view line) {
      std::lock_guard lock(mutex_);
      if (level == foundation::Log::Level::warning) lines_.emplace_back(line);
    });
  }
  ~LoggedWarnings() { foundation::Log::setSink({}); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Gives the bytes unchanged, and an empty string for a file that cannot be opened.
std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A damaged database is moved aside with its log and shared-memory files, under a name with the time;
// a warning says where; the center starts empty, and the new store keeps what is added to it.
TEST_F(EmbeddedCenterTest, ADamagedStoreIsMovedAsideAndTheCenterStartsEmpty) {
  const fs::path database = fs::path(directory_) / "notifications.sqlite";
  struct Damage {
    std::string name;
    std::function<void()> inflict;
  };
  const std::vector<Damage> damages = {
      {"garbage", [&] {
         // None of the three files is valid SQLite. The two beside the database carry the names
         // SQLite itself uses for its write-ahead log and shared memory, so they would be picked
         // up by a new database left next to them.
         std::ofstream(database, std::ios::binary) << std::string(8192, 'x');
         std::ofstream(database.string() + "-wal", std::ios::binary) << "not a log";
         std::ofstream(database.string() + "-shm", std::ios::binary) << std::string(32768, '\1');
       }},
      {"truncated", [&] {
         open();
         // The long identifiers make the database many pages long, so cutting it in half loses
         // pages that its start still refers to.
         for (int i = 0; i < 200; ++i) add(inSeconds("T" + std::to_string(i) + std::string(200, 'p'), 1000));
         close();
         fs::resize_file(database, fs::file_size(database) / 2);
       }},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    damage.inflict();
    // Read before the center opens, since opening moves these files away.
    const std::string damagedBytes = contentsOf(database);
    const std::optional<std::string> damagedLog =
        fs::exists(database.string() + "-wal") ? std::optional(contentsOf(database.string() + "-wal")) : std::nullopt;

    LoggedWarnings warnings;
    ASSERT_NO_THROW(open());
    EXPECT_TRUE(pendingIds().empty());
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(directory_)) {
      const std::string name = entry.path().filename().string();
      // The ending leaves out the log and shared-memory files that were moved along, so just the
      // database counts.
      if (name.find("damaged") != std::string::npos && name.ends_with(".sqlite")) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(contentsOf(kept[0]), damagedBytes);
    if (damagedLog) {
      EXPECT_EQ(contentsOf(kept[0].string() + "-wal"), *damagedLog);
    }
    // A new log may exist by now, as the new store can write one. Only the old content must not be
    // found beside the new database.
    EXPECT_FALSE(fs::exists(database.string() + "-wal") && contentsOf(database.string() + "-wal") == "not a log");
    const auto lines = warnings.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(kept[0].string()) != std::string::npos; }))
        << ::testing::PrintToString(lines);

    add(inSeconds("after", 100));
    close();
    open();
    EXPECT_EQ(pendingIds(), Ids{"after"});
    close();
  }
}

TEST_F(EmbeddedCenterTest, AnUnreadableRowIsSkippedWithAWarningAndTheRestIsKept) {
  open();
  add(inSeconds("A", 100));
  add(inSeconds("B", 200));
  close();
  {
    // The inner block closes this connection before the center opens the file again.
    SQLite::Database db(directory_ + "/notifications.sqlite", SQLite::OPEN_READWRITE);
    db.exec("UPDATE pending SET request = 'not a request' WHERE identifier = 'A'");
  }
  LoggedWarnings warnings;
  open();
  EXPECT_EQ(pendingIds(), Ids{"B"});
  const auto lines = warnings.lines();
  // One bad row gives one warning, and B raises none.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("unreadable pending request A"), std::string::npos) << lines[0];
  // A single bad row is no reason to set the whole store aside, so no file may carry the damaged
  // name.
  for (const auto& entry : fs::directory_iterator(directory_)) {
    EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace tideway
