#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

namespace tideway::platform::combine {

// How many more values a subscriber wants: none, a count, or unlimited.
class Demand {
 public:
  static Demand none() { return Demand(0); }
  static Demand max(std::size_t count) { return Demand(count); }
  static Demand unlimited() { return Demand(std::numeric_limits<std::size_t>::max()); }
  bool isUnlimited() const { return count_ == std::numeric_limits<std::size_t>::max(); }
  std::size_t count() const { return count_; }
  friend auto operator<=>(const Demand&, const Demand&) = default;

 private:
  explicit Demand(std::size_t count) : count_(count) {}
  std::size_t count_;
};

// How a stream of values ended: finished, or failed with an error.
struct Completion {
  static Completion finished() { return Completion{}; }
  static Completion failure(std::exception_ptr error) { return Completion{std::move(error)}; }
  bool isFinished() const { return !error; }
  std::exception_ptr error;
};

class Cancellable {
 public:
  virtual ~Cancellable() = default;
  virtual void cancel() = 0;
};

// The link between one publisher and one subscriber: the subscriber asks for values through it.
class Subscription : public Cancellable {
 public:
  virtual void request(Demand demand) = 0;
};

// Receives a subscription, then values (answering with how many more it wants) and at most one
// completion.
template <typename Output>
class Subscriber {
 public:
  virtual ~Subscriber() = default;
  virtual void receive(std::shared_ptr<Subscription> subscription) = 0;
  virtual Demand receive(Output value) = 0;
  virtual void receive(Completion completion) = 0;
};

// A source of values that starts delivering once a subscriber asks for them.
template <typename Output>
class Publisher {
 public:
  virtual ~Publisher() = default;
  virtual void receive(std::shared_ptr<Subscriber<Output>> subscriber) = 0;
};

// Cancels what it holds when cancelled or destroyed. Move-only.
class AnyCancellable {
 public:
  explicit AnyCancellable(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  AnyCancellable(AnyCancellable&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  AnyCancellable& operator=(AnyCancellable&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  AnyCancellable(const AnyCancellable&) = delete;
  AnyCancellable& operator=(const AnyCancellable&) = delete;
  ~AnyCancellable() { cancel(); }

  void cancel() {
    if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
  }

 private:
  std::function<void()> cancel_;
};

// The subscriber behind sink(): asks for unlimited values and hands each to a callback. After the
// completion or a cancel it lets go of its callbacks and its subscription.
template <typename Output>
class Sink final : public Subscriber<Output>, public Cancellable {
 public:
  Sink(std::function<void(Completion)> receiveCompletion, std::function<void(Output)> receiveValue)
      : receiveCompletion_(std::move(receiveCompletion)), receiveValue_(std::move(receiveValue)) {}

  void receive(std::shared_ptr<Subscription> subscription) override {
    if (subscription_ || !receiveValue_) {
      subscription->cancel();
      return;
    }
    subscription_ = subscription;
    subscription->request(Demand::unlimited());
  }
  Demand receive(Output value) override {
    if (receiveValue_) receiveValue_(std::move(value));
    return Demand::none();
  }
  void receive(Completion completion) override {
    auto receiveCompletion = std::move(receiveCompletion_);
    release();
    if (receiveCompletion) receiveCompletion(std::move(completion));
  }
  void cancel() override {
    auto subscription = std::move(subscription_);
    release();
    if (subscription) subscription->cancel();
  }

 private:
  void release() {
    receiveCompletion_ = nullptr;
    receiveValue_ = nullptr;
    subscription_.reset();
  }
  std::function<void(Completion)> receiveCompletion_;
  std::function<void(Output)> receiveValue_;
  std::shared_ptr<Subscription> subscription_;
};

// Subscribes to the publisher with a callback per value and one for the completion; the returned token
// cancels the subscription when it goes.
template <typename Output>
AnyCancellable sink(Publisher<Output>& publisher, std::function<void(Completion)> receiveCompletion,
                    std::function<void(Output)> receiveValue) {
  auto subscriber = std::make_shared<Sink<Output>>(std::move(receiveCompletion), std::move(receiveValue));
  publisher.receive(subscriber);
  return AnyCancellable([subscriber] { subscriber->cancel(); });
}

}  // namespace tideway::platform::combine
