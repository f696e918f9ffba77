/*
 * Runs a GDBus connection on a thread of its own and passes what arrives to the callers' dispatch
 * queues. Calls, signals, subscriptions and their removal are posted as work to that bus thread,
 * so the caller doesn't wait for the bus there. Answers and signals take the way back: GDBus
 * invokes a callback on the bus thread, which queues the handler on the DispatchQueue given with
 * the request. Queues are held weakly, and a result whose queue is gone is dropped. Closing
 * cancels open calls, undoes live subscriptions, drains the context and joins the thread before
 * the connection is closed.
 */
#include "platform/dbus/Connection.hpp"

#include <gio/gio.h>

#include <atomic>
#include <set>
#include <thread>

#include "platform/dispatch/Activity.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::platform::dbus {

using dispatch::DispatchQueue;

// The bus thread: it runs the connection's main context, where GDBus delivers answers and signals.
// Everything below that touches `pendingCalls` or `live` runs there.
struct Connection::Thread {
  // Owned: open() hands over its reference, and the destructor gives it back.
  GDBusConnection* connection = nullptr;
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GCancellable* cancellable = g_cancellable_new();
  std::thread thread;
  // Counts calls handed to GDBus whose onReply hasn't run yet. A call still waiting in a posted
  // block isn't included.
  int pendingCalls = 0;
  // Subscriptions currently registered with GDBus, kept so that closing the connection can undo
  // those whose owners still hold them.
  std::set<std::shared_ptr<SignalSubscription::State>> live;

  // Must come after the thread has been joined: the loop and context are in use until then, and
  // destroying a joinable std::thread ends the process.
  ~Thread() {
    if (connection) g_object_unref(connection);
    g_object_unref(cancellable);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void start() {
    thread = std::thread([this] {
      // GDBus delivers replies, signals and name changes to the context that is the thread default
      // when the request is made. Without this push they would go to the global default context
      // instead.
      g_main_context_push_thread_default(context);
      g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
    });
  }

  // Runs `work` on the bus thread, always later (never inline in the caller).
  void post(std::function<void()> work) {
    // Idle sources of equal priority run in the order they were attached, so posted blocks keep
    // their order: a subscribe runs before the release that follows it.
    GSource* source = g_idle_source_new();
    auto task = std::make_unique<std::function<void()>>(std::move(work));
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          // Runs the work once. Removing the source also calls the deleter that frees the task.
          return G_SOURCE_REMOVE;
        },
        task.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context);
    // The context holds its own reference after the attach, so the source lives until it has run.
    g_source_unref(source);
  }
};

// Shared by the subscription object, the live set, GDBus's user data and queued handler blocks, so
// it outlasts whichever goes first. The fields are filled in before the state is posted;
// afterwards just active and id change. A non-empty watchedName marks a name watch that uses
// onOwner; otherwise rule and onSignal apply.
struct SignalSubscription::State {
  std::atomic<bool> active{true};
  std::weak_ptr<Connection> connection;
  std::weak_ptr<DispatchQueue> queue;
  Connection::SignalHandler onSignal;
  Connection::OwnerHandler onOwner;
  SignalRule rule;
  std::string watchedName;
  guint id = 0;  // bus thread
};

namespace {

// What one call needs when its answer comes. It is owned by a raw pointer on its way through
// GDBus, and onReply takes it back.
struct PendingCall {
  std::weak_ptr<DispatchQueue> queue;
  Connection::ReplyHandler handler;
  Connection::Thread* thread;
};

// GDBus reads null, not an empty string, as "not given": a rule without a sender matches signals
// from anyone, and a signal without a destination is broadcast.
const char* orNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Takes the D-Bus error name from a remote error, or picks a standard one for local failures. A
// message "GDBus.Error:org.example.Busy: try later" gives the name org.example.Busy and, once the
// prefix is stripped, the message "try later". Stripping changes the error in place, so it has to
// precede the copy of the message.
Error errorFrom(GError* error) {
  Error out;
  if (gchar* remote = g_dbus_error_get_remote_error(error)) {
    out.name = remote;
    g_free(remote);
    g_dbus_error_strip_remote_error(error);
  } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    out.name = "org.freedesktop.DBus.Error.NoReply";
  } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) {
    out.name = "org.freedesktop.DBus.Error.Disconnected";
  } else {
    out.name = "org.freedesktop.DBus.Error.Failed";
  }
  out.message = error->message;
  return out;
}

// Runs on the bus thread once per call, whether it succeeded, failed, timed out or was cancelled.
void onReply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  --pending->thread->pendingCalls;
  GError* error = nullptr;
  GVariant* body = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  Reply reply;
  if (body) reply.body = Variant::take(body);
  // Cancellation comes from the connection's destructor. The handler is then dropped without being
  // called.
  const bool closing = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) {
    reply.error = errorFrom(error);
    g_error_free(error);
  }
  if (!closing) {
    if (auto queue = pending->queue.lock()) {
      queue->async([handler = std::move(pending->handler), reply = std::move(reply)]() mutable {
        handler(std::move(reply));
      });
    }
  }
  // Balances the begin() in call() on each path, cancelled calls and vanished queues included, and
  // comes after the handler has been queued.
  dispatch::Activity::end();
}

void onSignal(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface, const gchar* member,
              GVariant* parameters, gpointer data) {
  // Copies the shared pointer, so the queued block keeps the state alive even if GDBus deletes its
  // user data first.
  auto state = *static_cast<std::shared_ptr<SignalSubscription::State>*>(data);
  if (!state->active) return;
  auto queue = state->queue.lock();
  if (!queue) return;
  queue->async([state, signal = Signal{path, interface, member, Variant::ref(parameters)}] {
    // Checked again on the queue, because the subscription may have been dropped after the signal
    // was queued.
    if (state->active) state->onSignal(signal);
  });
}

void onOwner(const std::shared_ptr<SignalSubscription::State>& state, bool hasOwner) {
  if (!state->active) return;
  if (auto queue = state->queue.lock()) {
    queue->async([state, hasOwner] {
      if (state->active) state->onOwner(hasOwner);
    });
  }
}

void deleteState(gpointer data) { delete static_cast<std::shared_ptr<SignalSubscription::State>*>(data); }

// Gives GDBus a heap-allocated shared pointer as user data; deleteState frees it when GDBus lets
// go of the registration.
gpointer stateData(const std::shared_ptr<SignalSubscription::State>& state) {
  return std::make_unique<std::shared_ptr<SignalSubscription::State>>(state).release();
}

}  // namespace

std::shared_ptr<Connection> Connection::open(Bus bus, std::string& error) {
  GError* gerror = nullptr;
  // Looks up the address and opens a private connection rather than using g_bus_get_sync, whose
  // connection is shared across the process and mustn't be closed by one user.
  gchar* address =
      g_dbus_address_get_for_bus_sync(bus == Bus::system ? G_BUS_TYPE_SYSTEM : G_BUS_TYPE_SESSION, nullptr, &gerror);
  if (!address) {
    error = gerror->message;
    g_error_free(gerror);
    return nullptr;
  }
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &gerror);
  g_free(address);
  if (!connection) {
    error = gerror->message;
    g_error_free(gerror);
    return nullptr;
  }
  // Losing the bus must not end the process, which is what GDBus does when this is on.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  auto thread = std::make_unique<Thread>();
  thread->connection = connection;
  thread->start();
  return std::shared_ptr<Connection>(new Connection(std::move(thread)));
}

Connection::Connection(std::unique_ptr<Thread> thread) : thread_(std::move(thread)) {}

Connection::~Connection() {
  // Makes outstanding calls finish at once, so the drain below needn't wait for their timeouts.
  g_cancellable_cancel(thread_->cancellable);
  Thread* thread = thread_.get();
  thread->post([thread] {
    for (const auto& state : thread->live) {
      if (!state->watchedName.empty()) {
        g_bus_unwatch_name(state->id);
      } else {
        g_dbus_connection_signal_unsubscribe(thread->connection, state->id);
      }
    }
    thread->live.clear();
    // Cancelled calls and released subscriptions finish in later iterations; wait for all of them.
    while (thread->pendingCalls > 0 || g_main_context_pending(thread->context)) {
      // Blocks just while calls are outstanding. With none left it handles what is ready and
      // returns, since waiting could then last forever.
      g_main_context_iteration(thread->context, thread->pendingCalls > 0);
    }
    g_main_loop_quit(thread->loop);
  });
  // A thread can't join itself, so the last reference has to go away outside the bus thread.
  thread_->thread.join();
  // Signals just emitted go out before the connection closes.
  g_dbus_connection_flush_sync(thread_->connection, nullptr, nullptr);
  g_dbus_connection_close_sync(thread_->connection, nullptr, nullptr);
}

void Connection::call(MethodCall call, std::chrono::milliseconds timeout,
                      const std::shared_ptr<DispatchQueue>& queue, ReplyHandler handler) {
  dispatch::Activity::begin();
  // Takes a full reference that lasts until the posted block runs. GDBus would otherwise consume a
  // floating one, and the unref after the call would be one too many.
  if (call.arguments) g_variant_ref_sink(call.arguments);
  auto pending = std::make_unique<PendingCall>(PendingCall{queue, std::move(handler), thread_.get()});
  Thread* thread = thread_.get();
  // Released to a raw pointer because std::function needs a copyable closure, which a unique_ptr
  // would prevent.
  thread->post([thread, call = std::move(call), timeout, pending = pending.release()] {
    ++thread->pendingCalls;
    g_dbus_connection_call(thread->connection, orNull(call.destination), call.path.c_str(), call.interface.c_str(),
                           call.method.c_str(), call.arguments, nullptr,
                           call.autoStart ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           static_cast<gint>(timeout.count()), thread->cancellable, onReply, pending);
    if (call.arguments) g_variant_unref(call.arguments);
  });
}

void Connection::emitSignal(const std::string& path, const std::string& interface, const std::string& member,
                            GVariant* parameters, const std::string& destination) {
  if (parameters) g_variant_ref_sink(parameters);
  Thread* thread = thread_.get();
  thread->post([thread, path, interface, member, parameters, destination] {
    g_dbus_connection_emit_signal(thread->connection, orNull(destination), path.c_str(), interface.c_str(),
                                  member.c_str(), parameters, nullptr);
    if (parameters) g_variant_unref(parameters);
  });
}

std::unique_ptr<SignalSubscription> Connection::subscribe(SignalRule rule,
                                                          const std::shared_ptr<DispatchQueue>& queue,
                                                          SignalHandler handler) {
  auto state = std::make_shared<SignalSubscription::State>();
  state->queue = queue;
  state->onSignal = std::move(handler);
  state->rule = std::move(rule);
  return track(std::move(state));
}

std::unique_ptr<SignalSubscription> Connection::watchName(std::string name,
                                                          const std::shared_ptr<DispatchQueue>& queue,
                                                          OwnerHandler handler) {
  auto state = std::make_shared<SignalSubscription::State>();
  state->queue = queue;
  state->onOwner = std::move(handler);
  state->watchedName = std::move(name);
  return track(std::move(state));
}

std::unique_ptr<SignalSubscription> Connection::track(std::shared_ptr<SignalSubscription::State> state) {
  state->connection = weak_from_this();
  Thread* thread = thread_.get();
  thread->post([thread, state] {
    // The subscription may be gone before this block runs. It is then never registered, and
    // release() finds nothing to undo.
    if (!state->active) return;
    thread->live.insert(state);
    if (!state->watchedName.empty()) {
      state->id = g_bus_watch_name_on_connection(
          thread->connection, state->watchedName.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
            onOwner(*static_cast<std::shared_ptr<SignalSubscription::State>*>(data), true);
          },
          [](GDBusConnection*, const gchar*, gpointer data) {
            onOwner(*static_cast<std::shared_ptr<SignalSubscription::State>*>(data), false);
          },
          stateData(state), deleteState);
      return;
    }
    const SignalRule& rule = state->rule;
    state->id = g_dbus_connection_signal_subscribe(thread->connection, orNull(rule.sender), orNull(rule.interface),
                                                   orNull(rule.member), orNull(rule.path), nullptr,
                                                   G_DBUS_SIGNAL_FLAGS_NONE, onSignal, stateData(state), deleteState);
  });
  return std::make_unique<SignalSubscription>(std::move(state));
}

void Connection::release(const std::shared_ptr<SignalSubscription::State>& state) {
  Thread* thread = thread_.get();
  thread->post([thread, state] {
    // Erasing decides who unregisters: zero means the state was never registered or the closing
    // connection has already undone it, so an id is given up once.
    if (thread->live.erase(state) == 0) return;
    if (!state->watchedName.empty()) {
      g_bus_unwatch_name(state->id);
    } else {
      g_dbus_connection_signal_unsubscribe(thread->connection, state->id);
    }
  });
}

SignalSubscription::~SignalSubscription() {
  // Cleared first, so signals already on their way are discarded before the bus thread gets to
  // unregister. The connection is held weakly, and once it's gone nothing is left to release.
  state_->active = false;
  if (auto connection = state_->connection.lock()) connection->release(state_);
}

}  // namespace tideway::platform::dbus
