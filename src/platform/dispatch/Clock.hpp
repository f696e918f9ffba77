#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tideway::platform::dispatch {

class DispatchQueue;

// Microsecond steps keep far-off dates (years beyond 2262) representable.
using TimePoint = std::chrono::sys_time<std::chrono::microseconds>;

// The process's one source of "now" and of delayed work. It runs on the real time, or on a manual time
// that only moves when told to (advance), firing due work in time order. Every delay, time-out and
// "now" in Tideway goes through it, so a test or a lockstep session controls time completely.
class Clock {
 public:
  enum class Mode { real, manual };

  static Clock& shared();

  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  TimePoint now() const;
  double nowSeconds() const;  // seconds since 1970
  Mode mode() const;
  bool isManual() const { return mode() == Mode::manual; }

  // Switches to the manual time at `start` (or back to real time) and forgets every pending timer.
  void useManual(TimePoint start);
  void useReal();

  // Runs `work` on `queue` once the clock reaches `deadline`. The queue is held weakly: a queue that is
  // gone by then drops the work.
  void schedule(TimePoint deadline, const std::shared_ptr<DispatchQueue>& queue, std::function<void()> work);

  // Manual time only: moves the clock forward by `seconds`, firing every timer due by then in time
  // order. Each fired timer's work (and whatever it starts) runs to quiescence before the next one fires,
  // so work that a fired timer schedules inside the window fires in its turn.
  void advance(double seconds);
  // Manual time only: where the advance under way will stop; nothing outside an advance. Work that a
  // fired timer runs can see how far time is about to move (a repeat that falls due many times in one
  // move fires once, for its latest time).
  std::optional<TimePoint> advancingTo() const;

  // Forgets every pending timer (at shutdown, before the objects their work holds go away).
  void discardPendingTimers();

  ~Clock();

 private:
  Clock();
  struct State;
  std::unique_ptr<State> state_;
};

// Conversions clamp to about ±30,000 years; NaN counts as 0.
TimePoint timePointFromSeconds(double secondsSince1970);
std::chrono::microseconds durationFromSeconds(double seconds);
double secondsSince1970(TimePoint time);

}  // namespace tideway::platform::dispatch
