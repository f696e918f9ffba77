#include "platform/dispatch/DispatchQueue.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/dispatch/Activity.hpp"

namespace tideway::platform::dispatch {

struct DispatchQueue::State {
  std::string label;
  mutable std::mutex mutex;
  std::condition_variable hasWork;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  bool mainStopRequested = false;
  std::thread thread;
  std::thread::id runnerId;  // the thread that runs the tasks; empty for an undriven main queue
  std::thread::id standInId;  // a thread running the main queue's tasks while the main thread waits
  bool runnerIdle = false;    // the main thread waits in runMain
  bool ownThread = false;
  bool threadSleeps = false;  // a queue's own thread waits for work: only then does a push wake it
  std::atomic<std::size_t> queued{0};
  std::atomic<void (*)()> wakeLoop{nullptr};  // main queue run by another event loop
  std::atomic<void (*)()> stopLoop{nullptr};

  ~State() {
    for (std::size_t i = 0; i < tasks.size(); ++i) Activity::end();
  }

  void push(std::function<void()> work) {
    Activity::begin();
    bool wake;
    {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(work));
      queued.fetch_add(1, std::memory_order_release);
      // A stand-in drains the queue itself; a queue's own thread that is awake finds the task anyway.
      wake = standInId == std::thread::id{} && (!ownThread || threadSleeps);
    }
    if (wake) hasWork.notify_one();
  }

  bool popInto(std::function<void()>& task) {
    std::lock_guard lock(mutex);
    if (tasks.empty()) return false;
    task = std::move(tasks.front());
    tasks.pop_front();
    queued.fetch_sub(1, std::memory_order_relaxed);
    return true;
  }
};

namespace {

thread_local const DispatchQueue::State* currentQueue = nullptr;

// A task that throws must not take its queue's thread (or the process) with it.
void runTask(const DispatchQueue::State* state, std::function<void()>& task) {
  const auto* previous = currentQueue;
  currentQueue = state;
  try {
    task();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dispatch: a task on %s threw: %s\n", state->label.c_str(), error.what());
  } catch (...) {
    std::fprintf(stderr, "dispatch: a task on %s threw\n", state->label.c_str());
  }
  task = nullptr;  // captures die before the task counts as done
  currentQueue = previous;
  Activity::end();
}

// A queue that ran its tasks looks for the next ones for a moment before it sleeps: a call that follows
// its answer closely (a request after a response) then finds the thread awake, which saves a thread
// wake-up on every round trip.
constexpr auto kLookBeforeSleeping = std::chrono::microseconds(200);

void lookBrieflyForTasks(const DispatchQueue::State& state) {
  const auto until = std::chrono::steady_clock::now() + kLookBeforeSleeping;
  while (state.queued.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
}

// The thread takes every task queued so far at once and runs them all before it sleeps: a busy producer
// and this thread then meet at the queue's lock once per batch, not once per task, and the producer
// wakes the thread only when it sleeps.
void runSerial(std::shared_ptr<DispatchQueue::State> state) {
  std::deque<std::function<void()>> batch;
  for (;;) {
    lookBrieflyForTasks(*state);
    {
      std::unique_lock lock(state->mutex);
      state->threadSleeps = true;
      state->hasWork.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
      state->threadSleeps = false;
      if (state->tasks.empty()) return;
      batch.swap(state->tasks);
      state->queued.fetch_sub(batch.size(), std::memory_order_relaxed);
    }
    for (auto& task : batch) runTask(state.get(), task);
    batch.clear();
  }
}

}  // namespace

DispatchQueue::DispatchQueue(std::string label, bool ownThread) : state_(std::make_shared<State>()) {
  state_->label = std::move(label);
  state_->ownThread = ownThread;
  if (ownThread) {
    state_->thread = std::thread(runSerial, state_);
    state_->runnerId = state_->thread.get_id();
  }
}

DispatchQueue::~DispatchQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->hasWork.notify_all();
  if (state_->thread.joinable()) {
    if (state_->thread.get_id() == std::this_thread::get_id()) {
      state_->thread.detach();  // released by its own task: the thread ends after that task
    } else {
      state_->thread.join();
    }
  }
}

DispatchQueue& DispatchQueue::main() {
  static std::shared_ptr<DispatchQueue> instance(new DispatchQueue("main", false));
  return *instance;
}

std::shared_ptr<DispatchQueue> DispatchQueue::makeSerial(std::string label) {
  return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(label), true));
}

const std::string& DispatchQueue::label() const { return state_->label; }

void DispatchQueue::async(std::function<void()> work) {
  state_->push(std::move(work));
  if (state_->thread.joinable()) return;
  if (auto wake = state_->wakeLoop.load(std::memory_order_acquire)) wake();
  Activity::notify();  // someone settling may drive the main queue
}

void DispatchQueue::async(const std::shared_ptr<DispatchWorkItem>& item) {
  async([item] { item->perform(); });
}

void DispatchQueue::asyncAfter(double seconds, std::function<void()> work) {
  Clock& clock = Clock::shared();
  asyncAfter(clock.now() + durationFromSeconds(seconds > 0 ? seconds : 0), std::move(work));
}

void DispatchQueue::asyncAfter(double seconds, const std::shared_ptr<DispatchWorkItem>& item) {
  asyncAfter(seconds, [item] { item->perform(); });
}

void DispatchQueue::asyncAfter(TimePoint deadline, std::function<void()> work) {
  Clock::shared().schedule(deadline, shared_from_this(), std::move(work));
}

void DispatchQueue::sync(const std::function<void()>& work) {
  if (isCurrent()) {
    work();
    return;
  }
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  bool done = false;
  async([&] {
    work();
    std::lock_guard lock(doneMutex);
    done = true;
    doneChanged.notify_all();
  });
  std::unique_lock lock(doneMutex);
  while (!done) {
    if (mayDriveMainHere() && !state_->thread.joinable()) {
      lock.unlock();
      drainMain();
      lock.lock();
      continue;
    }
    doneChanged.wait(lock);
  }
}

bool DispatchQueue::isCurrent() const {
  if (currentQueue == state_.get()) return true;
  if (currentQueue != nullptr || state_->thread.joinable()) return false;
  std::lock_guard lock(state_->mutex);
  return state_->runnerId == std::this_thread::get_id();
}

void DispatchQueue::bindMainThread() {
  std::lock_guard lock(state_->mutex);
  state_->runnerId = std::this_thread::get_id();
}

void DispatchQueue::runMain() {
  {
    std::lock_guard lock(state_->mutex);
    state_->runnerId = std::this_thread::get_id();
  }
  const auto mayGoOn = [&] {
    return state_->standInId == std::thread::id{} && (state_->mainStopRequested || !state_->tasks.empty());
  };
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(state_->mutex);
      state_->runnerIdle = true;
      state_->hasWork.wait(lock, mayGoOn);
      state_->runnerIdle = false;
      if (state_->mainStopRequested) break;
      task = std::move(state_->tasks.front());
      state_->tasks.pop_front();
      state_->queued.fetch_sub(1, std::memory_order_relaxed);
    }
    runTask(state_.get(), task);
  }
  std::lock_guard lock(state_->mutex);
  state_->runnerId = {};
  state_->mainStopRequested = false;
}

void DispatchQueue::stopMain() {
  if (auto stop = state_->stopLoop.load(std::memory_order_acquire)) {
    stop();
    return;
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->mainStopRequested = true;
  }
  state_->hasWork.notify_all();
}

std::size_t DispatchQueue::drainMain() {
  std::size_t ran = 0;
  std::function<void()> task;
  while (state_->popInto(task)) {
    runTask(state_.get(), task);
    ++ran;
  }
  return ran;
}

bool DispatchQueue::hasPendingTasks() const {
  std::lock_guard lock(state_->mutex);
  return !state_->tasks.empty();
}

void DispatchQueue::setLoopHooks(LoopHooks hooks) {
  state_->stopLoop.store(hooks.stop, std::memory_order_release);
  state_->wakeLoop.store(hooks.wake, std::memory_order_release);
}

bool DispatchQueue::mayDriveMainHere() const {
  const auto self = std::this_thread::get_id();
  std::lock_guard lock(state_->mutex);
  return state_->runnerId == std::thread::id{} || state_->runnerId == self || state_->standInId == self;
}

bool DispatchQueue::standInForMain() {
  if (state_->thread.joinable() || state_->wakeLoop.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(state_->mutex);
  if (!state_->runnerIdle || state_->standInId != std::thread::id{}) return false;
  state_->standInId = std::this_thread::get_id();
  return true;
}

void DispatchQueue::handBackMain() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->standInId != std::this_thread::get_id()) return;
    state_->standInId = {};
  }
  state_->hasWork.notify_all();  // tasks queued meanwhile, or a stop, are the main thread's again
}

}  // namespace tideway::platform::dispatch
