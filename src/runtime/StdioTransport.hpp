#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "runtime/MessageSink.hpp"

namespace tideway::runtime {

class Runtime;

// The stdio bridge: JSON Lines on standard input and output. At start it keeps the protocol on a
// duplicate of fd 1 and points fd 1 at standard error, so a stray console print never corrupts the
// channel. One reader thread hands each line to the runtime; in lockstep each line runs to quiescence
// before the next is read.
class StdioTransport {
 public:
  StdioTransport(int inputFd = 0);
  ~StdioTransport();
  StdioTransport(const StdioTransport&) = delete;
  StdioTransport& operator=(const StdioTransport&) = delete;

  std::shared_ptr<MessageSink> sink() const { return sink_; }

  // Starts reading. At end of input the system settles, then `finished` runs on the reader thread.
  void start(Runtime& runtime, bool lockstep, std::function<void()> finished);
  void join();

 private:
  int inputFd_;
  std::shared_ptr<MessageSink> sink_;
  std::thread reader_;
};

}  // namespace tideway::runtime
