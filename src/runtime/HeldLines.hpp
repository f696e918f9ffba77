#pragma once

#include <string>

#include "runtime/MessageSink.hpp"

namespace tideway::runtime {

// The lines a plugin's thread sends to one sink while it runs a batch of calls, held on that thread and
// handed over together: the transport then takes a batch's answers in one hand-over (one lock, at most
// one wake-up) instead of one per answer. Lines sent on one thread keep their order: a line that cannot
// wait in the batch (a stream's value, a line in pieces) goes after what is held.
class HeldLines {
 public:
  // Holds what this thread sends to `sink` until release (or the end of this object).
  explicit HeldLines(MessageSink& sink);
  ~HeldLines() { release(); }
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;

  // Sends what is held and stops holding.
  void release();

  // The runtime's lines go through these. `send` holds the line when this thread holds lines for
  // `sink`; `sendHeld` sends what is held now, ahead of a line that cannot be held.
  static void send(MessageSink& sink, std::string line);
  static void sendHeld(MessageSink& sink);

 private:
  void flush();

  static inline thread_local HeldLines* current_ = nullptr;
  MessageSink* sink_;
  HeldLines* previous_;
  std::string text_;
};

}  // namespace tideway::runtime
