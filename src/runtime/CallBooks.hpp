#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <tsl/robin_map.h>

#include "host/PluginCall.hpp"

namespace tideway::runtime {

class OpenCall;

// Where the answers of open calls go (the runtime, while it is there). Any thread.
class CallAnswers {
 public:
  virtual ~CallAnswers() = default;
  virtual void answer(OpenCall& call, host::CallAnswer&& answer) = 0;
};

// One call of the web application while it is open, and its way back: the plugin's answers go through
// it. The answer that closes the call is the last one taken (an atomic per call, no lock): a call not
// kept alive is closed by its first answer, a kept-alive one by its answer without keep-alive.
class OpenCall : public host::CallChannel {
 public:
  OpenCall(std::shared_ptr<CallAnswers> answers, std::string id, std::uint64_t serial, std::string plugin,
           std::string method);
  OpenCall(const OpenCall&) = delete;
  OpenCall& operator=(const OpenCall&) = delete;

  const std::string& id() const { return id_; }
  std::uint64_t serial() const { return serial_; }
  const std::string& plugin() const { return plugin_; }
  const std::string& method() const { return method_; }

  void answer(host::CallAnswer answer) override { answers_->answer(*this, std::move(answer)); }
  // Takes an answer for the web application: false when the call was closed before. `closes`: this
  // answer closes the call.
  bool take(bool closes) { return closes ? open_.exchange(false, std::memory_order_acq_rel) : isOpen(); }
  bool isOpen() const { return open_.load(std::memory_order_acquire); }

 private:
  const std::shared_ptr<CallAnswers> answers_;
  const std::string id_;
  const std::uint64_t serial_;
  const std::string plugin_;
  const std::string method_;
  std::atomic<bool> open_{true};
};

// The books of the calls the web application made: a call's id stays taken while the call is open.
// Calls are opened by the thread that receives the messages; answers close them from any thread
// without touching the books. The calls opened clear away the oldest ones that were closed, two looks
// per call opened (an open one goes to the back of the line), so the books hold about the calls still
// open.
class CallBooks {
 public:
  explicit CallBooks(std::shared_ptr<CallAnswers> answers) : answers_(std::move(answers)) {}
  CallBooks(const CallBooks&) = delete;
  CallBooks& operator=(const CallBooks&) = delete;

  // Opens a call: nothing when a call of that id is still open.
  std::shared_ptr<OpenCall> open(std::string_view id, std::string_view plugin, std::string_view method);
  // The calls still open: their ids with plugin and method, in the order they arrived.
  std::vector<std::string> openCalls() const;

 private:
  void clearOldest();
  static constexpr std::size_t kLooksAtOnce = 128;
  static constexpr std::size_t kFetchAhead = 8;

  const std::shared_ptr<CallAnswers> answers_;
  mutable std::mutex mutex_;  // guards everything below (open and openCalls may come from two threads)
  // The calls by id: each key is a view of its call's own id. Open addressing with no node per entry;
  // the line owns the calls.
  tsl::robin_map<std::string_view, OpenCall*> calls_;
  std::deque<std::shared_ptr<OpenCall>> line_;  // the calls in calls_ (and calls whose id was taken again), oldest first
  std::uint64_t nextSerial_ = 1;
  std::size_t openedSinceClearing_ = 0;
};

}  // namespace tideway::runtime
