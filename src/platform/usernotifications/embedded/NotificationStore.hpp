#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tideway::platform::usernotifications::embedded {

// One pending request as stored: its encoded form, its place in the order of additions, the next time
// it fires (microseconds since 1970; none: never again) and the folder of its attachment copies.
struct StoredPending {
  std::string identifier;
  std::int64_t sequence = 0;
  std::string request;
  std::optional<std::int64_t> nextFire;
  std::string folder;
};

struct StoredDelivered {
  std::string identifier;
  std::int64_t sequence = 0;
  double deliveredAt = 0;  // seconds since 1970
  std::string request;
  std::string folder;
};

struct StoreContents {
  std::vector<StoredPending> pending;      // in sequence order
  std::vector<StoredDelivered> delivered;  // in sequence order
  std::map<std::string, std::string> settings;
};

// The notification center's database: pending requests, delivered notifications and settings, in one
// SQLite file. Each apply is one transaction, durable when it returns (WAL with full sync), so what
// was confirmed survives a crash or a power cut and a write cut short leaves nothing half-written.
// Used from one thread at a time.
class NotificationStore {
 public:
  struct PutPending {
    StoredPending row;
  };
  struct SetNextFire {
    std::string identifier;
    std::optional<std::int64_t> nextFire;
  };
  struct DeletePending {
    std::string identifier;
  };
  struct DeleteAllPending {};
  struct PutDelivered {
    StoredDelivered row;
  };
  struct DeleteDelivered {
    std::string identifier;
  };
  struct DeleteAllDelivered {};
  struct PutSetting {
    std::string key;
    std::string value;
  };
  using Change = std::variant<PutPending, SetNextFire, DeletePending, DeleteAllPending, PutDelivered, DeleteDelivered,
                              DeleteAllDelivered, PutSetting>;

  static constexpr int kSchemaVersion = 1;

  // Opens the database at `path`, creating it (and its schema) when missing. A damaged database (not a
  // database, or malformed) is moved aside with its companions, under a name with the time, and a new
  // one is made; a warning says where the old one went. Throws UserNotificationsError (storeFailed) when
  // it cannot be opened or was made by a newer version.
  explicit NotificationStore(const std::string& path);
  ~NotificationStore();
  NotificationStore(const NotificationStore&) = delete;
  NotificationStore& operator=(const NotificationStore&) = delete;

  StoreContents load();
  // All changes in one transaction, or none of them; throws UserNotificationsError (storeFailed).
  void apply(const std::vector<Change>& changes);

 private:
  struct Statements;
  std::unique_ptr<Statements> statements_;
};

}  // namespace tideway::platform::usernotifications::embedded
