// The notification store when the process is killed while it writes.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>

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

}  // namespace
}  // namespace tideway
