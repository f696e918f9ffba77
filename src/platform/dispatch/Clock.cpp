#include "platform/dispatch/Clock.hpp"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "platform/dispatch/Activity.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::platform::dispatch {

namespace {

constexpr double kMaxSeconds = 1e12;  // about 31,700 years

struct Timer {
  TimePoint deadline;
  std::uint64_t sequence;
  std::weak_ptr<DispatchQueue> queue;
  std::function<void()> work;
};

struct Later {
  bool operator()(const Timer& a, const Timer& b) const {
    if (a.deadline != b.deadline) return a.deadline > b.deadline;
    return a.sequence > b.sequence;
  }
};

TimePoint realNow() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

void fire(Timer& timer) {
  if (auto queue = timer.queue.lock()) queue->async(std::move(timer.work));
}

}  // namespace

struct Clock::State {
  mutable std::mutex mutex;
  std::condition_variable timerChanged;
  Mode mode = Mode::real;
  TimePoint manualNow{};
  std::optional<TimePoint> advancingTo;
  std::priority_queue<Timer, std::vector<Timer>, Later> timers;
  std::uint64_t nextSequence = 0;
  std::uint64_t generation = 0;  // bumped when the timers are forgotten
  std::thread timerThread;
  bool stopping = false;

  void runRealTimers() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      if (mode != Mode::real || timers.empty()) {
        timerChanged.wait(lock);
        continue;
      }
      const TimePoint deadline = timers.top().deadline;
      if (realNow() < deadline) {
        timerChanged.wait_until(lock, deadline);
        continue;
      }
      Timer timer = timers.top();
      timers.pop();
      lock.unlock();
      fire(timer);
      lock.lock();
    }
  }
};

Clock& Clock::shared() {
  static Clock instance;
  return instance;
}

Clock::Clock() : state_(std::make_unique<State>()) {}

Clock::~Clock() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->timerChanged.notify_all();
  if (state_->timerThread.joinable()) state_->timerThread.join();
}

TimePoint Clock::now() const {
  std::lock_guard lock(state_->mutex);
  return state_->mode == Mode::manual ? state_->manualNow : realNow();
}

double Clock::nowSeconds() const { return secondsSince1970(now()); }

Clock::Mode Clock::mode() const {
  std::lock_guard lock(state_->mutex);
  return state_->mode;
}

void Clock::useManual(TimePoint start) {
  std::lock_guard lock(state_->mutex);
  state_->mode = Mode::manual;
  state_->manualNow = start;
  state_->timers = {};
  ++state_->generation;
}

void Clock::useReal() {
  {
    std::lock_guard lock(state_->mutex);
    state_->mode = Mode::real;
    state_->timers = {};
    ++state_->generation;
  }
  state_->timerChanged.notify_all();
}

void Clock::schedule(TimePoint deadline, const std::shared_ptr<DispatchQueue>& queue, std::function<void()> work) {
  std::unique_lock lock(state_->mutex);
  if (state_->mode == Mode::manual && deadline <= state_->manualNow) {
    // Already due: manual time need not move for it, so it runs in the same lockstep step.
    lock.unlock();
    queue->async(std::move(work));
    return;
  }
  state_->timers.push(Timer{deadline, state_->nextSequence++, queue, std::move(work)});
  if (state_->mode == Mode::real) {
    if (!state_->timerThread.joinable()) state_->timerThread = std::thread([s = state_.get()] { s->runRealTimers(); });
    state_->timerChanged.notify_all();
  }
}

void Clock::advance(double seconds) {
  if (!(seconds > 0)) seconds = 0;
  TimePoint target;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->mode != Mode::manual) return;
    target = state_->manualNow + durationFromSeconds(seconds);
    state_->advancingTo = target;
  }
  for (;;) {
    Timer timer;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->timers.empty() || state_->timers.top().deadline > target) break;
      timer = state_->timers.top();
      state_->timers.pop();
      if (timer.deadline > state_->manualNow) state_->manualNow = timer.deadline;
    }
    fire(timer);
    Activity::settle();
  }
  std::lock_guard lock(state_->mutex);
  if (target > state_->manualNow) state_->manualNow = target;
  state_->advancingTo.reset();
}

std::optional<TimePoint> Clock::advancingTo() const {
  std::lock_guard lock(state_->mutex);
  return state_->advancingTo;
}

void Clock::discardPendingTimers() {
  decltype(state_->timers) discarded;
  {
    std::lock_guard lock(state_->mutex);
    discarded.swap(state_->timers);
  }
}

std::chrono::microseconds durationFromSeconds(double seconds) {
  if (std::isnan(seconds)) seconds = 0;
  if (seconds > kMaxSeconds) seconds = kMaxSeconds;
  if (seconds < -kMaxSeconds) seconds = -kMaxSeconds;
  return std::chrono::microseconds(static_cast<std::int64_t>(std::llround(seconds * 1e6)));
}

TimePoint timePointFromSeconds(double secondsSince1970) {
  return TimePoint(durationFromSeconds(secondsSince1970));
}

double secondsSince1970(TimePoint time) {
  return static_cast<double>(time.time_since_epoch().count()) / 1e6;
}

}  // namespace tideway::platform::dispatch
