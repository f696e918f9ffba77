#pragma once

#include <string>

namespace tideway::runtime {

// Where protocol lines go (one JSON object each, without the line feed). Any thread may send; the
// transport writes them one at a time, in the order they were handed over.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void send(std::string line) = 0;
};

}  // namespace tideway::runtime
