// A thread that owns what it works on: other threads hand it requests, which it runs one at a time between pieces
// of its own work, and it sleeps while there is neither. Every request is answered, also when the thread stops, and
// a caller waits for one only a bounded time.
#ifndef HOST_SERVE_OWNER_THREAD_H
#define HOST_SERVE_OWNER_THREAD_H
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace gaugehost {

class OwnerThread {
 public:
  using Clock = std::chrono::steady_clock;

  // A request that was not run: the thread is stopping, or it did not come to the request within the wait (it
  // never runs it then).
  class Refused : public std::runtime_error {
   public:
    explicit Refused(bool stopping)
        : std::runtime_error(stopping ? "stopping" : "not come to in time"), stopping(stopping) {}
    bool stopping;
  };

  // `report` hears what a turn's work threw, said with what it was doing.
  explicit OwnerThread(std::function<void(const std::string&)> report) : report_(std::move(report)) {}
  ~OwnerThread() { Stop(); }
  OwnerThread(const OwnerThread&) = delete;
  OwnerThread& operator=(const OwnerThread&) = delete;

  // Starts the thread on `body`, which sets up what it needs and then calls Serve.
  void Start(std::function<void()> body);
  // Ends the thread: `interrupt` (called once no request can come in) cuts short the work in progress, then the
  // thread is joined and the requests it left are refused.
  void Stop(const std::function<void()>& interrupt = {});

  // On the thread: runs the requests as they come, and `work` (given the time) after them whenever it wakes, until
  // Stop. It sleeps until a request comes or the time `due` gives (read before each sleep; none: no time).
  void Serve(const std::function<std::optional<Clock::time_point>()>& due,
             const std::function<void(Clock::time_point now)>& work);
  // On the thread: one piece of work, said to be `doing` it while it runs (Held); whatever it throws is reported,
  // and the thread goes on.
  template <class F>
  void Turn(const char* doing, F work);
  // What the thread has been doing since when, or nothing while it sleeps.
  struct Doing {
    const char* what;
    Clock::duration held;
  };
  std::optional<Doing> Held() const;

  // A request not waited for: `request(true)` on the thread, or `request(false)` once it is stopping.
  void Queue(std::function<void(bool run)> request);
  // Runs `work` on the thread and gives what it returns, or throws what it throws. Throws Refused when the thread
  // is stopping, or has not begun it within `wait`; once begun it is waited for to the end.
  template <class F>
  auto Call(F work, std::chrono::milliseconds wait) -> decltype(work());

 private:
  std::function<void(const std::string&)> report_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void(bool run)>> requests_;  // run, or refused when stopping
  bool stopping_ = false;
  std::thread thread_;

  mutable std::mutex doing_mutex_;
  const char* doing_ = nullptr;  // the turn the thread is in, since doing_since_; null while it waits
  Clock::time_point doing_since_;
};

template <class F>
void OwnerThread::Turn(const char* doing, F work) {
  {
    std::lock_guard lock(doing_mutex_);
    doing_ = doing;
    doing_since_ = Clock::now();
  }
  try {
    work();
  } catch (const std::exception& e) {
    report_(std::string(doing) + " failed: " + e.what());
  } catch (...) {
    report_(std::string(doing) + " failed");
  }
  std::lock_guard lock(doing_mutex_);
  doing_ = nullptr;
}

template <class F>
auto OwnerThread::Call(F work, std::chrono::milliseconds wait) -> decltype(work()) {
  using T = decltype(work());
  // Taken by the thread (running it) or by the caller (giving it up), whichever comes first.
  auto taken = std::make_shared<std::atomic<bool>>(false);
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> done = promise->get_future();
  {
    std::lock_guard lock(mutex_);
    if (stopping_) throw Refused(true);
    requests_.push_back([taken, promise, work = std::move(work)](bool run) mutable {
      if (taken->exchange(true)) return;
      try {
        if (!run) throw Refused(true);
        promise->set_value(work());
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
  }
  wake_.notify_all();
  if (done.wait_for(wait) == std::future_status::ready || taken->exchange(true)) return done.get();
  throw Refused(false);
}

}  // namespace gaugehost

#endif
