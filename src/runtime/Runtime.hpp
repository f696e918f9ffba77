#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "json/Json.hpp"
#include "host/PluginBase.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "runtime/CallBooks.hpp"
#include "runtime/MessageSink.hpp"
#include "runtime/transport/Backlog.hpp"

namespace tideway::runtime {

class SimulationControl;

// The host's core: it owns the plugins, runs each incoming call's method on the plugin's own serial
// queue, keeps the books of open calls (one answer each, or many for a kept-alive call), delivers events
// to listeners (queueing retained ones until a listener comes) and reports malformed messages. The
// messages are those of the bridge: JSON objects of type "call", "listen", "unlisten" and "sim" in;
// "result", "event", "error" and "sim" out.
class Runtime {
 public:
  explicit Runtime(std::shared_ptr<MessageSink> out);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Adds a plugin: attaches it and gives it its queue. Load hooks run in loadPlugins.
  void addPlugin(std::shared_ptr<host::PluginBase> plugin, host::HostBridge* bridge, host::PluginSettings settings);
  void loadPlugins();
  std::shared_ptr<host::PluginBase> plugin(const std::string& jsName) const;

  void setSimulationControl(SimulationControl* simulation);
  // Where the transport counts the calls taken but not yet started (before the first message).
  void setBacklog(std::shared_ptr<transport::Backlog> backlog);

  // One message of the web application, as text (lineNumber is used in error reports).
  // `padding`: readable bytes after the text (see parseJson). Calls go to their plugins' queues in
  // batches: a transport that has further messages at hand says `moreAtHand`, and then calls startCalls
  // before it waits for anything (input, room in the backlog); otherwise each call goes at once.
  void receive(std::string_view text, std::size_t lineNumber, std::size_t padding = 0, bool moreAtHand = false);
  // Hands the calls received so far to their plugins' queues.
  void startCalls();

  // Forgets every listener, as when the web application that registered them goes away; events retained
  // until consumed queue again until the next listener comes.
  void removeAllListeners();

  // The calls still open: their ids with plugin and method, in the order they arrived.
  std::vector<std::string> openCalls() const { return books_.openCalls(); }

  // Stops the plugin queues (pending tasks are dropped) and releases the plugins.
  void shutdown();

  void sendError(const std::string& message, std::size_t lineNumber, const std::optional<std::string>& id = {});
  void sendSim(json::JsonObject report);

 private:
  class Events;
  class CallMessage;
  struct Plugin {
    std::shared_ptr<host::PluginBase> instance;
    std::shared_ptr<platform::dispatch::DispatchQueue> queue;
  };
  // A call received and not yet handed to its plugin's queue. Its PluginCall is made on the queue's
  // thread, which also lets it go: its memory then stays with one thread.
  struct WaitingCall {
    std::string id;
    const host::PluginMethodDescriptor* method;
    json::JsonObject options;
    std::shared_ptr<OpenCall> open;
  };
  static constexpr std::size_t kCallsPerBatch = 256;

  void receiveCall(const CallMessage& message, std::size_t lineNumber);
  void receiveOther(std::string_view text, std::size_t lineNumber, std::size_t padding);
  void receiveListen(const json::JsonObject& message, std::size_t lineNumber, bool listen);
  void queueCall(const Plugin& plugin, WaitingCall call);
  void startCalls(std::size_t plugin);
  static void runCalls(std::vector<WaitingCall>& calls, const std::string& plugin, transport::Backlog* backlog,
                       MessageSink& out);
  void answer(OpenCall& call, host::CallAnswer&& answer);
  void deliverValue(const std::string& jsName, const std::string& eventName, const json::JsonObject& data);
  void sendStreamed(const std::string& id, bool keepAlive, const host::StreamedText& text);
  void deliverEvent(const std::string& jsName, const std::string& eventName, std::optional<json::JsonObject> data,
                    bool retain);
  void sendEvent(const std::string& jsName, const std::string& eventName, const std::optional<json::JsonObject>& data);
  const Plugin* findPlugin(std::string_view jsName) const;
  std::vector<std::string> pluginNames() const;
  void logPageError(const json::JsonObject& report);

  std::shared_ptr<MessageSink> out_;
  std::shared_ptr<Events> events_;
  std::vector<Plugin> plugins_;
  SimulationControl* simulation_ = nullptr;
  std::shared_ptr<transport::Backlog> backlog_;  // set before calls come

  CallBooks books_;
  std::vector<std::vector<WaitingCall>> waitingCalls_;  // by plugin; the receiving thread's

  mutable std::mutex mutex_;  // guards everything below
  std::set<std::pair<std::string, std::string>> listeners_;
  std::map<std::pair<std::string, std::string>, std::vector<std::optional<json::JsonObject>>> retained_;
};

}  // namespace tideway::runtime
