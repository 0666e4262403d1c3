// The HTTP library's server with connections that cannot hold it: a bounded number of connections, each with a
// deadline for its whole request (not for each read, which a client sending a byte now and then would keep
// resetting), a time limit for each write, a client that has hung up noticed by a stream's DataSink::is_writable at
// once, a stop that ends every wait at once, and every reply sent without delay (TCP_NODELAY). It binds its port
// alone (no SO_REUSEPORT: a second server on the same port is refused, not given half the requests).
#ifndef HOST_SERVE_HTTP_H
#define HOST_SERVE_HTTP_H
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>

namespace gaugehost {

struct ConnectionLimits {
  int connections = 80;                      // served at once; more are answered 503 and closed
  std::chrono::milliseconds request{10000};  // from a connection's start (or last reply) to its whole request
  std::chrono::milliseconds write{10000};    // for each piece of a reply
  int requests_per_connection = 100;         // then the connection closes and the client opens another
};

// For a stream of events, on the thread that serves its connection: waits until `news` (an eventfd) is readable,
// the client hangs up, the server stops or `timeout` passes, without waking before. False once the client has gone
// or the server stops. Elsewhere it waits on `news` alone.
bool AwaitNews(int news, std::chrono::milliseconds timeout);

class HttpServer : public httplib::Server {
 public:
  explicit HttpServer(ConnectionLimits limits = {});
  ~HttpServer() override;

  // Binds `address` (an IP address) and `port` (0: a free one) and returns the port; InputError naming why not.
  int Bind(const std::string& address, int port);
  // Ends every connection's waits, then the server; returns once every connection has ended. Streams of events
  // must end by themselves (their content provider returns) for this to return.
  void Shutdown();

 private:
  bool process_and_close_socket(socket_t sock) override;

  ConnectionLimits limits_;
  int stop_fd_;
  int listen_fd_ = -1;  // an eventfd, readable once stopping: every wait on a socket also waits on it
  std::atomic<bool> stopping_{false};
};

}  // namespace gaugehost

#endif
