#include "host/serve/http.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "host/load/input.h"

namespace gaugehost {

namespace {

using Clock = std::chrono::steady_clock;

// Set while the listening thread itself answers a connection that found every worker busy.
thread_local bool turned_away = false;
class Connection;
// The connection this thread serves, while it serves one.
thread_local const Connection* serving = nullptr;

// The workers that serve connections. A connection that finds them all busy is turned away at once instead of
// waiting in a queue behind clients that may take their whole deadline.
class BoundedPool : public httplib::TaskQueue {
 public:
  explicit BoundedPool(int threads) : free_(threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~BoundedPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      if (free_ > 0) {
        --free_;
        jobs_.push_back(std::move(fn));
        ready_.notify_one();
        return;
      }
    }
    turned_away = true;
    fn();
    turned_away = false;
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
      ready_.notify_all();
    }
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
      std::lock_guard lock(mutex_);
      ++free_;
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  int free_;  // workers neither busy nor promised to a queued connection
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

void AddressOf(const sockaddr_storage& a, std::string& ip, int& port) {
  char host[NI_MAXHOST] = {};
  const socklen_t size = a.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&a), size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
    ip = host;
  port = ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(a).sin6_port
                                       : reinterpret_cast<const sockaddr_in&>(a).sin_port);
}

// One connection's socket as the library reads and writes it. Reads share one deadline, the request's; each
// write has its own; every wait ends at once when the server stops.
class Connection : public httplib::Stream {
 public:
  Connection(int fd, int stop_fd, Clock::duration write_time) : fd_(fd), stop_fd_(stop_fd), write_time_(write_time) {}

  void ReadBy(Clock::time_point deadline) { read_by_ = deadline; }
  // Whether a read found the deadline passed: the library answers the half-read request, and the rest of it must
  // not be taken for the next one.
  bool late() const { return late_; }

  // Whether bytes of a request (or its end) are there before the read deadline.
  bool is_readable() const override { return begin_ < end_ || Wait(POLLIN, read_by_); }

  // Whether a reply may go on: the client still there (it has not hung up) and taking bytes within the write time.
  bool is_writable() const override {
    return Wait(POLLOUT | POLLRDHUP, Clock::now() + write_time_, POLLRDHUP | POLLHUP | POLLERR);
  }

  ssize_t read(char* ptr, size_t size) override {
    // The library reads a request's head a byte at a time: served from a buffer filled a few KiB at a time.
    if (begin_ == end_) {
      if (!Wait(POLLIN, read_by_)) {
        late_ = Clock::now() >= read_by_;
        return -1;
      }
      ssize_t n;
      do n = recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n < 0 ? -1 : 0;
      begin_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_.data() + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    const Clock::time_point by = Clock::now() + write_time_;
    size_t sent = 0;
    while (sent < size) {
      if (!Wait(POLLOUT, by)) return -1;
      const ssize_t n = send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return -1;
      if (n > 0) sent += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t size = sizeof a;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &size) == 0) AddressOf(a, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t size = sizeof a;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) == 0) AddressOf(a, ip, port);
  }
  socket_t socket() const override { return fd_; }

  bool AwaitNews(int news, Clock::time_point deadline) const {
    pollfd fds[3] = {{fd_, POLLRDHUP, 0}, {stop_fd_, POLLIN, 0}, {news, POLLIN, 0}};
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const int ready = poll(fds, 3, static_cast<int>(std::max<int64_t>(0, left)));
      if (ready < 0 && errno == EINTR) continue;
      return fds[0].revents == 0 && fds[1].revents == 0;
    }
  }

 private:
  // Waits until the socket has one of `events` by `deadline`; false at the deadline, on stopping, or when it has
  // one of `gone`.
  bool Wait(short events, Clock::time_point deadline, short gone = 0) const {
    pollfd fds[2] = {{fd_, events, 0}, {stop_fd_, POLLIN, 0}};
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const int ready = poll(fds, 2, static_cast<int>(std::max<int64_t>(0, left)));
      if (ready < 0 && errno == EINTR) continue;
      return ready > 0 && fds[1].revents == 0 && (fds[0].revents & events & ~gone) && !(fds[0].revents & gone);
    }
  }

  int fd_, stop_fd_;
  Clock::duration write_time_;
  Clock::time_point read_by_;
  bool late_ = false;
  std::array<char, 4096> buffer_;
  size_t begin_ = 0, end_ = 0;
};

// Why `address` port `port` cannot be bound, asked of the system with a socket of our own: the library says only
// that it failed.
std::string WhyNotBound(const std::string& address, int port) {
  sockaddr_storage a{};
  socklen_t size = sizeof(sockaddr_in);
  auto& v4 = reinterpret_cast<sockaddr_in&>(a);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(a);
  if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
  } else if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    size = sizeof(sockaddr_in6);
  }
  int error = EAFNOSUPPORT;
  const int fd = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    error = bind(fd, reinterpret_cast<sockaddr*>(&a), size) == 0 && listen(fd, 1) == 0 ? 0 : errno;
    close(fd);
  }
  const std::string on = "port " + std::to_string(port) + " on " + address;
  switch (error) {
    case EADDRINUSE: return on + " is in use by another program (try another --port, or --port 0 for a free one)";
    case EADDRNOTAVAIL: return address + " is not an address of this machine";
    case EACCES: return on + " needs privileges this program does not have (ports below 1024 do)";
    case 0: return "cannot listen on " + on;
    default: return "cannot listen on " + on + ": " + std::strerror(error);
  }
}

}  // namespace

HttpServer::HttpServer(ConnectionLimits limits) : limits_(limits), stop_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (stop_fd_ < 0) throw std::runtime_error(std::string("cannot make an event descriptor: ") + std::strerror(errno));
  new_task_queue = [this] { return new BoundedPool(limits_.connections); };
  // Not the library's default, which adds SO_REUSEPORT and so lets a second server share the port.
  set_socket_options([this](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listen_fd_ = sock;
  });
}

HttpServer::~HttpServer() { close(stop_fd_); }

int HttpServer::Bind(const std::string& address, int port) {
  const int bound = port == 0 ? bind_to_any_port(address) : bind_to_port(address, port) ? port : -1;
  if (bound <= 0) throw InputError(WhyNotBound(address, port));
  // The library's backlog of 5 drops connections that come in a burst (a page opening several at once):
  // listening again only makes the queue longer.
  ::listen(listen_fd_, SOMAXCONN);
  return bound;
}

bool AwaitNews(int news, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  if (serving) return serving->AwaitNews(news, deadline);
  pollfd fd = {news, POLLIN, 0};
  return poll(&fd, news < 0 ? 0 : 1, static_cast<int>(timeout.count())) >= 0 || errno == EINTR;
}

void HttpServer::Shutdown() {
  stopping_ = true;
  const uint64_t one = 1;
  if (::write(stop_fd_, &one, sizeof one) != sizeof one) {
    // Cannot happen to an eventfd written once; the connections then end at their deadlines.
  }
  stop();
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  // A reply goes at once, whole: with Nagle's algorithm its last small piece waits for the client's delayed
  // acknowledgement of the one before, some 40 ms on every request of a kept-alive connection.
  const int yes = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  if (turned_away || stopping_) {
    static const std::string body = R"({"error": "the server is busy: try again later"})";
    static const std::string busy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    if (send(sock, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
      // The client has gone already.
    }
  } else {
    Connection connection(sock, stop_fd_, limits_.write);
    serving = &connection;
    for (int n = 1; n <= limits_.requests_per_connection && !stopping_; ++n) {
      // The time from a connection's start, or its last reply, to the end of its next request.
      connection.ReadBy(Clock::now() + limits_.request);
      if (!connection.is_readable()) break;
      bool closed = false;
      if (!process_request(connection, n == limits_.requests_per_connection, closed, nullptr) || closed ||
          connection.late())
        break;
    }
    serving = nullptr;
  }
  ::shutdown(sock, SHUT_RDWR);
  close(sock);
  return true;
}

}  // namespace gaugehost
