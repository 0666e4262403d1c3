// The live panel served to a browser: one page, built into the program, and the requests it makes. The server
// faces whatever a browser sends, so every request is hostile input: it answers only to the address it serves
// (no DNS rebinding), takes state changes only as JSON from its own page, checks every parameter, and reads no
// file outside the panel's and the gauge folder.
#ifndef HOST_SERVE_SERVER_H
#define HOST_SERVE_SERVER_H
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "host/serve/live_panel.h"

namespace gaugehost {

struct ServeOptions {
  LiveOptions live;
  std::string listen = "127.0.0.1";  // an IP address; anything but loopback lets others drive the panel
  int port = 8018;                   // 0: a free one
  std::string notice;                // a text file the page shows while it holds anything (a build's errors)
  // A client's time for its whole request, from its connection's start or its last reply: a client that sends
  // a byte now and then costs one connection for this long, never the server.
  std::chrono::milliseconds request_time{10000};
};

// Whether `host` (an HTTP Host header, or an Origin's host and port) names this server: the address it listens
// on, or when that is loopback, localhost; when it listens on every address, any IP address or this machine's name.
bool IsOwnHost(const std::string& host, const std::string& listen, int port);

// True for 127.0.0.0/8 and ::1.
bool IsLoopback(const std::string& address);

class PanelServer {
 public:
  // Loads the panel (InputError for a panel file, gauge folder or scenario that cannot be used, or an address
  // that is not an IP address). `report` receives the lines meant for the terminal.
  PanelServer(ServeOptions options, std::function<void(const std::string&)> report);
  ~PanelServer();
  PanelServer(const PanelServer&) = delete;
  PanelServer& operator=(const PanelServer&) = delete;

  // Binds and serves on threads of its own; InputError if the address cannot be bound.
  void Start();
  // Ends every page's stream and every thread; returns when all have ended.
  void Stop();

  int port() const;
  std::string url() const;
  uint64_t bytes_sent() const;  // over every page's stream

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gaugehost

#endif
