#pragma once

#include <chrono>
#include <filesystem>

namespace tideway::platform::usernotifications::embedded {

// Who delivers the notifications of one store: exactly one process at a time holds this lock on the
// store's folder (an flock on "delivery.lock" there). The running application holds it; the delivery
// agent takes it when it is free and gives it up when the application asks for it: the application
// leaves "delivery.wanted" in the folder while it waits, and the agent does not take the lock while
// that is there. The holder's kind is written in the lock file, so an application that finds another
// instance of itself delivering does not wait for it. The kernel lets go of the lock when its process
// ends, however it ends. Used from one thread at a time.
class DeliveryLock {
 public:
  static constexpr const char* kLockFile = "delivery.lock";
  static constexpr const char* kWantedFile = "delivery.wanted";
  // An application waits for the lock far less than this.
  static constexpr std::chrono::minutes kStaleRequest{1};

  explicit DeliveryLock(std::filesystem::path folder);
  ~DeliveryLock();
  DeliveryLock(const DeliveryLock&) = delete;
  DeliveryLock& operator=(const DeliveryLock&) = delete;

  // The agent: takes the lock when nobody holds it (and nobody asked for it). True when held now.
  bool tryTake();
  // The application: takes the lock, asking the agent to let go and waiting at most `patience` for that
  // (not at all when another instance of the application holds it). True when held now.
  bool takeForApplication(std::chrono::milliseconds patience);
  void release();
  bool held() const { return held_; }
  // Whether takeForApplication found the agent delivering (and so it may have shown notifications whose
  // responses it still hears).
  bool tookFromAgent() const { return tookFromAgent_; }

  // Whether the application waits for the lock.
  bool wanted() const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  enum class Holder { agent, application };
  bool lockNow(Holder holder);
  bool heldByAgent() const;
  void withdrawRequest() const;
  std::filesystem::path folder_;
  int fd_ = -1;
  bool held_ = false;
  bool tookFromAgent_ = false;
};

}  // namespace tideway::platform::usernotifications::embedded
