/*
 * Runs one thread that owns all work on it. Start launches the body, which runs Serve: it sleeps
 * until a request is queued or the time `due` gives, carries out every queued request (each called
 * with true), then runs `work`. Stop sets `stopping_`, interrupts, joins, and calls any requests
 * left with false. Held tells how long the current step has held the thread.
 */
#include "host/serve/owner_thread.h"

namespace gaugehost {

void OwnerThread::Start(std::function<void()> body) { thread_ = std::thread(std::move(body)); }

void OwnerThread::Stop(const std::function<void()>& interrupt) {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Run after `stopping_` is set, so that a routine call in progress ends and the join is not left
  // waiting on it.
  if (interrupt) interrupt();
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Requests that came too late are answered, never left waiting.
  std::deque<std::function<void(bool)>> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(requests_);
  }
  for (auto& r : left) r(false);
}

void OwnerThread::Queue(std::function<void(bool run)> request) {
  {
    std::unique_lock lock(mutex_);
    if (stopping_) {
      lock.unlock();
      // The refusal runs outside the lock.
      return request(false);
    }
    requests_.push_back(std::move(request));
  }
  wake_.notify_all();
}

void OwnerThread::Serve(const std::function<std::optional<Clock::time_point>()>& due,
                        const std::function<void(Clock::time_point now)>& work) {
  for (;;) {
    const std::optional<Clock::time_point> until = due();
    std::unique_lock lock(mutex_);
    // Nothing is done while nothing is asked and nothing is due.
    auto woken = [&] { return stopping_ || !requests_.empty(); };
    if (until)
      wake_.wait_until(lock, *until, woken);
    else
      wake_.wait(lock, woken);
    if (stopping_) return;
    while (!requests_.empty()) {
      std::function<void(bool)> r = std::move(requests_.front());
      requests_.pop_front();
      // Unlocked during each request so other threads can still queue; the queue is emptied before
      // `work` runs.
      lock.unlock();
      Turn("carrying out a request", [&] { r(true); });
      lock.lock();
      if (stopping_) return;
    }
    lock.unlock();
    work(Clock::now());
  }
}

std::optional<OwnerThread::Doing> OwnerThread::Held() const {
  std::lock_guard lock(doing_mutex_);
  if (!doing_) return std::nullopt;
  return Doing{doing_, Clock::now() - doing_since_};
}

}  // namespace gaugehost
