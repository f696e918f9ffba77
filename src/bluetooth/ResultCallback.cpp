/*
 * Turns host plugin calls into callbacks and does the bookkeeping that answers each pending
 * request at most once. A request is registered under a key, may be given a time-out, and is
 * answered by a result, by that time-out or by a newer request with the same key. The callback map
 * owns what is pending, while the time-out map only points to work items held by the clock.
 */
#include "bluetooth/ResultCallback.hpp"

#include "bluetooth/BluetoothLog.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::bluetooth {

ResultCallback plainCallback(const host::PluginCall& call) {
  return [call](bool success, const std::string& message) {
    if (success) {
      call.resolve();
    } else {
      call.reject(message);
    }
  };
}

ResultCallback valueCallback(const host::PluginCall& call) {
  return [call](bool success, const std::string& message) {
    if (success) {
      call.resolve(json::JsonObject{{"value", message}});
    } else {
      call.reject(message);
    }
  };
}

void cancelTimeout(TimeoutMap& timeouts, const std::string& key) {
  const auto timeout = timeouts.find(key);
  if (timeout == timeouts.end()) return;
  if (auto item = timeout->second.lock()) item->cancel();
  timeouts.erase(timeout);
}

void registerRequest(CallbackMap& callbacks, TimeoutMap& timeouts, const std::string& key, ResultCallback callback) {
  if (callbacks.count(key)) answerRequest(callbacks, timeouts, key, false, kRequestReplacedMessage);
  callbacks[key] = std::move(callback);
}

void answerRequest(CallbackMap& callbacks, TimeoutMap& timeouts, const std::string& key, bool success,
                   const std::string& message) {
  const auto found = callbacks.find(key);
  if (found == callbacks.end()) return;
  // Moved out and erased before it runs, so the callback can register a new request under the same
  // key, and a second answer finds nothing.
  ResultCallback callback = std::move(found->second);
  callbacks.erase(found);
  cancelTimeout(timeouts, key);
  log({success ? "Resolve" : "Reject", key, message});
  if (callback) callback(success, message);
}

void armTimeout(TimeoutMap& timeouts, const std::string& key, double seconds, std::function<void()> task) {
  // Keeps one timer per key; without this the replaced one could still fire.
  cancelTimeout(timeouts, key);
  auto item = std::make_shared<platform::dispatch::DispatchWorkItem>(std::move(task));
  timeouts[key] = item;
  platform::dispatch::DispatchQueue::main().asyncAfter(seconds, item);
}

}  // namespace tideway::bluetooth
