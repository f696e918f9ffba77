/*
 * Keeps notification responses in an SQLite table, so that one side can leave them and another
 * collect them later. Adding inserts a row and then touches a file beside the store as the signal;
 * taking reads the rows in insertion order, rebuilds the responses and empties the table in one
 * transaction. Both use the single connection the constructor opens, and SQLite's exceptions leave
 * as the module's own error.
 */
#include "platform/usernotifications/embedded/ResponseInbox.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <fstream>

#include "platform/usernotifications/embedded/RequestCoding.hpp"

namespace tideway::platform::usernotifications::embedded {

namespace {

// Beside the center's tables; a store without it is read as before.
constexpr const char* kTable = R"(
CREATE TABLE IF NOT EXISTS responses (
  sequence INTEGER PRIMARY KEY AUTOINCREMENT,
  identifier TEXT NOT NULL,
  action TEXT NOT NULL,
  text TEXT,
  delivered_at REAL NOT NULL,
  request TEXT NOT NULL
);
)";

UserNotificationsError inboxError(const std::string& what) {
  return UserNotificationsError(UserNotificationsError::Code::storeFailed, "The notification store failed: " + what);
}

}  // namespace

struct ResponseInbox::Database {
  SQLite::Database db;
  explicit Database(const std::string& path) : db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    // Set first, so that the statements after it also wait up to 5 seconds for another
    // connection's lock before failing.
    db.exec("PRAGMA busy_timeout = 5000");
    db.execAndGet("PRAGMA journal_mode = WAL");
    // With a write-ahead log, FULL syncs the log at each commit; NORMAL could lose the latest
    // responses on a power cut.
    db.exec("PRAGMA synchronous = FULL");
    db.exec(kTable);
  }
};

ResponseInbox::ResponseInbox(const std::filesystem::path& folder) : folder_(folder) {
  try {
    std::filesystem::create_directories(folder);
    // SQLite creates a missing database file but not its folder, hence the order.
    database_ = std::make_unique<Database>((folder / "notifications.sqlite").string());
  } catch (const std::exception& error) {
    throw inboxError(error.what());
  }
}

// Defined here because unique_ptr can only delete Database where the type is complete.
ResponseInbox::~ResponseInbox() = default;

void ResponseInbox::put(const Notification& notification, const std::string& actionIdentifier,
                        std::optional<std::string> text) {
  try {
    SQLite::Statement insert(database_->db,
                             "INSERT INTO responses (identifier, action, text, delivered_at, request) VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, notification.request().identifier());
    insert.bind(2, actionIdentifier);
    if (text) {
      insert.bind(3, *text);
    } else {
      // Binds NULL, which take() reads as a plain action; an empty text stays a text-input
      // response.
      insert.bind(3);
    }
    insert.bind(4, notification.date().timeIntervalSince1970());
    insert.bind(5, encodeRequest(notification.request()));
    insert.exec();
  } catch (const SQLite::Exception& error) {
    throw inboxError(error.what());
  }
  // The insert has committed by now, so whoever notices the file finds the row.
  std::ofstream(folder_ / kWaitingFile, std::ios::trunc).flush();
}

std::vector<std::shared_ptr<const NotificationResponse>> ResponseInbox::take() {
  std::vector<std::shared_ptr<const NotificationResponse>> responses;
  try {
    // IMMEDIATE takes the write lock before reading, so no other connection can add a row that the
    // DELETE would drop unread.
    SQLite::Transaction transaction(database_->db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement select(database_->db,
                             "SELECT action, text, delivered_at, request FROM responses ORDER BY sequence");
    while (select.executeStep()) {
      auto request = decodeRequest(select.getColumn(3).getString());
      // A row that does not decode is passed over, and the DELETE below removes it with the
      // others.
      if (!request) continue;
      Notification notification(foundation::Date(select.getColumn(2).getDouble()), std::move(*request));
      const std::string action = select.getColumn(0).getString();
      if (select.getColumn(1).isNull()) {
        responses.push_back(std::make_shared<NotificationResponse>(std::move(notification), action));
      } else {
        responses.push_back(std::make_shared<TextInputNotificationResponse>(std::move(notification), action,
                                                                            select.getColumn(1).getString()));
      }
    }
    database_->db.exec("DELETE FROM responses");
    // An exception before this point rolls the DELETE back, and the rows wait for the next take.
    transaction.commit();
  } catch (const SQLite::Exception& error) {
    throw inboxError(error.what());
  }
  return responses;
}

}  // namespace tideway::platform::usernotifications::embedded
