// Unbounded multi-producer, single-consumer channel.
//
// Sends never block. The receiver tells an empty channel from one whose
// senders are all gone, which is how the owner of a job notices a worker that
// ended without its final message.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quillops {

enum class RecvError { Empty, Disconnected, Timeout };

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  size_t senders = 0;
  bool receiver_alive = true;
  // Called, outside the lock, after each message and when the last sender
  // goes: how a receiver that sleeps between polls learns there is work.
  std::function<void()> on_message;
};
}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // False when the receiver is gone; the value is dropped.
  bool send(T value) const {
    if (!state_) return false;
    std::function<void()> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
      state_->ready.notify_one();
      wake = state_->on_message;
    }
    if (wake) wake();
    return true;
  }

  bool connected() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }

  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    std::function<void()> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) {
        state_->ready.notify_all();
        if (state_->receiver_alive) wake = state_->on_message;
      }
    }
    state_.reset();
    if (wake) wake();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  struct Result {
    std::optional<T> value;
    RecvError error = RecvError::Empty;
    explicit operator bool() const { return value.has_value(); }
  };

  // Never blocks. Messages already queued are delivered even after the
  // last sender is gone; Disconnected comes only once the queue is empty.
  Result try_recv() {
    if (!state_) return {std::nullopt, RecvError::Disconnected};
    std::lock_guard lock(state_->mutex);
    return take_locked();
  }

  // Blocks until a message arrives or every sender is gone.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take_locked().value;
  }

  Result recv_timeout(std::chrono::milliseconds timeout) {
    if (!state_) return {std::nullopt, RecvError::Disconnected};
    std::unique_lock lock(state_->mutex);
    if (!state_->ready.wait_for(lock, timeout,
                                [&] { return !state_->queue.empty() || state_->senders == 0; }))
      return {std::nullopt, RecvError::Timeout};
    return take_locked();
  }

  bool valid() const { return static_cast<bool>(state_); }

  // `wake` runs (on the sending thread) after every later message and when
  // the last sender goes; at once when something is already waiting. Set
  // once: a receiver already woken keeps its first.
  void wake_on_message(std::function<void()> wake) {
    if (!state_) return;
    bool waiting = false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->on_message) return;
      state_->on_message = wake;
      waiting = !state_->queue.empty() || state_->senders == 0;
    }
    if (waiting && wake) wake();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  Result take_locked() {
    if (!state_->queue.empty()) {
      Result r{std::move(state_->queue.front()), RecvError::Empty};
      state_->queue.pop_front();
      return r;
    }
    return {std::nullopt, state_->senders == 0 ? RecvError::Disconnected : RecvError::Empty};
  }

  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->queue.clear();
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace quillops
