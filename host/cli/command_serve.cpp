// serve: the live panel in a browser, until Ctrl-C.
#include <signal.h>

#include <cstdio>

#include "host/cli/cli.h"
#include "host/serve/server.h"

namespace gaugehost {

int RunServe(const std::vector<std::string>& args) {
  ServeOptions o;
  Arguments a(args);
  while (a.Next()) {
    const std::string arg = a.arg();
    if (arg == "--gauges") {
      o.live.gauges = a.Value();
    } else if (arg == "--port") {
      o.port = static_cast<int>(OptionInteger(a.Value(), "--port", 0, 65535));
    } else if (arg == "--scenario") {
      o.live.scenario = a.Value();
    } else if (arg == "--listen") {
      o.listen = a.Value();
    } else if (arg == "--whole-frames") {
      o.live.whole_frames = true;
    } else if (a.IsOption()) {
      throw UsageError("unknown option " + arg);
    } else if (o.live.panel.empty()) {
      o.live.panel = arg;
    } else {
      throw UsageError("unexpected argument '" + arg + "'");
    }
  }
  if (o.live.panel.empty()) throw UsageError("missing panel file");

  // Ctrl-C and termination are taken by this thread alone: blocked before any thread starts, so every thread
  // the server starts inherits the block, then waited for below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // A page that goes away mid-write must not end the program.
  signal(SIGPIPE, SIG_IGN);

  auto report = [](const std::string& line) {
    std::fprintf(stderr, "gaugehost: %s\n", line.c_str());
    std::fflush(stderr);
  };
  PanelServer server(o, report);
  if (!IsLoopback(o.listen))
    report("warning: listening on " + o.listen + ": anyone who can reach this address can drive the panel");
  server.Start();
  std::printf("Serving %s on %s (Ctrl-C stops)\n", o.live.panel.c_str(), server.url().c_str());
  std::fflush(stdout);
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  std::fprintf(stderr, "\ngaugehost: stopping\n");
  server.Stop();
  return 0;
}

}  // namespace gaugehost
