#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "runtime/RuntimeConfig.hpp"
#include "runtime/transport/Backlog.hpp"
#include "runtime/transport/BridgeSession.hpp"
#include "runtime/transport/Transport.hpp"

namespace tideway::runtime::transport {

// The stdio bridge: JSON Lines on standard input and output. When it is made it keeps the protocol on a
// duplicate of fd 1 and points fd 1 at standard error, so that a stray console print never corrupts
// the channel. One reader thread hands each line to the session (in lockstep each line runs to
// quiescence before the next is read); at end of input the session ends the application. The reader
// reads no further while the backlog is full (a client that does not read its answers stops being
// read), and a writer thread of its own writes the lines out.
class StdioTransport : public Transport {
 public:
  StdioTransport(bool lockstep, const RuntimeConfig::Bridge& limits, int inputFd = 0);
  ~StdioTransport() override;
  StdioTransport(const StdioTransport&) = delete;
  StdioTransport& operator=(const StdioTransport&) = delete;

  std::shared_ptr<MessageSink> sink() override { return sink_; }
  void start(Runtime& runtime, json::JsonArray plugins) override;
  // Waits for the reader, which ends at the end of input.
  void stop() override;

 private:
  void read();

  bool lockstep_;
  int inputFd_;
  std::shared_ptr<Backlog> backlog_;
  std::shared_ptr<MessageSink> sink_;
  std::atomic<bool> stopping_{false};
  std::optional<BridgeSession> session_;
  std::thread reader_;
};

}  // namespace tideway::runtime::transport
