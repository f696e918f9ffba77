#pragma once

#include <memory>
#include <optional>
#include <thread>

#include "runtime/transport/BridgeSession.hpp"
#include "runtime/transport/Transport.hpp"

namespace tideway::runtime::transport {

// The stdio bridge: JSON Lines on standard input and output. When it is made it keeps the protocol on a
// duplicate of fd 1 and points fd 1 at standard error, so that a stray console print never corrupts
// the channel. One reader thread hands each line to the session (in lockstep each line runs to
// quiescence before the next is read); at end of input the session ends the application.
class StdioTransport : public Transport {
 public:
  explicit StdioTransport(bool lockstep, int inputFd = 0);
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
  std::shared_ptr<MessageSink> sink_;
  std::optional<BridgeSession> session_;
  std::thread reader_;
};

}  // namespace tideway::runtime::transport
