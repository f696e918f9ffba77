// Scheduling 10,000 notifications in one "schedule" call and reading them back, and the cost of a fired
// trigger against the number pending. Runs the plugin on the embedded center in a temporary folder.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>

#include "host/HostLog.hpp"
#include "notifications/LocalNotificationsPlugin.hpp"
#include "platform/dispatch/Activity.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/usernotifications/embedded/EmbeddedNotificationCenter.hpp"
#include "support/TidewayProcess.hpp"

namespace {

using namespace tideway;
namespace un = platform::usernotifications;
using Clock = std::chrono::steady_clock;
using json::JsonArray;
using json::JsonObject;

// Turns the plugin's asynchronous answer into a blocking wait. Each channel serves one call: a
// second answer or a second wait would throw std::future_error, because a promise is set once and
// gives out its future once.
class WaitingChannel : public host::CallChannel {
 public:
  void answer(host::CallAnswer answer) override { promise_.set_value(std::move(answer)); }
  host::CallAnswer wait() { return promise_.get_future().get(); }

 private:
  std::promise<host::CallAnswer> promise_;
};

// Runs one plugin method to its answer, blocking the caller until it comes. The method name must
// be one the plugin has, as the lookup is dereferenced directly. The fixed id "1" can be reused
// because each call waits on a channel of its own.
host::CallAnswer call(notifications::LocalNotificationsPlugin& plugin, const std::string& method, JsonObject options) {
  auto channel = std::make_shared<WaitingChannel>();
  host::PluginCall pluginCall("1", method, std::move(options), channel);
  plugin.method(method)->method(pluginCall);
  return channel->wait();
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Setup {
  std::string directory = testing::makeTemporaryDirectory("tideway-bench");
  std::shared_ptr<un::embedded::EmbeddedNotificationCenter> center;
  std::shared_ptr<notifications::LocalNotificationsPlugin> plugin = std::make_shared<notifications::LocalNotificationsPlugin>();

  // The center is started and made current before the plugin is attached and loaded, so whatever
  // the plugin asks of the current center from then on reaches this one.
  Setup() {
    center = std::make_shared<un::embedded::EmbeddedNotificationCenter>(un::embedded::EmbeddedNotificationCenter::Configuration{
        directory, un::AuthorizationStatus::authorized, std::nullopt, nullptr});
    center->start();
    un::UserNotificationCenter::setCurrent(center);
    plugin->attach(nullptr, {}, nullptr);
    plugin->load();
  }
  // The center is process-wide, so it is withdrawn before this object's reference goes and its
  // folder is deleted. The plugin member outlives this body.
  ~Setup() {
    un::UserNotificationCenter::setCurrent(nullptr);
    center.reset();
    std::filesystem::remove_all(directory);
  }

  // Schedules ids first to first + count - 1 in one call, so (0, 100) gives 0 to 99. The answer is
  // dropped, and settling here keeps leftover work out of what the caller times next.
  void schedule(int first, int count, const JsonObject& schedule) {
    JsonArray list;
    for (int i = first; i < first + count; ++i) {
      list.emplace_back(JsonObject{{"id", i}, {"title", "Reminder " + std::to_string(i)}, {"body", "Time to stretch"},
                                   {"schedule", schedule}, {"extra", JsonObject{{"n", i}}}});
    }
    call(*plugin, "schedule", {{"notifications", std::move(list)}});
    platform::dispatch::Activity::settle();
  }
};

void scheduleAndReadBack() {
  Setup setup;
  JsonArray list;
  for (int i = 0; i < 10000; ++i) {
    list.emplace_back(JsonObject{{"id", i}, {"title", "Reminder " + std::to_string(i)}, {"body", "Time to stretch"},
                                 {"schedule", JsonObject{{"every", "day"}}}, {"extra", JsonObject{{"n", i}}}});
  }
  // The list is built before the clock starts, so making the JSON is not counted.
  auto start = Clock::now();
  auto answer = call(*setup.plugin, "schedule", {{"notifications", std::move(list)}});
  const double answered = millisecondsSince(start);
  platform::dispatch::Activity::settle();
  // Measured from the same start, so this figure includes the time to the answer.
  const double stored = millisecondsSince(start);
  start = Clock::now();
  auto pending = call(*setup.plugin, "getPending", {});
  const double listed = millisecondsSince(start);
  std::printf("schedule 10000 in one call: answered %.1f ms, stored %.1f ms (%s)\n", answered, stored,
              answer.ok ? "ok" : answer.message.c_str());
  std::printf("getPending with 10000 pending: %.1f ms (%zu listed)\n", listed,
              pending.data ? pending.data->getArray("notifications")->size() : 0);
}

// Fires 1,000 one-off triggers a second apart with `pending` others waiting for next year.
double microsecondsPerFiredTrigger(int pending) {
  Setup setup;
  setup.schedule(0, pending, JsonObject{{"every", "year"}});
  const int fired = 1000;
  JsonArray list;
  for (int i = 0; i < fired; ++i) {
    // Ids from 2000000 stay clear of the waiting ones, which run from 0 to pending - 1.
    list.emplace_back(JsonObject{{"id", 2000000 + i},
                                 {"title", "t"},
                                 {"body", "b"},
                                 {"schedule", JsonObject{{"at", platform::foundation::Date::now().addingTimeInterval(i + 1.0)}}}});
  }
  call(*setup.plugin, "schedule", {{"notifications", std::move(list)}});
  platform::dispatch::Activity::settle();
  // Only the firing is timed. The triggers fall due 1 to 1000 seconds ahead, so advancing by 1000
  // takes in the last one.
  const auto start = Clock::now();
  platform::dispatch::Clock::shared().advance(fired);
  // Milliseconds for the whole batch become microseconds per trigger: 50 ms over 1000 triggers is
  // 50 us each.
  return millisecondsSince(start) * 1000.0 / fired;
}

}  // namespace

int main() {
  host::HostLog::setSink([](host::HostLog::Level, std::string_view) {});
  // Must come before anything is scheduled, since the firing test moves this clock by hand. The
  // timings use steady_clock, which keeps running in real time.
  platform::dispatch::Clock::shared().useManual(platform::dispatch::Clock::shared().now());
  scheduleAndReadBack();
  for (int pending : {100, 1000, 10000}) {
    std::printf("fired trigger with %5d pending: %.0f us each\n", pending, microsecondsPerFiredTrigger(pending));
  }
  return 0;
}
