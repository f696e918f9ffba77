/*
 * Keeps pending requests, delivered notifications and settings in three SQLite tables, written
 * through statements that are prepared once, when the database opens. Opening follows a fixed
 * order: a read-only check for damage, a move aside if there is any, then the connection with its
 * write-ahead log and schema, and last the statements, which need the tables to exist. After that,
 * load() reads the tables whole and apply() runs a list of changes in the order given. Both turn
 * SQLite's exceptions into storeFailed errors, as the constructor does.
 */
#include "platform/usernotifications/embedded/NotificationStore.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "platform/dispatch/Clock.hpp"
#include "platform/foundation/Date.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/usernotifications/NotificationContent.hpp"

namespace tideway::platform::usernotifications::embedded {

namespace {

// IF NOT EXISTS lets this run when another process has just made the tables. The identifier is the
// primary key of both notification tables, which is what makes INSERT OR REPLACE below replace an
// earlier row with the same identifier.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS pending (
  identifier TEXT PRIMARY KEY NOT NULL,
  sequence INTEGER NOT NULL,
  request TEXT NOT NULL,
  next_fire INTEGER,
  folder TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS delivered (
  identifier TEXT PRIMARY KEY NOT NULL,
  sequence INTEGER NOT NULL,
  delivered_at REAL NOT NULL,
  request TEXT NOT NULL,
  folder TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
)";

// Only builds the error; the caller throws it.
UserNotificationsError storeError(const std::string& what) {
  return UserNotificationsError(UserNotificationsError::Code::storeFailed, "The notification store failed: " + what);
}

// What is wrong with the database at `path` when SQLite cannot read it as one: not a database at all, or
// malformed (cut short, overwritten). Nothing when it reads, or is not there. It is read only, so that
// its log stays as it is for whoever looks at a damaged one; any other failure is for the open to report.
std::optional<std::string> damageOf(const std::string& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  try {
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    db.exec("PRAGMA busy_timeout = 5000");
    // quick_check answers with the one row "ok", or with descriptions of what is wrong; the first
    // of those is enough for the warning.
    if (std::string check = db.execAndGet("PRAGMA quick_check").getString(); check != "ok") return check;
  } catch (const SQLite::Exception& error) {
    // The low byte of an extended result code is its primary code: 267 (SQLITE_CORRUPT_VTAB) & 255
    // = 11, which is SQLITE_CORRUPT.
    const int primary = error.getErrorCode() & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return std::string(error.what());
  }
  // Errors such as a lock held too long end here too: they say nothing about the data, so the
  // database must not be moved aside for them.
  return std::nullopt;
}

// "notifications-damaged-20260102T030405Z.sqlite" beside the database, a free name for the time now.
std::filesystem::path damagedName(const std::filesystem::path& database) {
  std::string stamp = foundation::formatISO8601(foundation::Date(dispatch::Clock::shared().nowSeconds()));
  std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
  const std::string stem = database.stem().string() + "-damaged-" + stamp;
  std::filesystem::path name = database.parent_path() / (stem + database.extension().string());
  // A second database moved within the same second ends in "-2" before its extension, the next in
  // "-3". Without this the rename could replace the one kept earlier.
  for (int again = 2; std::filesystem::exists(name); ++again) {
    name = database.parent_path() / (stem + "-" + std::to_string(again) + database.extension().string());
  }
  return name;
}

// Moves the database and its log and shared-memory files aside, so that a new database starts clean
// and the damaged one is kept for whoever wants to look at it. Gives where it went.
std::filesystem::path moveAside(const std::filesystem::path& database) {
  const auto kept = damagedName(database);
  std::error_code error;
  // The database goes first: if this fails, nothing has moved and no new database is started.
  std::filesystem::rename(database, kept, error);
  if (error) throw storeError("cannot move the damaged " + database.string() + " aside: " + error.message());
  // SQLite finds a log by the name of its database, so each companion takes the kept name plus its
  // own suffix and still belongs to the moved file.
  for (const char* companion : {"-wal", "-shm"}) {
    const std::filesystem::path from = database.string() + companion;
    if (!std::filesystem::exists(from)) continue;
    std::filesystem::rename(from, kept.string() + companion, error);
    // A log left behind would be played into the new database.
    if (error && !std::filesystem::remove(from, error)) {
      throw storeError("cannot move " + from.string() + " aside: " + error.message());
    }
  }
  return kept;
}

// Binding an index without a value binds NULL, which load() turns back into no value.
void bindOptional(SQLite::Statement& statement, int index, const std::optional<std::int64_t>& value) {
  if (value) {
    statement.bind(index, static_cast<std::int64_t>(*value));
  } else {
    statement.bind(index);
  }
}

}  // namespace

// One connection and the statements prepared on it. db has to stay the first member: members are
// built in the order of declaration and destroyed in reverse, so the connection is there before a
// statement is prepared and outlives them all.
struct NotificationStore::Statements {
  SQLite::Database db;
  SQLite::Statement putPending;
  SQLite::Statement setNextFire;
  SQLite::Statement deletePending;
  SQLite::Statement deleteAllPending;
  SQLite::Statement putDelivered;
  SQLite::Statement deleteDelivered;
  SQLite::Statement deleteAllDelivered;
  SQLite::Statement putSetting;

  static SQLite::Database open(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Comes before the steps that may need a lock, so that a busy database is waited for up to 5
    // seconds instead of failing at once.
    db.exec("PRAGMA busy_timeout = 5000");
    const std::string mode = db.execAndGet("PRAGMA journal_mode = WAL").getString();
    if (mode != "wal") throw storeError("the database cannot use a write-ahead log (" + mode + ")");
    // With a write-ahead log, FULL syncs the log at each commit; NORMAL could lose the latest
    // commits in a power cut.
    db.exec("PRAGMA synchronous = FULL");
    // A new database has user_version 0. With kSchemaVersion at 1, a 0 gets the schema below, a 1
    // is used as it is and a 2 is refused.
    const int version = db.execAndGet("PRAGMA user_version").getInt();
    if (version > kSchemaVersion) {
      throw storeError("the database was made by a newer version (schema " + std::to_string(version) + ")");
    }
    if (version < kSchemaVersion) {
      // The tables and the version number are committed together, so a crash cannot leave one
      // without the other. IMMEDIATE takes the write lock at the start: a second process opening a
      // new database waits here, then finds the tables made.
      SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
      db.exec(kSchema);
      db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
      transaction.commit();
    }
    return db;
  }

  explicit Statements(const std::string& path)
      : db(open(path)),
        putPending(db, "INSERT OR REPLACE INTO pending (identifier, sequence, request, next_fire, folder) "
                       "VALUES (?, ?, ?, ?, ?)"),
        setNextFire(db, "UPDATE pending SET next_fire = ? WHERE identifier = ?"),
        deletePending(db, "DELETE FROM pending WHERE identifier = ?"),
        deleteAllPending(db, "DELETE FROM pending"),
        putDelivered(db, "INSERT OR REPLACE INTO delivered (identifier, sequence, delivered_at, request, folder) "
                         "VALUES (?, ?, ?, ?, ?)"),
        deleteDelivered(db, "DELETE FROM delivered WHERE identifier = ?"),
        deleteAllDelivered(db, "DELETE FROM delivered"),
        putSetting(db, "INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)") {}

  // A statement must be reset before it can be bound again. Clearing makes a parameter that is not
  // bound next time NULL instead of the previous row's value.
  static void run(SQLite::Statement& statement) {
    statement.exec();
    statement.reset();
    statement.clearBindings();
  }

  // Runs one change through its prepared statement. It begins no transaction of its own and relies
  // on the one NotificationStore::apply holds. An update or delete whose identifier matches no row
  // changes nothing and is no error. A new kind of Change needs a branch here, since one without a
  // branch would be passed over silently.
  void apply(const Change& change) {
    if (auto* put = std::get_if<PutPending>(&change)) {
      putPending.bind(1, put->row.identifier);
      putPending.bind(2, static_cast<std::int64_t>(put->row.sequence));
      putPending.bind(3, put->row.request);
      bindOptional(putPending, 4, put->row.nextFire);
      putPending.bind(5, put->row.folder);
      run(putPending);
    } else if (auto* set = std::get_if<SetNextFire>(&change)) {
      bindOptional(setNextFire, 1, set->nextFire);
      setNextFire.bind(2, set->identifier);
      run(setNextFire);
    } else if (auto* remove = std::get_if<DeletePending>(&change)) {
      deletePending.bind(1, remove->identifier);
      run(deletePending);
    } else if (std::holds_alternative<DeleteAllPending>(change)) {
      run(deleteAllPending);
    } else if (auto* deliver = std::get_if<PutDelivered>(&change)) {
      putDelivered.bind(1, deliver->row.identifier);
      putDelivered.bind(2, static_cast<std::int64_t>(deliver->row.sequence));
      putDelivered.bind(3, deliver->row.deliveredAt);
      putDelivered.bind(4, deliver->row.request);
      putDelivered.bind(5, deliver->row.folder);
      run(putDelivered);
    } else if (auto* removeDelivered = std::get_if<DeleteDelivered>(&change)) {
      deleteDelivered.bind(1, removeDelivered->identifier);
      run(deleteDelivered);
    } else if (std::holds_alternative<DeleteAllDelivered>(change)) {
      run(deleteAllDelivered);
    } else if (auto* setting = std::get_if<PutSetting>(&change)) {
      putSetting.bind(1, setting->key);
      putSetting.bind(2, setting->value);
      run(putSetting);
    }
  }
};

NotificationStore::NotificationStore(const std::string& path) {
  // The check opens and closes its own connection, so this object holds none while the files move.
  // Afterwards the path is free, and opening it creates a new database.
  if (const auto damage = damageOf(path)) {
    const auto kept = moveAside(path);
    foundation::Log::warning("notification store: " + path + " is damaged (" + *damage + "); moved it to " +
                             kept.string() + " and started with an empty store");
  }
  try {
    statements_ = std::make_unique<Statements>(path);
  } catch (const SQLite::Exception& error) {
    throw storeError(path + ": " + error.what());
  }
}

NotificationStore::~NotificationStore() = default;

// Column indexes count from 0 here, while the parameters bound in Statements::apply count from 1.
// A failure part-way throws, so the caller gets all the contents or none.
StoreContents NotificationStore::load() {
  StoreContents contents;
  try {
    auto& db = statements_->db;
    SQLite::Statement pending(db, "SELECT identifier, sequence, request, next_fire, folder FROM pending ORDER BY sequence");
    while (pending.executeStep()) {
      StoredPending row{pending.getColumn(0).getString(), pending.getColumn(1).getInt64(),
                        pending.getColumn(2).getString(), std::nullopt, pending.getColumn(4).getString()};
      // getInt64 gives 0 for NULL, which would pass for a fire time in 1970, so NULL is tested
      // first.
      if (!pending.getColumn(3).isNull()) row.nextFire = pending.getColumn(3).getInt64();
      contents.pending.push_back(std::move(row));
    }
    SQLite::Statement delivered(
        db, "SELECT identifier, sequence, delivered_at, request, folder FROM delivered ORDER BY sequence");
    while (delivered.executeStep()) {
      contents.delivered.push_back({delivered.getColumn(0).getString(), delivered.getColumn(1).getInt64(),
                                    delivered.getColumn(2).getDouble(), delivered.getColumn(3).getString(),
                                    delivered.getColumn(4).getString()});
    }
    SQLite::Statement settings(db, "SELECT key, value FROM settings");
    while (settings.executeStep()) contents.settings[settings.getColumn(0).getString()] = settings.getColumn(1).getString();
  } catch (const SQLite::Exception& error) {
    throw storeError(error.what());
  }
  return contents;
}

// The order of the list matters: DeletePending and then PutPending for one identifier leaves the
// new row, while the reverse leaves none.
void NotificationStore::apply(const std::vector<Change>& changes) {
  // Without this, an empty list would still take the write lock.
  if (changes.empty()) return;
  try {
    // An exception destroys the uncommitted transaction, and so rolls it back, before the handler
    // below runs.
    SQLite::Transaction transaction(statements_->db, SQLite::TransactionBehavior::IMMEDIATE);
    for (const auto& change : changes) statements_->apply(change);
    transaction.commit();
  } catch (const SQLite::Exception& error) {
    // A statement that failed half-way must not keep its bindings for the next transaction.
    for (auto* statement : {&statements_->putPending, &statements_->setNextFire, &statements_->deletePending,
                            &statements_->deleteAllPending, &statements_->putDelivered, &statements_->deleteDelivered,
                            &statements_->deleteAllDelivered, &statements_->putSetting}) {
      // Resetting a statement whose last step failed reports that failure again. tryReset returns
      // it instead of throwing, so the remaining statements are still cleaned up and the caller
      // gets the storeFailed error.
      statement->tryReset();
      statement->clearBindings();
    }
    throw storeError(error.what());
  }
}

}  // namespace tideway::platform::usernotifications::embedded
