#include "runtime/HeldLines.hpp"

#include <algorithm>

namespace tideway::runtime {

namespace {

constexpr std::size_t kHeldBytes = 4 << 10;
// Held text is not yet in the transport's backlog, which bounds what waits: past this much it goes on.
constexpr std::size_t kMostHeldBytes = 256 << 10;

}  // namespace

HeldLines::HeldLines(MessageSink& sink) : sink_(&sink), previous_(current_) {
  if (previous_) previous_->flush();  // what the outer holder has goes first
  current_ = this;
}

void HeldLines::release() {
  if (current_ != this) return;
  flush();
  current_ = previous_;
}

void HeldLines::flush() {
  if (text_.empty()) return;
  sink_->sendLines(std::move(text_));
  text_ = {};
}

void HeldLines::send(MessageSink& sink, std::string line) {
  HeldLines* held = current_;
  if (!held || held->sink_ != &sink) {
    sink.send(std::move(line));
    return;
  }
  if (held->text_.empty()) held->text_.reserve(std::max(kHeldBytes, line.size() + 1));
  held->text_.append(line).push_back('\n');
  if (held->text_.size() >= kMostHeldBytes) held->flush();
}

void HeldLines::sendHeld(MessageSink& sink) {
  if (current_ && current_->sink_ == &sink) current_->flush();
}

}  // namespace tideway::runtime
