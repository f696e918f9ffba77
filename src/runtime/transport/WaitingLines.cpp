/*
 * Keeps lines in one queue and numbers them by place, so that a stream can point at its waiting
 * values while lines leave from the front. Dropping a value blanks its line where it stands;
 * compaction or the next taking removes the blank. A line's cost enters the backlog on push and
 * leaves it on a drop, on clear, or when the owner calls written after taking the line.
 */
#include "runtime/transport/WaitingLines.hpp"

#include <algorithm>

namespace tideway::runtime::transport {

WaitingLines::WaitingLines(std::shared_ptr<Backlog> backlog, std::size_t valuesPerStream)
    : backlog_(std::move(backlog)), valuesPerStream_(std::max<std::size_t>(valuesPerStream, 1)) {}

// A million short answers take not 40 MB but about 150: the backlog counts memory, not only text.
std::size_t WaitingLines::costOf(const std::string& text) {
  return text.empty() ? 0 : text.capacity() + sizeof(Line) + 16;
}

std::size_t WaitingLines::costOf(const std::deque<Line>& lines) {
  std::size_t cost = 0;
  for (const auto& line : lines) cost += line.cost;
  return cost;
}

std::size_t WaitingLines::stream(std::string_view name) {
  auto [found, added] = streamIndex_.try_emplace(std::string(name), streams_.size());
  if (added) streams_.push_back(Stream{found->first, {}, 0});
  return found->second;
}

void WaitingLines::push(std::string text, std::size_t stream) {
  if (stream != kNoStream) {
    Stream& values = streams_[stream];
    // This comes before the numbering because dropOldest may compact lines_, and the new number
    // depends on its size: with firstNumber_ 10 and 3 lines left, the new value gets 13.
    if (values.waiting.size() >= valuesPerStream_) dropOldest(values);
    values.waiting.push_back(firstNumber_ + lines_.size());
  }
  const std::size_t cost = costOf(text);
  backlog_->bytesWaiting(cost);
  lines_.push_back(Line{std::move(text), stream, cost});
}

void WaitingLines::dropOldest(Stream& stream) {
  Line& oldest = lines_[stream.waiting.front() - firstNumber_];
  stream.waiting.pop_front();
  ++stream.dropped;
  backlog_->bytesWritten(oldest.cost);
  oldest.text = std::string();
  oldest.cost = 0;
  // Compacting moves every kept line, so it waits for many blanks: among 10,000 places the 5,001st
  // triggers it, among 1,500 the 1,025th.
  if (++dropped_ > std::max<std::size_t>(1024, lines_.size() / 2)) compact();
}

// Forgets the places of dropped values, renumbering what waits.
void WaitingLines::compact() {
  std::deque<Line> kept;
  for (auto& line : lines_) {
    if (!line.text.empty()) kept.push_back(std::move(line));
  }
  lines_.swap(kept);
  dropped_ = 0;
  for (auto& stream : streams_) stream.waiting.clear();
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].stream != kNoStream) streams_[lines_[i].stream].waiting.push_back(firstNumber_ + i);
  }
}

// Lines leave in order, so this line's number is at the front of its stream's queue; dropOldest
// has already removed the number of a blank.
void WaitingLines::forget(const Line& line) {
  if (line.stream != kNoStream && !line.text.empty()) streams_[line.stream].waiting.pop_front();
}

std::deque<WaitingLines::Line> WaitingLines::takeAll() {
  std::deque<Line> all;
  all.swap(lines_);
  for (const auto& line : all) forget(line);
  // Blanks hold numbers too, so they are counted before they are erased: 5 places with 2 blanks
  // move firstNumber_ from 10 to 15 and return 3 lines.
  firstNumber_ += all.size();
  dropped_ = 0;
  std::erase_if(all, [](const Line& line) { return line.text.empty(); });
  return all;
}

WaitingLines::Line WaitingLines::takeFirst() {
  while (!lines_.empty()) {
    Line first = std::move(lines_.front());
    lines_.pop_front();
    ++firstNumber_;
    forget(first);
    if (first.text.empty()) {
      --dropped_;
      continue;
    }
    return first;
  }
  return Line{};
}

void WaitingLines::clear() {
  // Blanks cost 0 by now, so no drop is subtracted twice. Lines already taken are not included and
  // still need written.
  const std::size_t cost = costOf(lines_);
  firstNumber_ += lines_.size();
  lines_.clear();
  dropped_ = 0;
  for (auto& stream : streams_) stream.waiting.clear();
  backlog_->bytesWritten(cost);
}

std::vector<std::pair<std::string, std::uint64_t>> WaitingLines::takeDrops() {
  std::vector<std::pair<std::string, std::uint64_t>> drops;
  for (auto& stream : streams_) {
    if (stream.dropped == 0) continue;
    drops.emplace_back(stream.name, stream.dropped);
    stream.dropped = 0;
  }
  return drops;
}

}  // namespace tideway::runtime::transport
