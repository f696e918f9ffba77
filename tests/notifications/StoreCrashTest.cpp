// The notification store when the process is killed while it writes, and when its file is damaged.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "notifications/NotificationSession.hpp"
#include "platform/usernotifications/embedded/NotificationStore.hpp"
#include "platform/usernotifications/embedded/RequestCoding.hpp"

namespace tideway {
namespace {

namespace fs = std::filesystem;
using json::JsonArray;
using json::JsonObject;
using namespace testing;
namespace embedded = platform::usernotifications::embedded;

constexpr int kBatch = 2000;

std::string batch(const std::string& id, int first) {
  JsonArray list;
  for (int i = 0; i < kBatch; ++i) list.emplace_back(notification(first + i, {{"schedule", JsonObject{{"every", "day"}}}}));
  return callLine(id, "schedule", {{"notifications", list}});
}

void readUntilAnswer(TidewayProcess& process, const std::string& id) {
  while (auto line = process.readLine()) {
    if (line->find("\"id\":\"" + id + "\"") != std::string::npos) return;
  }
  ADD_FAILURE() << "no answer to " << id;
}

std::uintmax_t sizeOf(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

// The store opens, is consistent, and holds whole batches only: at least `confirmed` of them.
void expectWholeBatches(const std::string& database, std::size_t confirmed, const std::string& when) {
  SQLite::Database db(database, SQLite::OPEN_READWRITE);
  EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok") << when;
  embedded::NotificationStore store(database);
  const auto contents = store.load();
  EXPECT_EQ(contents.pending.size() % kBatch, 0u) << when;
  EXPECT_GE(contents.pending.size(), confirmed * kBatch) << when;
  for (const auto& row : contents.pending) ASSERT_TRUE(embedded::decodeRequest(row.request)) << when << ": " << row.identifier;
}

TEST(NotificationStore, AKillDuringAWriteLeavesWholeTransactionsAndWhatWasConfirmed) {
  NotificationSessions sessions;
  const std::string database = sessions.container() + "/Library/UserNotifications/notifications.sqlite";
  std::size_t confirmed = 0;
  int next = 0;
  auto run = [&](const std::string& when, const std::function<void(TidewayProcess&)>& until) {
    {
      TidewayProcess process(TIDEWAY_BINARY, sessions.realTimeArguments());
      until(process);
    }  // killed here
    expectWholeBatches(database, confirmed, when);
  };

  run("killed as soon as the call is answered", [&](TidewayProcess& process) {
    process.send(batch("s", next));
    next += kBatch;
    readUntilAnswer(process, "s");
  });
  run("killed while the log grows", [&](TidewayProcess& process) {
    const auto before = sizeOf(database + "-wal");
    process.send(batch("s", next));
    next += kBatch;
    for (int spins = 0; spins < 10'000'000 && sizeOf(database + "-wal") <= before; ++spins) {
    }
  });
  // A session that ends normally has stored all it confirmed.
  const auto stored = sessions.run({batch("s", next)});
  ASSERT_EQ(stored.exitStatus, 0) << stored.errorText;
  next += kBatch;
  confirmed = 1;
  expectWholeBatches(database, confirmed, "after a session that ended");
  run("killed during the next batch", [&](TidewayProcess& process) {
    process.send(batch("t", next));
    next += kBatch;
    readUntilAnswer(process, "t");
  });
}

// The ids of the pending requests, asked of a runtime that has just started on the container.
std::set<std::int64_t> pendingAfterRestart(TidewayProcess& process) {
  process.send(callLine("pending", "getPending"));
  while (auto line = process.readLine()) {
    const auto message = json::parseJson(*line);
    const auto* object = message ? message->asObject() : nullptr;
    if (!object || object->getString("id") != "pending") continue;
    const auto ids = idsOf(object->getObject("data").value_or(JsonObject{}));
    return {ids.begin(), ids.end()};
  }
  ADD_FAILURE() << "no answer to getPending: " << process.errorText();
  return {};
}

// Rounds of schedule calls in flight and a kill right after one of them was answered; the next round's
// runtime, started on the same container, must list every notification a call confirmed.
TEST(NotificationStore, EveryConfirmedScheduleIsThereAfterAKill) {
  NotificationSessions sessions;
  constexpr int kCalls = 4;
  constexpr int kPerCall = 5;
  constexpr int kRounds = 24;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  std::set<std::int64_t> confirmed;
  int next = 0;
  int rounds = 0;
  for (; rounds < kRounds && (rounds < 4 || std::chrono::steady_clock::now() < deadline); ++rounds) {
    TidewayProcess process(TIDEWAY_BINARY, sessions.realTimeArguments());
    const auto pending = pendingAfterRestart(process);
    for (const auto id : confirmed) ASSERT_TRUE(pending.count(id)) << "confirmed " << id << " is gone after round " << rounds;
    for (int call = 0; call < kCalls; ++call) {
      JsonArray list;
      for (int i = 0; i < kPerCall; ++i) list.emplace_back(notification(next++, {{"schedule", JsonObject{{"every", "day"}}}}));
      process.send(callLine("s" + std::to_string(call), "schedule", {{"notifications", list}}));
    }
    // Killed as soon as the round's chosen call is answered, while the later ones are under way.
    int answered = 0;
    const int killAfter = 1 + rounds % kCalls;
    while (answered < killAfter) {
      const auto line = process.readLine();
      ASSERT_TRUE(line) << "no answer in round " << rounds << ": " << process.errorText();
      const auto message = json::parseJson(*line);
      const auto* result = message ? message->asObject() : nullptr;
      if (!result || result->getString("type") != "result" || result->getString("id") == "pending") continue;
      ++answered;
      ASSERT_EQ(result->getBool("ok"), true) << *line;
      for (const auto id : idsOf(result->getObject("data").value_or(JsonObject{}))) confirmed.insert(id);
    }
    ::kill(process.pid(), SIGKILL);
  }
  TidewayProcess last(TIDEWAY_BINARY, sessions.realTimeArguments());
  const auto pending = pendingAfterRestart(last);
  for (const auto id : confirmed) EXPECT_TRUE(pending.count(id)) << "confirmed " << id << " is gone at the end";
  EXPECT_GE(confirmed.size(), static_cast<std::size_t>(rounds * kPerCall));
}

// A schedule the store refuses is not confirmed: the call is rejected, not resolved.
TEST(NotificationStore, AScheduleTheStoreRefusesIsRejected) {
  NotificationSessions sessions;
  ASSERT_EQ(sessions.run({}).exitStatus, 0);
  {
    SQLite::Database db(sessions.container() + "/Library/UserNotifications/notifications.sqlite", SQLite::OPEN_READWRITE);
    db.exec("CREATE TRIGGER refuse BEFORE INSERT ON pending BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  const JsonObject daily{{"schedule", JsonObject{{"every", "day"}}}};
  const auto session = sessions.run({callLine("s", "schedule", {{"notifications", JsonArray{notification(1, daily)}}})});
  EXPECT_EQ(errorCodeOf(session, "s"), "TQ-PLUG-LNOT-0010") << session.errorText;
  EXPECT_EQ(messagesOfType(session, "result").size(), 1u);
}

// The runtime goes on with an empty store: every plugin is there, and the warning says where the damaged
// file went.
TEST(NotificationStore, ADamagedStoreDoesNotStopTheRuntime) {
  NotificationSessions sessions;
  const fs::path folder = fs::path(sessions.container()) / "Library/UserNotifications";
  fs::create_directories(folder);
  std::ofstream(folder / "notifications.sqlite", std::ios::binary) << std::string(4096, '?');
  const auto session = sessions.run({callLine("s", "schedule", {{"notifications", JsonArray{notification(1)}}}),
                                     callLine("p", "getPending"), CallLines{"App"}("i", "getState")});
  EXPECT_EQ(session.exitStatus, 0) << session.errorText;
  EXPECT_EQ(errorCodeOf(session, "s"), "resolved");
  EXPECT_EQ(errorCodeOf(session, "i"), "resolved");
  std::string kept;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().find("damaged") != std::string::npos) kept = entry.path().string();
  }
  ASSERT_FALSE(kept.empty());
  EXPECT_NE(session.errorText.find(kept), std::string::npos) << session.errorText;
}

}  // namespace
}  // namespace tideway
