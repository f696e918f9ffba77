#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/transport/Backlog.hpp"

namespace tideway::runtime::transport {

// The lines a transport holds for a reader who has not read them yet, in the order they were handed
// over, each counted in the backlog by what it costs in memory until it is written. The values of a
// device's stream wait in a bounded queue of their own: when it is full the oldest is dropped (radio
// notifications are lossy anyway), and the drops are counted for one warning. Not thread-safe: its
// owner guards it.
class WaitingLines {
 public:
  static constexpr std::size_t kNoStream = static_cast<std::size_t>(-1);
  struct Line {
    std::string text;  // empty once dropped
    std::size_t stream = kNoStream;
    std::size_t cost = 0;  // what it counts in the backlog while it waits
  };

  WaitingLines(std::shared_ptr<Backlog> backlog, std::size_t valuesPerStream);

  // What a line costs while it waits (its text's allocation and its place here).
  static std::size_t costOf(const std::string& text);
  static std::size_t costOf(const std::deque<Line>& lines);

  std::size_t stream(std::string_view name);
  void push(std::string text, std::size_t stream = kNoStream);
  bool empty() const { return lines_.empty(); }
  std::size_t size() const { return lines_.size(); }
  // Everything waiting, in order (dropped values left out); it still counts until `written`.
  std::deque<Line> takeAll();
  // The oldest line, which still counts until `written`; its text is empty when nothing waits.
  Line takeFirst();
  void written(std::size_t cost) { backlog_->bytesWritten(cost); }
  // Forgets everything that waits (the reader is gone).
  void clear();
  // The streams that dropped values since the last call, with their counts.
  std::vector<std::pair<std::string, std::uint64_t>> takeDrops();

 private:
  struct Stream {
    std::string name;
    std::deque<std::uint64_t> waiting;  // the numbers of its lines, oldest first
    std::uint64_t dropped = 0;
  };
  void dropOldest(Stream& stream);
  void compact();
  void forget(const Line& line);

  const std::shared_ptr<Backlog> backlog_;
  const std::size_t valuesPerStream_;
  std::deque<Line> lines_;
  std::uint64_t firstNumber_ = 0;  // the number of lines_.front()
  std::size_t dropped_ = 0;        // places of dropped values in lines_
  std::vector<Stream> streams_;
  std::unordered_map<std::string, std::size_t> streamIndex_;
};

}  // namespace tideway::runtime::transport
