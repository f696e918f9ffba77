#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dbus/Variant.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace tideway::platform::dispatch {
class DispatchQueue;
}

namespace tideway::platform::dbus {

enum class Bus { system, session };

// An error answer: its D-Bus name ("org.bluez.Error.InProgress") and message.
struct Error {
  std::string name;
  std::string message;
};

struct MethodCall {
  std::string destination;
  std::string path;
  std::string interface;
  std::string method;
  GVariant* arguments = nullptr;  // a tuple, floating or not (taken over), or none
  // Whether the bus may start the destination's service (D-Bus activation) to answer.
  bool autoStart = false;
};

// A method's answer: the reply's body (a tuple) or the error.
struct Reply {
  Variant body;
  std::optional<Error> error;
  bool ok() const { return !error; }
};

// Which signals a subscription hears. Empty fields match anything.
struct SignalRule {
  std::string sender;
  std::string interface;
  std::string member;
  std::string path;
};

struct Signal {
  std::string path;
  std::string interface;
  std::string member;
  Variant parameters;
};

class Connection;

// Hears signals until destroyed. Destroy it on the queue that hears them: no handler runs after that.
class SignalSubscription {
 public:
  struct State;
  friend class Connection;
  explicit SignalSubscription(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ~SignalSubscription();
  SignalSubscription(const SignalSubscription&) = delete;
  SignalSubscription& operator=(const SignalSubscription&) = delete;

 private:
  std::shared_ptr<State> state_;
};

// One connection to a message bus, with a thread of its own that runs the connection's GLib main
// context. Every call is asynchronous with its own time-out, and its answer, like every signal and name
// change, is handed to the dispatch queue the caller names (held weakly: a queue that is gone drops
// it). Calls in flight count as activity, so a settling system waits for their answers. The methods
// may be called from any thread.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using ReplyHandler = std::function<void(Reply reply)>;
  using SignalHandler = std::function<void(const Signal& signal)>;
  using OwnerHandler = std::function<void(bool hasOwner)>;

  // Connects to the bus at DBUS_SYSTEM_BUS_ADDRESS / DBUS_SESSION_BUS_ADDRESS (or the standard
  // address); nothing, with the reason in `error`, when that fails.
  static std::shared_ptr<Connection> open(Bus bus, std::string& error);
  // Closes the connection: answers still owed are dropped, subscriptions go quiet.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void call(MethodCall call, std::chrono::milliseconds timeout, const std::shared_ptr<dispatch::DispatchQueue>& queue,
            ReplyHandler handler);
  // Sends a signal from this connection (to everyone who listens when `destination` is empty).
  void emitSignal(const std::string& path, const std::string& interface, const std::string& member,
                  GVariant* parameters, const std::string& destination = {});
  std::unique_ptr<SignalSubscription> subscribe(SignalRule rule, const std::shared_ptr<dispatch::DispatchQueue>& queue,
                                                SignalHandler handler);
  // Hears whether `name` has an owner on the bus: once soon after, then at every change.
  std::unique_ptr<SignalSubscription> watchName(std::string name, const std::shared_ptr<dispatch::DispatchQueue>& queue,
                                                OwnerHandler handler);

  struct Thread;

 private:
  friend class SignalSubscription;
  explicit Connection(std::unique_ptr<Thread> thread);
  std::unique_ptr<SignalSubscription> track(std::shared_ptr<SignalSubscription::State> state);
  void release(const std::shared_ptr<SignalSubscription::State>& state);
  std::unique_ptr<Thread> thread_;
};

}  // namespace tideway::platform::dbus
