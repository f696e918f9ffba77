#include "runtime/CallBooks.hpp"

#include <algorithm>

namespace tideway::runtime {

OpenCall::OpenCall(std::shared_ptr<CallAnswers> answers, std::string id, std::uint64_t serial, std::string plugin,
                   std::string method)
    : answers_(std::move(answers)),
      id_(std::move(id)),
      serial_(serial),
      plugin_(std::move(plugin)),
      method_(std::move(method)) {}

std::shared_ptr<OpenCall> CallBooks::open(std::string_view id, std::string_view plugin, std::string_view method) {
  std::lock_guard lock(mutex_);
  clearOldest();
  const auto found = calls_.find(id);
  if (found != calls_.end()) {
    if (found->second->isOpen()) return nullptr;
    calls_.erase(found);  // closed: its id is free, and the call leaves the line in its turn
  }
  auto call = std::make_shared<OpenCall>(answers_, std::string(id), nextSerial_++, std::string(plugin),
                                         std::string(method));
  calls_.emplace(call->id(), call.get());
  line_.push_back(call);
  return call;
}

// Two looks per call opened keep up with the calls the web application keeps open and with those it
// answers: what a closed call held is freed on the thread that made it, soon after it was made. The
// looks are taken many at a time, fetching the calls ahead (answered on other threads) while it looks.
void CallBooks::clearOldest() {
  if (++openedSinceClearing_ < kLooksAtOnce / 2) return;
  openedSinceClearing_ = 0;
  const std::size_t looks = std::min(line_.size(), kLooksAtOnce);
  for (std::size_t look = 0; look < looks; ++look) {
    if (kFetchAhead < line_.size()) {
      const char* ahead = reinterpret_cast<const char*>(line_[kFetchAhead].get());
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
    }
    std::shared_ptr<OpenCall> oldest = std::move(line_.front());
    line_.pop_front();
    if (oldest->isOpen()) {
      line_.push_back(std::move(oldest));
      continue;
    }
    const auto entry = calls_.find(oldest->id());
    if (entry != calls_.end() && entry->second == oldest.get()) calls_.erase(entry);
  }
}

std::vector<std::string> CallBooks::openCalls() const {
  std::vector<std::pair<std::uint64_t, std::string>> ordered;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, call] : calls_) {
      if (call->isOpen()) ordered.emplace_back(call->serial(), call->id() + " (" + call->plugin() + "." + call->method() + ")");
    }
  }
  std::sort(ordered.begin(), ordered.end());
  std::vector<std::string> out;
  out.reserve(ordered.size());
  for (auto& entry : ordered) out.push_back(std::move(entry.second));
  return out;
}

}  // namespace tideway::runtime
