/*
 * Schedules work for dispatch queues against real or hand-driven time. schedule() puts timers in
 * one heap; in real mode a thread started with the first timer waits for the soonest and fires it,
 * while in manual mode advance() takes the due ones, moves the time to their deadline and settles
 * all activity after each. Firing means handing the work to its queue. Switching modes or
 * discarding timers bumps generation, which tells an advance() in progress to abandon the rest of
 * its batch.
 */
#include "platform/dispatch/Clock.hpp"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <algorithm>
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

// The heap functions put the greatest element first, so ordering by "later" brings the soonest to
// the front. Of deadlines 5 and 3, the 3 is on top; equal deadlines go by the lower sequence.
struct Later {
  bool operator()(const Timer& a, const Timer& b) const {
    if (a.deadline != b.deadline) return a.deadline > b.deadline;
    return a.sequence > b.sequence;
  }
};

TimePoint realNow() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

// A timer does not keep its queue alive: if the queue is gone, the work is dropped.
void fire(Timer& timer) {
  if (auto queue = timer.queue.lock()) queue->async(std::move(timer.work));
}

// Pending timers as a heap, the soonest (and of those the first scheduled) on top.
class TimerHeap {
 public:
  bool empty() const { return timers_.empty(); }
  const Timer& top() const { return timers_.front(); }
  void push(Timer timer) {
    timers_.push_back(std::move(timer));
    std::push_heap(timers_.begin(), timers_.end(), Later{});
  }
  Timer pop() {
    // pop_heap moves the top to the back, from where it can be moved out. The heap must not be
    // empty.
    std::pop_heap(timers_.begin(), timers_.end(), Later{});
    Timer timer = std::move(timers_.back());
    timers_.pop_back();
    return timer;
  }
  void swap(TimerHeap& other) { timers_.swap(other.timers_); }

 private:
  std::vector<Timer> timers_;
};

// While time moves, the advancing thread stands in for an idle main thread: the due work (mostly the
// main queue's) then runs here, and each timer costs no thread hand-off.
class MainQueueStandIn {
 public:
  MainQueueStandIn() = default;
  MainQueueStandIn(const MainQueueStandIn&) = delete;
  MainQueueStandIn& operator=(const MainQueueStandIn&) = delete;
  ~MainQueueStandIn() {
    if (standing_) DispatchQueue::main().handBackMain();
  }
  // Tried again before each batch until it succeeds, and undone by the destructor when advance()
  // returns.
  void take() {
    if (!standing_) standing_ = DispatchQueue::main().standInForMain();
  }

 private:
  bool standing_ = false;
};

}  // namespace

struct Clock::State {
  mutable std::mutex mutex;
  std::condition_variable timerChanged;
  Mode mode = Mode::real;
  TimePoint manualNow{};
  std::optional<TimePoint> advancingTo;
  TimerHeap timers;
  std::uint64_t nextSequence = 0;
  std::uint64_t generation = 0;  // bumped when the timers are forgotten
  std::thread timerThread;
  bool stopping = false;

  std::vector<Timer> takeTimersDueAt(TimePoint limit, std::uint64_t& batchGeneration);
  std::uint64_t currentGeneration() const {
    std::lock_guard lock(mutex);
    return generation;
  }

  void runRealTimers() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      // A wake-up leads back to the loop's checks, so a mode change, a stop or an earlier timer is
      // noticed before anything fires.
      if (mode != Mode::real || timers.empty()) {
        timerChanged.wait(lock);
        continue;
      }
      const TimePoint deadline = timers.top().deadline;
      if (realNow() < deadline) {
        timerChanged.wait_until(lock, deadline);
        continue;
      }
      Timer timer = timers.pop();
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
  // Joined before state_ is destroyed, because the thread works on a raw pointer to it.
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

// Takes just the timers that share the soonest deadline, so work they schedule can still fall
// before the next one. Advancing from 10 s by 5 s with timers at 12, 12, 14 and 16 gives a batch
// of two at 12, then one at 14, then an empty one that ends the loop; advance() then sets the time
// to 15.
std::vector<Timer> Clock::State::takeTimersDueAt(TimePoint limit, std::uint64_t& batchGeneration) {
  std::vector<Timer> batch;
  std::lock_guard lock(mutex);
  if (timers.empty() || timers.top().deadline > limit) return batch;
  const TimePoint deadline = timers.top().deadline;
  while (!timers.empty() && timers.top().deadline == deadline) {
    batch.push_back(timers.pop());
  }
  if (deadline > manualNow) manualNow = deadline;
  batchGeneration = generation;
  return batch;
}

void Clock::advance(double seconds) {
  // Written as a negation so that NaN becomes zero too, since comparing it with anything is false.
  if (!(seconds > 0)) seconds = 0;
  TimePoint target;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->mode != Mode::manual) return;
    target = state_->manualNow + durationFromSeconds(seconds);
    state_->advancingTo = target;
  }
  MainQueueStandIn standIn;
  std::uint64_t batchGeneration = 0;
  // Timers due at one instant leave the queue together; each still runs to quiescence before the next.
  for (auto batch = state_->takeTimersDueAt(target, batchGeneration); !batch.empty();
       batch = state_->takeTimersDueAt(target, batchGeneration)) {
    standIn.take();
    for (auto& timer : batch) {
      if (state_->currentGeneration() != batchGeneration) break;  // the timers were forgotten meanwhile
      fire(timer);
      Activity::settle();
    }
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
  // Declared outside the locked block so that the forgotten work is destroyed after the mutex is
  // released; destructors of captured objects may call into this clock, which locks the same
  // mutex.
  decltype(state_->timers) discarded;
  {
    std::lock_guard lock(state_->mutex);
    discarded.swap(state_->timers);
    ++state_->generation;
  }
}

// Limits before converting: 1e12 s becomes 1e18 microseconds, which fits a signed 64-bit count
// ending near 9.2e18, and infinities stop at the same bounds. NaN becomes zero, and 0.25 s gives
// 250000.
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
