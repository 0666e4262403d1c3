// serve: the live panel in a browser, until Ctrl-C.
#include <signal.h>

#include <cstdio>

#include "host/cli/cli.h"
#include "host/load/panel_file.h"
#include "host/serve/server.h"

namespace gaugehost {

const Command kServeCommand = {
    "serve",
    "serve a live panel to a web browser",
    "Serves one local web page showing the panel's windows side by side, drawn live from the real modules\n"
    "at the size the page shows them: a slider for every variable they read, clicks on the picture,\n"
    "failure switches, day and night, scenarios played and scrubbed, and rebuilt modules picked up as\n"
    "their files change. Stops on Ctrl-C.",
    {"PANEL_FILE", "panel file", false, Completion::kPanelFile},
    {kGaugesOption, kNativeOption,
     IntegerOption("--port", "N", 0, 65535, "the port on 127.0.0.1; 0 takes a free one").Default("8018"),
     WordOption("--state", kFlightStateWords.data(),
                "the flight state the panel starts in (a --scenario starts at its first values instead)")
         .Default("parked"),
     TextOption("--scenario", "FILE", Completion::kScenario, "a scenario to offer on the page"),
     TextOption("--listen", "ADDR", Completion::kNothing,
                "listen on ADDR instead of the loopback address (anyone who can reach it drives the panel)"),
     TextOption(
         "--notice", "FILE", Completion::kNothing,
         "a text file the page shows while it holds anything, such as a build's errors (scripts/dev writes one)"),
     Flag("--whole-frames", "send every picture whole instead of what changed, to compare the two")},
    "gaugehost serve panels/sample_panel.cfg --gauges dist",
    RunServe};

namespace {

ServeOptions ReadServeOptions(const CommandLine& line) {
  ServeOptions o;
  o.live.panel = line.argument();
  ReadPanelFile(o.live.panel);  // its faults before the gauge folder's: the file named is the first to mend
  o.live.gauges = GaugeFolder(line);
  if (line.Has("--native")) o.live.lookup = ModuleLookup::kNative;
  o.port = static_cast<int>(line.Integer("--port", o.port));
  o.live.scenario = line.Text("--scenario");
  o.live.state = line.Text("--state", o.live.state);
  o.listen = line.Text("--listen", o.listen);
  o.live.whole_frames = line.Has("--whole-frames");
  o.notice = line.Text("--notice");
  return o;
}

}  // namespace

int RunServe(const CommandLine& line) {
  const ServeOptions o = ReadServeOptions(line);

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
    std::fprintf(stderr, "gaugehost: %s\n", EscapeControls(line).c_str());
    std::fflush(stderr);
  };
  PanelServer server(o, report);
  server.Start();
  if (!IsLoopback(o.listen))
    report("warning: listening on " + o.listen + ": anyone who can reach this address can drive the panel");
  std::printf("Serving %s on %s (Ctrl-C stops)\n", EscapeControls(o.live.panel).c_str(), server.url().c_str());
  std::fflush(stdout);
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  std::fprintf(stderr, "\ngaugehost: stopping\n");
  server.Stop();
  return 0;
}

}  // namespace gaugehost
