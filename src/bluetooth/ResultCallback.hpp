#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/PluginCall.hpp"
#include "platform/dispatch/DispatchWorkItem.hpp"

namespace tideway::bluetooth {

// The answer to one request: a success flag and one text (the result, or the message to reject with).
// Called at most once.
using ResultCallback = std::function<void(bool success, const std::string& message)>;

using CallbackMap = std::map<std::string, ResultCallback>;
// The clock owns a pending time-out (and the time-out its owner); the map only finds it to cancel it, so
// a time-out left at shutdown, when the clock drops its timers, takes nothing with it.
using TimeoutMap = std::map<std::string, std::weak_ptr<platform::dispatch::DispatchWorkItem>>;

// Callbacks that answer a plugin call: resolve it (plainCallback with no data, valueCallback with
// {"value": text}) or reject it with the text.
ResultCallback plainCallback(const host::PluginCall& call);
ResultCallback valueCallback(const host::PluginCall& call);

// What a request hears when a newer request takes over its key.
inline constexpr const char* kRequestReplacedMessage = "Replaced by a newer request of the same kind.";

// The request bookkeeping that DeviceManager and Device share, working on their maps.
//
// Registers `callback` under `key`. A request still pending there is ended first, as rejected with
// kRequestReplacedMessage, so that its call is not left open.
void registerRequest(CallbackMap& callbacks, TimeoutMap& timeouts, const std::string& key, ResultCallback callback);
// Answers and removes the request under `key`, cancelling its time-out, and logs "Resolve"/"Reject"
// with the key and the message. Nothing at all happens when no request is pending there.
void answerRequest(CallbackMap& callbacks, TimeoutMap& timeouts, const std::string& key, bool success,
                   const std::string& message);
// Cancels and forgets the key's time-out, if any.
void cancelTimeout(TimeoutMap& timeouts, const std::string& key);
// Replaces the key's time-out by `task`, run on the main queue after `seconds`.
void armTimeout(TimeoutMap& timeouts, const std::string& key, double seconds, std::function<void()> task);

}  // namespace tideway::bluetooth
