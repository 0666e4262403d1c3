/*
 * Watches one folder through inotify on a thread of its own, and reports a file's name only once
 * no event has touched it for `settle_`. The constructor opens the inotify descriptor and a stop
 * eventfd before it starts Run. The destructor writes the eventfd and joins the thread before
 * closing either descriptor, so Run never polls a closed one. The pending map lives only on that
 * thread, which is also where `changed_` is called.
 */
#include "host/serve/watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "host/load/input.h"

namespace gaugehost {

FolderWatch::FolderWatch(const std::string& dir, const std::string& what,
                         std::function<void(const std::string&)> changed, std::chrono::milliseconds settle)
    : changed_(std::move(changed)), settle_(settle) {
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  stop_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (inotify_ < 0 || stop_ < 0 ||
      inotify_add_watch(inotify_, dir.c_str(),
                        IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE) < 0) {
    // errno is read before the closes below, which may overwrite it.
    std::string why = std::strerror(errno);
    if (inotify_ >= 0) close(inotify_);
    if (stop_ >= 0) close(stop_);
    throw InputError("cannot watch " + what + " " + dir + ": " + why);
  }
  thread_ = std::thread([this] { Run(); });
}

FolderWatch::~FolderWatch() {
  uint64_t one = 1;
  if (write(stop_, &one, sizeof one) < 0) {
    // Cannot happen for an eventfd below its limit; the thread would then wait for the next change.
  }
  thread_.join();
  close(inotify_);
  close(stop_);
}

void FolderWatch::Run() {
  using Clock = std::chrono::steady_clock;
  std::map<std::string, Clock::time_point> pending;  // file: when it last changed
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    // Asleep until a change, or until the earliest pending file has settled: no work while nothing changes.
    int timeout = -1;
    if (!pending.empty()) {
      Clock::time_point due = Clock::time_point::max();
      for (auto& [name, at] : pending) due = std::min(due, at + settle_);
      // Rounded up so poll does not wake just short of the deadline. Example: with changes at 0
      // and 100 ms and a 150 ms settle, the wait lasts until 150 ms; a past deadline gives 0.
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
      timeout = static_cast<int>(std::max<decltype(wait)>(0, wait));
    }
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) return;
    // A stop ends the thread at once, and changes still settling are never reported.
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      ssize_t n;
      // The non-blocking read drains every queued event until it fails.
      while ((n = read(inotify_, buffer, sizeof buffer)) > 0) {
        for (char* p = buffer; p < buffer + n;) {
          auto* event = reinterpret_cast<inotify_event*>(p);
          // Events without a name are skipped; each new event for a file restarts its settle time.
          if (event->len) pending[event->name] = Clock::now();
          p += sizeof(inotify_event) + event->len;
        }
      }
    }
    const Clock::time_point now = Clock::now();
    for (auto it = pending.begin(); it != pending.end();) {
      if (now - it->second < settle_) {
        ++it;
        continue;
      }
      // The name is copied because erase destroys the entry.
      std::string name = it->first;
      it = pending.erase(it);
      changed_(name);
    }
  }
}

}  // namespace gaugehost
