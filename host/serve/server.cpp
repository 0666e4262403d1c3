#include "host/serve/server.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "host/load/input.h"
#include "host/output/png.h"
#include "host/serve/http.h"
#include "host/serve/json_text.h"
#include "host/serve/page.h"
#include "host/serve/watch.h"

namespace gaugehost {

namespace fs = std::filesystem;

using nlohmann::json;

namespace {

constexpr int kMaxPages = 32;                          // streams open at once; each holds a connection
constexpr int kConnections = kMaxPages + 48;           // and the requests beside them
constexpr size_t kMaxBody = 16 * 1024;                 // every request body is a few words of JSON
constexpr auto kHeartbeat = std::chrono::seconds(15);  // keeps proxies and the page's own timers content
constexpr size_t kMaxText = 256;                       // names and numbers in requests

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsIpAddress(const std::string& text, int* family = nullptr) {
  unsigned char buf[sizeof(in6_addr)];
  if (inet_pton(AF_INET, text.c_str(), buf) == 1) return family ? (*family = AF_INET, true) : true;
  if (inet_pton(AF_INET6, text.c_str(), buf) == 1) return family ? (*family = AF_INET6, true) : true;
  return false;
}

bool IsWildcard(const std::string& address) { return address == "0.0.0.0" || address == "::"; }

std::string HostPort(const std::string& address, int port) {
  return (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// The body with every number too large for a double (1e400) quoted, as the quoted form reads it: infinity. The JSON
// parser refuses such numbers outright, though JSON itself allows them.
std::string QuoteHugeNumbers(std::string_view body) {
  std::string out;
  out.reserve(body.size() + 8);
  bool in_string = false;
  for (size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < body.size())
        out += body[++i];
      else if (c == '"')
        in_string = false;
      ++i;
    } else if (c == '"') {
      in_string = true;
      out += body[i++];
    } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      size_t end = i + 1;
      while (end < body.size() && std::strchr("0123456789.eE+-", body[end]) && body[end] != '\0') ++end;
      const std::string number(body.substr(i, end - i));
      const bool huge = std::isinf(std::strtod(number.c_str(), nullptr));
      out += huge ? '"' + number + '"' : number;
      i = end;
    } else {
      out += body[i++];
    }
  }
  return out;
}

// Reading the request's JSON: every field checked, each mistake a RequestError naming the field.
json Body(const httplib::Request& req) {
  json j = json::parse(req.body, nullptr, false);
  if (j.is_discarded()) j = json::parse(QuoteHugeNumbers(req.body), nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw RequestError("the request's body is not a JSON object");
  return j;
}

const json& Field(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end()) throw RequestError(std::string("'") + key + "' is missing");
  return *it;
}

int64_t Integer(const json& body, const char* key, int64_t min, int64_t max) {
  const json& v = Field(body, key);
  int64_t n;
  if (v.is_number_unsigned()) {
    n = v.get<uint64_t>() > static_cast<uint64_t>(max) ? max + 1 : static_cast<int64_t>(v.get<uint64_t>());
  } else if (v.is_number_integer()) {
    n = v.get<int64_t>();
  } else {
    throw RequestError(std::string("'") + key + "' is not a whole number");
  }
  if (n < min || n > max)
    throw RequestError(std::string("'") + key + "' is not from " + std::to_string(min) + " to " + std::to_string(max));
  return n;
}

std::string Text(const json& body, const char* key) {
  const json& v = Field(body, key);
  if (!v.is_string()) throw RequestError(std::string("'") + key + "' is not a string");
  std::string s = v.get<std::string>();
  if (s.size() > kMaxText) throw RequestError(std::string("'") + key + "' is too long");
  // No name has one, and the messages that would repeat it end at it.
  if (s.find('\0') != std::string::npos)
    throw RequestError(std::string("'") + key + "' contains a NUL byte: '" + EscapeControls(s) + "'");
  return s;
}

// A number, or its text: "NaN", "inf", "1e400" and the like are values a panel maker may want to try.
double Real(const json& body, const char* key) {
  const json& v = Field(body, key);
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) throw RequestError(std::string("'") + key + "' is not a number");
  try {
    return ParseNumber(Text(body, key), key);
  } catch (const InputError& e) {
    throw RequestError(e.what());
  }
}

bool Boolean(const json& body, const char* key) {
  const json& v = Field(body, key);
  if (!v.is_boolean()) throw RequestError(std::string("'") + key + "' is not true or false");
  return v.get<bool>();
}

void Reply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(JsonText(body), "application/json");
}

// application/json, in any case, with parameters ("; charset=utf-8") or none; not application/jsonp nor any other
// type that merely starts the same.
bool IsJsonType(const std::string& content_type) {
  std::string media = Lower(content_type.substr(0, content_type.find(';')));
  const size_t end = media.find_last_not_of(" \t");
  media.erase(end == std::string::npos ? 0 : end + 1);
  media.erase(0, media.find_first_not_of(" \t"));
  return media == "application/json";
}

}  // namespace

bool IsLoopback(const std::string& address) {
  in_addr v4;
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return address == "::1";
}

bool IsOwnHost(const std::string& host_header, const std::string& listen, int port) {
  std::string host = Lower(host_header), port_text;
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string::npos) return false;
    port_text = close + 1 < host.size() && host[close + 1] == ':' ? host.substr(close + 2) : "";
    if (close + 1 < host.size() && host[close + 1] != ':') return false;
    host = host.substr(1, close - 1);
    if (host.find(':') == std::string::npos) return false;  // brackets are for IPv6 only
  } else if (size_t colon = host.rfind(':'); colon != std::string::npos) {
    port_text = host.substr(colon + 1);
    host = host.substr(0, colon);
    if (host.find(':') != std::string::npos) return false;  // an IPv6 address needs its brackets
  }
  // The port must be the one served; a browser leaves out only 80.
  if (port_text.empty() ? port != 80 : port_text != std::to_string(port)) return false;
  if (host.empty()) return false;
  if (IsWildcard(listen)) {
    char name[256] = {};
    return IsIpAddress(host) || host == "localhost" || (gethostname(name, sizeof name - 1) == 0 && host == Lower(name));
  }
  if (IsLoopback(listen) && (host == "localhost" || IsLoopback(host))) return true;
  unsigned char a[sizeof(in6_addr)], b[sizeof(in6_addr)];
  int family = AF_INET;
  if (!IsIpAddress(listen, &family)) return false;
  // Compared as addresses, so that every spelling of the same IPv6 address is the same.
  return inet_pton(family, host.c_str(), a) == 1 && inet_pton(family, listen.c_str(), b) == 1 &&
         std::memcmp(a, b, family == AF_INET ? 4 : 16) == 0;
}

struct PanelServer::Impl {
  ServeOptions options;
  std::function<void(const std::string&)> report;
  Hub hub;
  LivePanel live;
  HttpServer http{ConnectionLimits{.connections = kConnections, .request = options.request_time}};
  std::unique_ptr<FolderWatch> watch, notice_watch, panel_watch;
  std::thread listener;
  int port = 0;
  std::atomic<int> pages{0};
  std::atomic<uint64_t> bytes{0};
  bool started = false, stopped = false;

  Impl(ServeOptions o, std::function<void(const std::string&)> r)
      : options(std::move(o)), report(std::move(r)), live(options.live, hub, report) {}

  // The notice file's text, as the page shows it: gone or empty, no notice.
  void ReadNotice() {
    constexpr size_t kMaxNotice = 64 << 10;
    std::vector<uint8_t> bytes;
    std::string error;
    std::string text;
    if (ReadBoundedFile(options.notice, kMaxNotice, bytes, error))
      text.assign(bytes.begin(), bytes.end());
    else if (fs::exists(options.notice))
      text = options.notice + ": the notice file " + error;
    live.Notice(std::move(text));
  }

  // A JSON request that changes the panel: its reply is the log line of what it did.
  template <class F>
  void Post(const char* path, F run) {
    http.Post(path, [run](const httplib::Request& req, httplib::Response& res) {
      try {
        Reply(res, 200, {{"ok", true}, {"log", run(Body(req))}});
      } catch (const PanelBusy& e) {
        res.set_header("Retry-After", "1");
        Reply(res, 503, {{"error", e.what()}});
      } catch (const RequestError& e) {
        Reply(res, 400, {{"error", e.what()}});
      }
    });
  }

  void Routes();
  void Guards();
};

void PanelServer::Impl::Guards() {
  http.set_payload_max_length(kMaxBody);
  http.set_default_headers({{"Cache-Control", "no-store"},
                            {"X-Content-Type-Options", "nosniff"},
                            {"X-Frame-Options", "DENY"},
                            {"Referrer-Policy", "no-referrer"}});
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string served = HostPort(options.listen, port);
    // A page elsewhere that renamed itself to this address (DNS rebinding) still sends its own name.
    if (!IsOwnHost(req.get_header_value("Host"), options.listen, port)) {
      Reply(res, 403,
            {{"error", "refused: the Host header '" + req.get_header_value("Host").substr(0, kMaxText) +
                           "' is not the address this server serves (" + served + ")"}});
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && req.method != "POST") {
      Reply(res, 405, {{"error", "only GET and POST are served"}});
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "POST") {
      // Only this server's own page changes the panel: a form elsewhere can send neither JSON nor our origin.
      const std::string origin = req.get_header_value("Origin");
      if (req.has_header("Origin") &&
          (origin.rfind("http://", 0) != 0 || !IsOwnHost(origin.substr(7), options.listen, port))) {
        Reply(res, 403, {{"error", "refused: a request from another site (" + origin.substr(0, kMaxText) + ")"}});
        return httplib::Server::HandlerResponse::Handled;
      }
      if (!IsJsonType(req.get_header_value("Content-Type"))) {
        Reply(res, 415, {{"error", "requests that change the panel are JSON (Content-Type: application/json)"}});
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Outside the library's guard: nothing here may throw.
  http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    Reply(res, res.status,
          {{"error", res.status == 404 ? "no such page: " + req.path.substr(0, kMaxText)
                                       : "the request could not be served (" + std::to_string(res.status) + ")"}});
  });
  http.set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown error";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    report("a request failed: " + what);
    Reply(res, 500, {{"error", what}});
  });
}

void PanelServer::Impl::Routes() {
  auto asset = [this](const std::string& path, std::string_view body, const char* type) {
    http.Get(path, [body, type](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Security-Policy",
                     "default-src 'self'; img-src 'self' data: blob:; connect-src 'self'; frame-ancestors 'none'");
      res.set_content(body.data(), body.size(), type);
    });
  };
  asset("/", page::k_index_html, "text/html; charset=utf-8");
  // Every file of the page at its own name: the modules as JavaScript, which a module script requires.
  for (const page::File& file : page::k_files) {
    const std::string_view name = file.name;
    const char* type = name.ends_with(".js")    ? "text/javascript; charset=utf-8"
                       : name.ends_with(".css") ? "text/css; charset=utf-8"
                                                : "text/html; charset=utf-8";
    asset("/" + std::string(name), file.content, type);
  }

  http.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    if (++pages > kMaxPages) {
      --pages;
      Reply(res, 503, {{"error", "too many pages open (" + std::to_string(kMaxPages) + ")"}});
      return;
    }
    struct Stream {
      Hub::Cursor cursor;
      bool first = true;
      std::chrono::steady_clock::time_point sent;
      int news = -1;  // the hub's eventfd for this page
    };
    auto stream = std::make_shared<Stream>();
    stream->news = hub.Subscribe();
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](size_t, httplib::DataSink& sink) {
          // Told before it looks, so that news published after the look wakes the wait below.
          uint64_t told;
          if (stream->news >= 0 && ::read(stream->news, &told, sizeof told) < 0) {
            // Nothing told since the last look.
          }
          std::string out = hub.Next(stream->cursor, std::chrono::milliseconds(0));
          if (out.empty()) {
            sink.done();
            return true;
          }
          const auto now = std::chrono::steady_clock::now();
          const bool heartbeat = out[0] == ':';  // a comment: nothing new
          // Asleep until there is news, the page goes (it frees its place at once) or the heartbeat is due; without
          // an eventfd (none left), a look four times a second.
          if (heartbeat && !stream->first && now - stream->sent < kHeartbeat) {
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(kHeartbeat - (now - stream->sent));
            if (stream->news < 0) wait = std::min(wait, std::chrono::milliseconds(250));
            return AwaitNews(stream->news, wait) && sink.is_writable();
          }
          // A page whose connection drops tries again after a second.
          if (std::exchange(stream->first, false)) out = "retry: 1000\n\n" + out;
          if (!sink.write(out.data(), out.size())) return false;
          stream->sent = now;
          bytes += out.size();
          return true;
        },
        [this, stream](bool) {
          hub.Unsubscribe(stream->news);
          --pages;
        });
  });

  http.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(live.State(), "application/json");
  });
  http.Get("/api/frame.png", [this](const httplib::Request&, httplib::Response& res) {
    std::shared_ptr<const Picture> picture = hub.picture();
    if (!picture) return Reply(res, 503, {{"error", "no frame drawn yet"}});
    std::vector<uint8_t> png = EncodePng(*picture, 1);
    res.set_content(reinterpret_cast<const char*>(png.data()), png.size(), "image/png");
  });
  http.Get("/api/stats", [this](const httplib::Request&, httplib::Response& res) {
    Reply(res, 200, {{"bytes_sent", bytes.load()}, {"pages", pages.load()}});
  });

  Post("/api/set", [this](const json& b) {
    return live.Set(static_cast<int32_t>(Integer(b, "id", 1, 0x7fffffff)), Real(b, "value"));
  });
  Post("/api/flight-state", [this](const json& b) { return live.FlightState(Text(b, "state")); });
  Post("/api/click", [this](const json& b) {
    return live.Click(static_cast<int>(Integer(b, "x", -100000, 100000)),
                      static_cast<int>(Integer(b, "y", -100000, 100000)));
  });
  Post("/api/failure", [this](const json& b) {
    return live.Fail(static_cast<int32_t>(Integer(b, "key", 1, 0x7fffffff)), Boolean(b, "on"));
  });
  Post("/api/light", [this](const json& b) {
    std::string light = Text(b, "light");
    if (light != "day" && light != "night") throw RequestError("'light' is not day or night");
    return live.Light(light == "night" ? Lighting::kNight : Lighting::kDay);
  });
  Post("/api/window", [this](const json& b) { return live.ShowWindow(Text(b, "window")); });
  Post("/api/view", [this](const json& b) { return live.View(Real(b, "scale")); });
  Post("/api/scenario", [this](const json& b) { return live.LoadScenario(Text(b, "file")); });
  Post("/api/play", [this](const json& b) { return live.Play(Boolean(b, "playing")); });
  Post("/api/seek", [this](const json& b) { return live.Seek(Real(b, "time")); });
  Post("/api/reload", [this](const json& b) { return live.Reload(b.contains("module") ? Text(b, "module") : ""); });
}

PanelServer::PanelServer(ServeOptions options, std::function<void(const std::string&)> report) {
  if (!IsIpAddress(options.listen))
    throw InputError("--listen " + options.listen + ": not an IP address (e.g. 127.0.0.1, 0.0.0.0 or ::1)");
  impl_ = std::make_unique<Impl>(std::move(options), std::move(report));
  impl_->Guards();
  impl_->Routes();
}

PanelServer::~PanelServer() { Stop(); }

void PanelServer::Start() {
  Impl& s = *impl_;
  const std::string& address = s.options.listen;
  s.port = s.http.Bind(address, s.options.port);
  s.watch = std::make_unique<FolderWatch>(s.live.gauge_dir(), "the gauge folder",
                                          [&s](const std::string& file) { s.live.FileChanged(file); });
  try {
    s.panel_watch =
        std::make_unique<FolderWatch>(fs::absolute(s.options.live.panel).parent_path().string(), "the panel's folder",
                                      [&s](const std::string& file) { s.live.PanelFolderChanged(file); });
  } catch (const InputError& e) {
    s.report(std::string(e.what()) + ": the page lists the scenario files there as they were at the start");
  }
  if (!s.options.notice.empty()) {
    // Its folder is watched, so that a notice written anew (a new file moved over it) is seen too.
    const fs::path notice = fs::absolute(s.options.notice);
    s.notice_watch = std::make_unique<FolderWatch>(notice.parent_path().string(), "the notice's folder",
                                                   [&s, notice](const std::string& file) {
                                                     if (file == notice.filename().string()) s.ReadNotice();
                                                   });
    s.ReadNotice();
  }
  s.live.Start();
  s.listener = std::thread([&s] { s.http.listen_after_bind(); });
  // Stop() must find the server running, or it would wait on a socket nobody closes.
  for (int waited = 0; !s.http.is_running(); ++waited) {
    if (waited == 5000) throw InputError("the server on " + HostPort(address, s.port) + " did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  s.started = true;
}

void PanelServer::Stop() {
  Impl& s = *impl_;
  if (!s.started || s.stopped) return;
  s.stopped = true;
  s.hub.Stop();   // every page's stream ends
  s.live.Stop();  // first, so that requests waiting for the panel are answered at once
  s.http.Shutdown();
  s.listener.join();
  s.watch.reset();
  s.notice_watch.reset();
  s.panel_watch.reset();
}

int PanelServer::port() const { return impl_->port; }

std::string PanelServer::url() const { return "http://" + HostPort(impl_->options.listen, impl_->port) + "/"; }

uint64_t PanelServer::bytes_sent() const { return impl_->bytes.load(); }

}  // namespace gaugehost
