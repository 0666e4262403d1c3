// gaugehost serve over HTTP, as a browser (or anyone else) speaks to it: the state API, bad and hostile requests,
// rebuilt and faulting modules, many pages at once, and a clean stop. The real .gau files throughout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "host/scene/facts.h"
#include "host/serve/owner_thread.h"
#include "host/serve/page.h"
#include "host/serve/server.h"
#include "tests/gau_fixture.h"
#include "tests/support.h"

namespace gaugehost::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

Image DecodePng(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  Image out{static_cast<int>(image.width), static_cast<int>(image.height), std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return {};
  return out;
}

// Whether two frames agree inside the box (window pixels).
bool SameIn(const Image& a, const Image& b, const Rect& box) {
  for (int64_t y = box.y0; y < box.y1; ++y)
    for (int64_t x = box.x0; x < box.x1; ++x)
      for (int c = 0; c < 4; ++c)
        if (a.rgba[(size_t(y) * a.width + x) * 4 + c] != b.rgba[(size_t(y) * b.width + x) * 4 + c]) return false;
  return true;
}

const std::string kPanel =
    "[Window00]\nsize_mm=760,250\nbackground_color=30,30,30\n"
    "gauge00=Corvale_Airspeed!Corvale Airspeed Gauge, 10, 10, 220\n"
    "gauge01=Corvale_Attitude!Corvale Attitude Indicator, 250, 10, 220\n"
    "gauge02=Druvenna_Altimeter!Druvenna Altimeter, 490, 10, 220\n"
    "gauge03=Corvale_Gear!Corvale Gear Indicator, 715, 10, 40\n";

// A client over a plain socket, for what the HTTP library's client cannot do: send a request a byte at a time,
// hold a connection without a word, and see the server close it.
class RawClient {
 public:
  explicit RawClient(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
  }
  RawClient(RawClient&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  RawClient& operator=(RawClient&&) = delete;
  ~RawClient() {
    if (fd_ >= 0) close(fd_);
  }

  int fd() const { return fd_; }
  bool Send(std::string_view bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // What the server sends until `until` is among it, the server closes the connection, or `within` has passed.
  std::string Receive(const std::string& until, std::chrono::milliseconds within) {
    std::string got;
    for (auto by = std::chrono::steady_clock::now() + within; got.find(until) == std::string::npos;) {
      char buf[65536];
      if (!Readable(by)) break;
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // Whether the server closes the connection within `within` (anything it sends before is passed over).
  bool Closed(std::chrono::milliseconds within) {
    for (auto by = std::chrono::steady_clock::now() + within;;) {
      char buf[65536];
      if (!Readable(by)) return false;
      if (recv(fd_, buf, sizeof buf, 0) <= 0) return true;
    }
  }

 private:
  bool Readable(std::chrono::steady_clock::time_point by) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(by - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count()))) == 1;
  }
  int fd_;
};

std::string EventsRequest(int port) {
  return "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

class ServeTest : public ::testing::Test {
 protected:
  fs::path dir = fs::path(::testing::TempDir()) /
                 ("serve_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                  std::to_string(getpid()));
  fs::path gauges = dir / "gauges";
  fs::path panel_dir = dir / "panel";
  std::unique_ptr<PanelServer> server;
  std::mutex reported_mutex;
  std::vector<std::string> reported;  // what went to the terminal

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(gauges);
    fs::create_directories(panel_dir);
    for (const char* name :
         {"Corvale_Airspeed", "Corvale_Attitude", "Druvenna_Altimeter", "Corvale_Gear", "Halvirk_Fuel"})
      fs::copy_file(ModulePath(name, true), gauges / (std::string(name) + ".gau"));
  }
  void TearDown() override {
    if (server) server->Stop();
    fs::remove_all(dir);
  }

  void Start(const std::string& panel_text = kPanel, ServeOptions options = {}) {
    std::ofstream(panel_dir / "test_panel.cfg") << panel_text;
    std::ofstream(panel_dir / "flight.txt") << "0 61=0\n2 61=100\n";
    options.live.panel = (panel_dir / "test_panel.cfg").string();
    options.live.gauges = gauges.string();
    options.port = 0;
    server = std::make_unique<PanelServer>(options, [this](const std::string& line) {
      std::lock_guard lock(reported_mutex);
      reported.push_back(line);
    });
    server->Start();
  }

  httplib::Client Client() {
    httplib::Client c("127.0.0.1", server->port());
    c.set_read_timeout(20);
    return c;
  }

  struct Reply {
    int status = 0;
    json body;
  };
  Reply Post(const std::string& path, const std::string& body, const char* type = "application/json",
             const httplib::Headers& headers = {}) {
    auto r = Client().Post(path.c_str(), headers, body, type);
    if (!r) return {};
    return {r->status, json::parse(r->body, nullptr, false)};
  }
  Reply Post(const std::string& path, const json& body) { return Post(path, body.dump()); }

  json State() { return json::parse(Client().Get("/api/state")->body); }

  json Gauge(const std::string& module) {
    const json state = State();
    for (const json& g : state["gauges"])
      if (g["module"] == module) return g;
    ADD_FAILURE() << "no gauge " << module;
    return {};
  }
  Rect BoxOf(const std::string& module) {
    json g = Gauge(module);
    return Rect::FromSize(g["x"].get<int>(), g["y"].get<int>(), g["width"].get<int>(), g["height"].get<int>());
  }

  Image Frame() {
    auto r = Client().Get("/api/frame.png");
    return r && r->status == 200 ? DecodePng(r->body) : Image();
  }
  // The frame once nothing moves any more: the server says so when it has sent every frame asked for.
  Image Settled() {
    EXPECT_TRUE(StateBecomes([](const json& s) { return s["at_rest"].get<bool>(); }, 20s))
        << "the panel never came to rest";
    return Frame();
  }
  // Waits until `done(state)` holds.
  bool StateBecomes(const std::function<bool(const json&)>& done, std::chrono::milliseconds within = 5s) {
    for (auto until = std::chrono::steady_clock::now() + within; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(50ms))
      if (done(State())) return true;
    return false;
  }
  // The centre of the gauge's clickable area whose description contains `does`.
  Point AreaCentre(const std::string& module, const std::string& does, int nth = 0) {
    const json gauge = Gauge(module);
    for (const json& a : gauge["areas"])
      if (a["does"].get<std::string>().find(does) != std::string::npos && nth-- == 0)
        return {static_cast<int32_t>(a["x"].get<double>() + a["width"].get<double>() / 2),
                static_cast<int32_t>(a["y"].get<double>() + a["height"].get<double>() / 2)};
    ADD_FAILURE() << module << " has no area that " << does;
    return {};
  }
};

double Value(const json& state, int id) { return state["values"]["variables"][std::to_string(id)].get<double>(); }

TEST_F(ServeTest, ThePageAndWhatThePanelReadsComeFromTheProgramAndTheModules) {
  Start();
  auto page = Client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("/page.js"), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
  // Each of the page's files at its name; a module script runs only if served as JavaScript.
  for (const page::File& file : page::k_files) {
    auto got = Client().Get("/" + std::string(file.name));
    ASSERT_TRUE(got) << file.name;
    EXPECT_EQ(got->status, 200) << file.name;
    if (file.name.ends_with(".js")) {
      EXPECT_EQ(got->get_header_value("Content-Type"), "text/javascript; charset=utf-8") << file.name;
    }
  }

  json state = State();
  ASSERT_EQ(state["gauges"].size(), 4u);
  // Every variable the modules read: the elements' own and those looked up through the service table (the gear's
  // two positions are read only that way), with ranges from the gauges' own limits.
  std::map<int, std::pair<double, double>> ranges;
  for (const json& g : state["gauges"])
    for (const json& v : g["variables"]) ranges[v["id"]] = {v["min"], v["max"]};
  for (int id : {61, 74, 76, 78, 80, 331, 333}) EXPECT_TRUE(ranges.count(id)) << id;
  EXPECT_EQ(ranges[61], std::make_pair(0.0, 420.0));
  EXPECT_EQ(ranges[76], std::make_pair(28.1, 31.5));
  EXPECT_EQ(ranges[78], std::make_pair(-89.0, 89.0));
  // The lamps switch at 10 and above 16382: the slider reaches a little beyond both.
  EXPECT_LT(ranges[331].first, 10);
  EXPECT_GT(ranges[331].second, 16382);
  std::set<int> keys;
  for (const json& f : state["failures"]) keys.insert(f["key"].get<int>());
  EXPECT_EQ(keys, (std::set<int>{3, 6, 7, 8}));
  EXPECT_EQ(state["scenarios"], json::array({"flight.txt"}));
}

// Every number the page shows comes with its words: the variables' names, units and readers, what each failure
// does to which gauge, what a click on each area does; and the flight states, the first the one a page opens in.
TEST_F(ServeTest, ThePanelSaysInWordsWhatEachNumberIs) {
  Start();
  json state = State();
  std::map<int, json> variables;
  for (const json& g : state["gauges"])
    for (const json& v : g["variables"]) variables[v["id"]] = v;
  EXPECT_EQ(variables[61]["name"], "indicated airspeed");
  EXPECT_EQ(variables[61]["unit"], "knots");
  EXPECT_EQ(variables[61]["read_by"], json::array({"Corvale Airspeed Gauge"}));
  EXPECT_EQ(variables[76]["name"], "barometric pressure setting");
  EXPECT_EQ(variables[76]["read_by"], json::array({"Druvenna Altimeter"}));

  std::map<int, std::string> failures;
  for (const json& f : state["failures"]) failures[f["key"]] = f["does"];
  EXPECT_EQ(failures[3], "Corvale Airspeed Gauge and Druvenna Altimeter hold their last value");
  EXPECT_EQ(failures[7], "Druvenna Altimeter holds its last value");
  EXPECT_EQ(failures[8], "Corvale Attitude Indicator lists it, with no effect");

  // The knobs' halves, in the words of what they move and which way.
  struct Case {
    const char* module;
    const char* part;
    const char* says;
    int direction;
  } cases[] = {
      {"Druvenna_Altimeter", "left half",
       "lowers the pressure setting by 0.01 inHg (event 65884), which turns the barometric pressure setting card "
       "clockwise",
       -1},
      {"Druvenna_Altimeter", "right half",
       "raises the pressure setting by 0.01 inHg (event 65883), which turns the barometric pressure setting card "
       "counterclockwise",
       1},
      {"Corvale_Attitude", "left half", "calls the module's mouse function, which moves the pitch card up", 1},
      {"Corvale_Attitude", "right half", "calls the module's mouse function, which moves the pitch card down", -1},
  };
  for (const Case& c : cases) {
    json found;
    const json gauge = Gauge(c.module);
    for (const json& a : gauge["areas"])
      if (a["part"] == std::string(c.part)) found = a;
    EXPECT_EQ(found["says"], std::string(c.says)) << c.module << " " << c.part << ": " << gauge;
    EXPECT_EQ(found["direction"], c.direction) << c.module << " " << c.part;
  }

  ASSERT_EQ(state["states"].size(), 3u);
  EXPECT_EQ(state["start_state"], "parked");
  const json& parked = state["states"][0];
  EXPECT_EQ(parked["key"], "parked");
  EXPECT_EQ(parked["variables"]["76"], 29.92);
  EXPECT_EQ(parked["variables"]["331"], 16383);
  EXPECT_EQ(state["states"][1]["key"], "cruise");
  // The server starts in its start state, so a page opened later shows it as it is and resets nothing.
  EXPECT_EQ(Value(state, 76), 29.92);
  EXPECT_EQ(state["values"]["state"], (json{{"key", "parked"}, {"changed", false}}));
  ASSERT_EQ(Post("/api/set", json{{"id", 61}, {"value", 40}}).status, 200);
  EXPECT_EQ(State()["values"]["state"]["changed"], true);
  // Another state, all at once, said once in the log.
  const Reply cruise = Post("/api/flight-state", json{{"state", "cruise"}});
  ASSERT_EQ(cruise.status, 200) << cruise.body;
  state = State();
  EXPECT_EQ(state["values"]["state"], (json{{"key", "cruise"}, {"changed", false}}));
  EXPECT_EQ(Value(state, 74), 5500);
  EXPECT_EQ(Value(state, 61), 160);
  EXPECT_EQ(state["values"]["log"].back(), "flight state Cruise: level at 5500 ft, 160 knots, gear up");
  const Reply none = Post("/api/flight-state", json{{"state", "upside down"}});
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.body["error"], "no flight state 'upside down'");
}

TEST_F(ServeTest, SetClickFailAndReloadKeepWhatTheyChanged) {
  Start();
  const Rect airspeed = BoxOf("Corvale_Airspeed"), altimeter = BoxOf("Druvenna_Altimeter");
  const Rect attitude = BoxOf("Corvale_Attitude");
  Image rest = Settled();

  // A variable moves its needle.
  EXPECT_EQ(Post("/api/set", json{{"id", 61}, {"value", 150}}).status, 200);
  Image fast = Settled();
  EXPECT_FALSE(SameIn(rest, fast, airspeed));
  EXPECT_TRUE(SameIn(rest, fast, altimeter));

  // The knob's right half raises the pressure setting by 0.01 a click, and the card turns.
  EXPECT_EQ(Post("/api/set", json{{"id", 76}, {"value", "29.92"}}).status, 200);
  Image before = Settled();
  const Point raise = AreaCentre("Druvenna_Altimeter", "raises the pressure");
  Reply click = Post("/api/click", json{{"x", raise.x}, {"y", raise.y}});
  ASSERT_EQ(click.status, 200) << click.body.dump();
  const std::string log = click.body["log"];
  EXPECT_NE(log.find("raises the pressure setting"), std::string::npos) << log;
  EXPECT_NE(log.find("76 barometric pressure setting: 29.92 -> 29.93 inHg"), std::string::npos) << log;
  Post("/api/click", json{{"x", raise.x}, {"y", raise.y}});
  EXPECT_NEAR(Value(State(), 76), 29.94, 1e-9);
  Image raised = Settled();
  EXPECT_FALSE(SameIn(before, raised, altimeter));

  // A failure that keeps the needle's value: it stays, whatever the variable does.
  EXPECT_EQ(Post("/api/failure", json{{"key", 6}, {"on", true}}).status, 200);
  Post("/api/set", json{{"id", 61}, {"value", 60}});
  Image failed = Settled();
  EXPECT_TRUE(SameIn(raised, failed, airspeed));

  // The attitude indicator keeps its pitch trim in the module: two clicks on the knob's upper setting.
  const Point up = AreaCentre("Corvale_Attitude", "mouse function", 1);
  Post("/api/click", json{{"x", up.x}, {"y", up.y}});
  // The log says what it moves in the page's words.
  EXPECT_EQ(Post("/api/click", json{{"x", up.x}, {"y", up.y}}).body["log"],
            "click (" + std::to_string(up.x) + "," + std::to_string(up.y) +
                "): Corvale Attitude Indicator: calls the module's mouse function, which moves the pitch card down");
  Image trimmed = Settled();
  EXPECT_FALSE(SameIn(failed, trimmed, attitude));

  // Reloading every module keeps the variables, the failure and what the clicks did (76 is not raised again).
  Reply reload = Post("/api/reload", json::object());
  ASSERT_EQ(reload.status, 200) << reload.body.dump();
  EXPECT_NE(reload.body["log"].get<std::string>().find("Corvale_Attitude: reloaded"), std::string::npos);
  Image reloaded = Settled();
  json state = State();
  EXPECT_NEAR(Value(state, 76), 29.94, 1e-9);
  EXPECT_EQ(Value(state, 61), 60);
  EXPECT_EQ(state["values"]["failures"], json::array({6}));
  EXPECT_TRUE(SameIn(trimmed, reloaded, attitude));
  EXPECT_TRUE(SameIn(trimmed, reloaded, altimeter));
  // The failure is in force on the reloaded airspeed module: its needle was placed once and keeps that value.
  Post("/api/set", json{{"id", 61}, {"value", 300}});
  EXPECT_TRUE(SameIn(reloaded, Settled(), airspeed));
}

TEST_F(ServeTest, NativeModulesServeAsWell) {
  // The native builds, whose second load would be the same library: the slider ranges come from a copy of its own,
  // and the live gauges are untouched by it.
  fs::remove_all(gauges);
  fs::create_directories(gauges);
  for (const char* name : {"Corvale_Airspeed", "Corvale_Attitude", "Druvenna_Altimeter", "Corvale_Gear"})
    fs::copy_file(ModulePath(name, false), gauges / (std::string(name) + ".so"));
  ServeOptions options;
  options.live.lookup = ModuleLookup::kNative;
  Start(kPanel, options);
  const json airspeed = Gauge("Corvale_Airspeed");
  EXPECT_EQ(airspeed["variables"][0]["max"], 420.0) << airspeed;
  const Rect box = BoxOf("Corvale_Airspeed");
  Image rest = Settled();
  Post("/api/set", json{{"id", 61}, {"value", 150}});
  Image fast = Settled();
  EXPECT_FALSE(SameIn(rest, fast, box));
  ASSERT_EQ(Post("/api/reload", json{{"module", "Corvale_Airspeed"}}).status, 200);
  EXPECT_TRUE(SameIn(fast, Settled(), box));
  const json state = State();
  for (const json& g : state["gauges"]) EXPECT_EQ(g["error"], "") << g;
}

TEST_F(ServeTest, EveryWindowSideBySideOrOneAloneDrawnAtTheSizeShown) {
  Start(kPanel + "[Window01]\nsize_mm=300,200\ngauge00=Halvirk_Fuel!Fuel Indicator, 10, 10, 138\n");
  // Side by side, in panel units, with a gap between: each window where the state says it stands.
  json state = State();
  ASSERT_EQ(state["windows"].size(), 2u);
  EXPECT_EQ(state["window"], "");
  const int second = state["windows"][1]["x"].get<int>();
  EXPECT_GT(second, 760);
  EXPECT_EQ(state["width"], second + 300);
  EXPECT_EQ(state["gauges"].size(), 5u);
  EXPECT_EQ(state["gauges"].back()["window"], "Window01");
  EXPECT_GE(state["gauges"].back()["x"], second + 10);
  const Image both = Settled();
  EXPECT_EQ(both.width, second + 300);
  // A click lands in the window under it.
  EXPECT_NE(
      Post("/api/click", json{{"x", second + 70}, {"y", 70}}).body["log"].get<std::string>().find("click (70,70)"),
      std::string::npos);
  EXPECT_EQ(Post("/api/click", json{{"x", 770}, {"y", 10}}).body["error"],
            "click (770,10) is outside every window shown");

  // One alone; clicks go to it: there is nothing to click where the airspeed indicator was.
  ASSERT_EQ(Post("/api/window", json{{"window", "Window01"}}).status, 200);
  state = State();
  EXPECT_EQ(state["window"], "Window01");
  ASSERT_EQ(state["gauges"].size(), 1u);
  EXPECT_EQ(state["gauges"][0]["module"], "Halvirk_Fuel");
  Image shown = Settled();
  EXPECT_EQ(shown.width, 300);
  EXPECT_EQ(shown.height, 200);
  EXPECT_NE(Post("/api/click", json{{"x", 250}, {"y", 150}}).body["log"].get<std::string>().find("no gauge there"),
            std::string::npos);

  // Drawn at the size a page shows it: the gauge's own pixels, not a picture scaled up.
  // A page's scale is taken when the panel thread comes to it, not waited for.
  ASSERT_EQ(Post("/api/view", json{{"scale", 2.5}}).status, 200);
  EXPECT_TRUE(StateBecomes([](const json& s) { return s["scale"] == 2.5; }));
  shown = Settled();
  EXPECT_EQ(shown.width, 750);
  EXPECT_EQ(shown.height, 500);
  // However large a page asks, the picture stays bounded; a scale that is no size is refused.
  ASSERT_EQ(Post("/api/view", json{{"scale", 1e9}}).status, 200);
  EXPECT_TRUE(StateBecomes([](const json& s) { return s["scale"] != 2.5; }));
  EXPECT_LE(State()["scale"].get<double>(), 16);
  shown = Settled();
  EXPECT_LE(int64_t{shown.width} * shown.height, (int64_t{8} << 20) * 101 / 100);  // sides rounded
  for (const json& bad : {json(0), json(-1), json("NaN")})
    EXPECT_EQ(Post("/api/view", json{{"scale", bad}}).status, 400) << bad;
  ASSERT_EQ(Post("/api/view", json{{"scale", 1}}).status, 200);
  ASSERT_EQ(Post("/api/window", json{{"window", ""}}).status, 200);
  EXPECT_EQ(Settled().width, both.width);
}

TEST_F(ServeTest, ANoticeFileIsShownWhileItHoldsAnything) {
  // What a development loop writes there: a failed build's errors, then nothing once a build is good.
  const fs::path notice = panel_dir / "notice.txt";
  ServeOptions options;
  options.notice = notice.string();
  Start(kPanel, options);
  auto notice_is = [&](const std::string& text) {
    return StateBecomes([&](const json& s) { return s["values"]["notice"] == text; });
  };
  EXPECT_TRUE(notice_is(""));  // no file yet
  std::ofstream(notice) << "airspeed.cpp:12: error: expected ';'\n";
  EXPECT_TRUE(notice_is("airspeed.cpp:12: error: expected ';'\n"));
  // Written anew and moved over it, as a whole.
  std::ofstream(panel_dir / "notice.new") << "\xff not UTF-8";
  fs::rename(panel_dir / "notice.new", notice);
  EXPECT_TRUE(notice_is("\xef\xbf\xbd not UTF-8"));
  std::ofstream(notice) << std::string(100 << 10, 'x');
  EXPECT_TRUE(notice_is(notice.string() + ": the notice file is larger than 64 KiB"));
  std::ofstream(notice).close();
  EXPECT_TRUE(notice_is(""));
  // A notice in a folder that is not there is said to be the notice's.
  server.reset();
  options.notice = (dir / "missing" / "notice.txt").string();
  try {
    Start(kPanel, options);
    ADD_FAILURE() << "served with a notice in a missing folder";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot watch the notice's folder " + (dir / "missing").string()),
              std::string::npos)
        << e.what();
  }
}

TEST_F(ServeTest, ValuesBeyondReasonAreTakenAndDrawnWithoutFault) {
  Start();
  struct Case {
    json value, shown;
  } cases[] = {{"NaN", "NaN"}, {"inf", "Infinity"}, {"-inf", "-Infinity"}, {"1e308", 1e308}, {-1e308, -1e308}};
  for (const Case& c : cases) {
    EXPECT_EQ(Post("/api/set", json{{"id", 74}, {"value", c.value}}).status, 200) << c.value;
    EXPECT_EQ(Post("/api/set", json{{"id", 80}, {"value", c.value}}).status, 200) << c.value;
    json state = State();
    EXPECT_EQ(state["values"]["variables"]["74"], c.shown);
    for (const json& g : state["gauges"]) EXPECT_EQ(g["error"], "") << g.dump();
    EXPECT_EQ(Settled().width, 760);
  }
  // JSON numbers beyond a double, as a script might send them unquoted, read as the quoted ones do; text that
  // spells one is left as it is.
  EXPECT_EQ(Post("/api/set", std::string(R"({"id": 74, "value": -1e400})")).status, 200);
  EXPECT_EQ(State()["values"]["variables"]["74"], "-Infinity");
  EXPECT_EQ(Post("/api/set", std::string(R"({"value": 2E+999, "id": 74})")).status, 200);
  EXPECT_EQ(State()["values"]["variables"]["74"], "Infinity");
  EXPECT_EQ(Post("/api/window", std::string(R"({"window": "9e999 \" 9e999"})")).body["error"],
            "the panel has no window '9e999 \" 9e999'");
}

TEST_F(ServeTest, BadRequestsGetA400ThatSaysWhy) {
  Start();
  struct Case {
    const char* path;
    std::string body;
    const char* says;
  } cases[] = {
      {"/api/set", "not json", "not a JSON object"},
      {"/api/set", "[1,2]", "not a JSON object"},
      {"/api/set", R"({"value": 3})", "'id' is missing"},
      {"/api/set", R"({"id": "61", "value": 3})", "'id' is not a whole number"},
      {"/api/set", R"({"id": 61.5, "value": 3})", "'id' is not a whole number"},
      {"/api/set", R"({"id": 0, "value": 3})", "'id' is not from 1"},
      {"/api/set", R"({"id": 99999999999, "value": 3})", "'id' is not from 1"},
      {"/api/set", R"({"id": 18446744073709551615, "value": 3})", "'id' is not from 1"},
      {"/api/set", R"({"id": 61, "value": "fast"})", "is not a number"},
      {"/api/set", R"({"id": 61, "value": [1]})", "'value' is not a number"},
      {"/api/set", R"({"id": 61, "value": ")" + std::string(300, '9') + "\"}", "'value' is too long"},
      {"/api/click", R"({"x": 5000, "y": 5})", "outside the window"},
      {"/api/click", R"({"x": -1, "y": 5})", "outside the window"},
      {"/api/click", R"({"x": 5})", "'y' is missing"},
      {"/api/failure", R"({"key": 6, "on": "yes"})", "'on' is not true or false"},
      {"/api/failure", R"({"key": 4242, "on": true})", "no gauge of the panel lists failure key 4242"},
      {"/api/light", R"({"light": "dusk"})", "'light' is not day or night"},
      {"/api/window", R"({"window": "Window07"})", "no window 'Window07'"},
      {"/api/play", R"({"playing": true})", "no scenario is loaded"},
      {"/api/seek", R"({"time": 1})", "no scenario is loaded"},
      {"/api/reload", R"({"module": "Nowhere"})", "no gauge of the panel uses a module 'Nowhere'"},
      {"/api/scenario", R"({"file": "flight\u0000.txt"})", "'file' contains a NUL byte: 'flight\\x00.txt'"},
  };
  for (const Case& c : cases) {
    Reply r = Post(c.path, c.body);
    EXPECT_EQ(r.status, 400) << c.path << " " << c.body;
    ASSERT_TRUE(r.body.is_object()) << c.path << " " << c.body;
    EXPECT_NE(r.body.value("error", "").find(c.says), std::string::npos)
        << c.path << " " << c.body << ": " << r.body.dump();
  }
  // With a scenario loaded, times outside it are refused.
  ASSERT_EQ(Post("/api/scenario", json{{"file", "flight.txt"}}).status, 200);
  for (double t : {-1.0, 2.5}) EXPECT_EQ(Post("/api/seek", json{{"time", t}}).status, 400) << t;
  EXPECT_EQ(Post("/api/seek", json{{"time", "NaN"}}).status, 400);
  EXPECT_EQ(Post("/api/seek", json{{"time", 1}}).status, 200);
  EXPECT_NEAR(Value(State(), 61), 50, 1e-9);

  // JSON, and only JSON, by its media type: parameters and case aside, nothing that merely starts the same.
  const std::string set = json{{"id", 61}, {"value", 3}}.dump();
  struct Type {
    const char* type;
    int status;
  } types[] = {{"application/json", 200},
               {"application/json; charset=utf-8", 200},
               {"Application/JSON ;charset=UTF-8", 200},
               {"application/jsonp", 415},
               {"application/json-seq", 415},
               {"application/jsonx; charset=utf-8", 415},
               {"application/x-www-form-urlencoded", 415},
               {"text/plain; application/json", 415},
               {"", 415}};
  for (const Type& t : types) EXPECT_EQ(Post("/api/set", set, t.type).status, t.status) << t.type;
  // Not JSON at all, an unknown page, a method the server does not serve, a body far too large.
  EXPECT_EQ(Client().Get("/api/nothing")->status, 404);
  EXPECT_EQ(Client().Delete("/api/set")->status, 405);
  EXPECT_EQ(Post("/api/set", json{{"id", 61}, {"value", std::string(100000, '1')}}).status, 413);
  // And the server still serves.
  EXPECT_EQ(Post("/api/set", json{{"id", 61}, {"value", 10}}).status, 200);
}

TEST_F(ServeTest, NoRequestReachesAFileOutsideThePanelAndGaugeFolders) {
  std::ofstream(dir / "outside.txt") << "0 61=400\n";
  Start();
  fs::create_symlink(dir / "outside.txt", panel_dir / "link.txt");
  fs::create_directories(panel_dir / "sub");
  std::ofstream(panel_dir / "sub" / "deeper.txt") << "0 61=400\n";
  for (const char* name : {"../outside.txt", "link.txt", "sub/deeper.txt", "/etc/passwd", "..", "test_panel.cfg",
                           "missing.txt", "flight.txt/../../outside.txt", ""}) {
    Reply r = Post("/api/scenario", json{{"file", name}});
    EXPECT_EQ(r.status, 400) << name;
    EXPECT_NE(r.body.value("error", "").find("is not a scenario file of the panel's folder"), std::string::npos)
        << name << ": " << r.body.dump();
  }
  EXPECT_EQ(State()["scenarios"], json::array({"flight.txt"}));
  EXPECT_EQ(Post("/api/scenario", json{{"file", "flight.txt"}}).status, 200);
  // The list follows the folder: a scenario written while serving comes, a link leading elsewhere never does.
  std::ofstream(panel_dir / "later.txt") << "0 61=10\n";
  EXPECT_TRUE(StateBecomes([](const json& s) {
    return s["scenarios"] == json::array({"flight.txt", "later.txt"});
  })) << State()["scenarios"];
  for (const char* path : {"/../../../../etc/passwd", "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
                           "/page.js/../../../etc/passwd", "/gauges/Corvale_Airspeed.gau", "/test_panel.cfg"}) {
    auto r = Client().Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_NE(r->status, 200) << path;
    EXPECT_EQ(r->body.find("root:"), std::string::npos) << path;
  }
}

TEST_F(ServeTest, ForeignHostsAndOtherSitesAreRefused) {
  Start();
  const std::string port = std::to_string(server->port());
  struct Case {
    std::string host;
    int status;
  } hosts[] = {{"127.0.0.1:" + port, 200},
               {"localhost:" + port, 200},
               {"LOCALHOST:" + port, 200},
               {"evil.example:" + port, 403},
               {"evil.example", 403},
               {"127.0.0.1:" + port + "0", 403},
               {"127.0.0.1", 403},
               {"10.0.0.1:" + port, 403},
               {"localhost.evil.example:" + port, 403},
               {"[::1]:" + port, 200},
               {"[127.0.0.1]:" + port, 403},
               {"", 403}};
  for (const Case& c : hosts) {
    auto r = Client().Get("/api/state", {{"Host", c.host}});
    ASSERT_TRUE(r) << c.host;
    EXPECT_EQ(r->status, c.status) << c.host;
    if (c.status == 403) {
      EXPECT_NE(r->body.find("is not the address this server serves"), std::string::npos);
    }
  }
  const std::string set = json{{"id", 61}, {"value", 5}}.dump();
  EXPECT_EQ(Post("/api/set", set, "application/json", {{"Origin", "http://evil.example"}}).status, 403);
  EXPECT_EQ(Post("/api/set", set, "application/json", {{"Origin", "null"}}).status, 403);
  EXPECT_EQ(Post("/api/set", set, "application/json", {{"Origin", "http://127.0.0.1:" + port}}).status, 200);
  // A form on another site can post only simple types, which never change the panel.
  EXPECT_EQ(Post("/api/set", set, "text/plain").status, 415);
}

// Bytes that are not UTF-8 where a browser puts what it is given: the path (an <img> on any page can ask for it),
// the Host and the Origin. Each gets its 4xx in JSON, and the server goes on.
TEST_F(ServeTest, BytesThatAreNotUtf8InARequestGetA4xxAndTheServerGoesOn) {
  Start();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
  const std::string set = json{{"id", 61}, {"value", 5}}.dump();
  auto post = [&](const std::string& headers) {
    return "POST /api/set HTTP/1.1\r\n" + headers +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(set.size()) +
           "\r\nConnection: close\r\n\r\n" + set;
  };
  struct Case {
    std::string request;
    const char* status;
    std::string says;
  } cases[] = {
      {"GET /%ff HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", "404", "no such page: /\xEF\xBF\xBD"},
      {"GET /api/state%C0%AF HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", "404", "no such page"},
      {"GET / HTTP/1.1\r\nHost: \xFF\r\nConnection: close\r\n\r\n", "403", "the Host header '\xEF\xBF\xBD'"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:\xFF\xFE\r\nConnection: close\r\n\r\n", "403", "is not the address"},
      {post(host + "Origin: http://\xFF\r\n"), "403", "a request from another site (http://\xEF\xBF\xBD)"},
  };
  for (const Case& c : cases) {
    RawClient client(server->port());
    ASSERT_TRUE(client.Send(c.request));
    const std::string reply = client.Receive("}", 10s);
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + std::string(c.status)) << reply;
    const json body = json::parse(reply.substr(std::min(reply.find("\r\n\r\n"), reply.size())), nullptr, false);
    ASSERT_TRUE(body.is_object()) << reply;
    EXPECT_NE(body.value("error", "").find(c.says), std::string::npos) << body.dump();
    EXPECT_EQ(Client().Get("/api/stats")->status, 200);
  }
}

// Text that is not UTF-8 wherever it comes from: a window title written in a Windows code page is shown as it was
// meant; a path, a file name or a module's own string is shown with U+FFFD. Nothing of it stops the server.
TEST_F(ServeTest, TextThatIsNotUtf8IsShownAndNeverStopsTheServer) {
  // The gauge and panel folders, and a scenario, named in Latin-1.
  fs::rename(gauges, dir / "jauges \xE9");
  gauges = dir / "jauges \xE9";
  fs::rename(panel_dir, dir / "panneau \xE0");
  panel_dir = dir / "panneau \xE0";
  std::ofstream(panel_dir / "vol \xE9t\xE9.txt") << "0 61=10\n";
  fs::copy_file(testing_fixture::BrokenGauge(""), gauges / "Broken.gau");
  ServeOptions options;
  options.live.scenario = (panel_dir / "vol \xE9t\xE9.txt").string();
  Start("[Window Titles]\nWindow00=Fen\xEAtre\n" + kPanel + "gauge04=Broken!Broken Gauge, 715, 100, 40\n" +
            "gauge05=Corvale_Gear!Jauge \xE9trange, 600, 100, 40\n",
        options);
  json state = State();
  EXPECT_EQ(state["windows"][0]["title"], "Fen\xC3\xAAtre");
  EXPECT_EQ(state["gauges"][5]["name"], "Jauge \xC3\xA9trange");
  EXPECT_NE(state["gauges"][5]["error"].get<std::string>().find("no gauge \"Jauge \xC3\xA9trange\""), std::string::npos)
      << state["gauges"][5];
  EXPECT_EQ(state["panel"], (dir / "panneau \xEF\xBF\xBD" / "test_panel.cfg").string());
  EXPECT_EQ(state["gauge_dir"], (dir / "jauges \xEF\xBF\xBD").string());
  EXPECT_EQ(state["scenarios"], json::array({"vol \xEF\xBF\xBDt\xEF\xBF\xBD.txt", "flight.txt"}));
  EXPECT_EQ(state["values"]["scenario"]["name"], "vol \xEF\xBF\xBDt\xEF\xBF\xBD.txt");

  // A module whose own gauge name is not UTF-8, dropped in while serving: its error is shown, and the panel goes on.
  std::vector<uint8_t> module = testing_fixture::ReadFile(testing_fixture::BrokenGauge(""));
  const std::string name = "Broken Gauge";
  auto at = std::search(module.begin(), module.end(), name.begin(), name.end());
  ASSERT_NE(at, module.end());
  at[name.size() - 1] = 0xE9;
  testing_fixture::WriteFile((dir / "Broken.new").string(), module);
  fs::rename(dir / "Broken.new", gauges / "Broken.gau");
  ASSERT_TRUE(StateBecomes([](const json& s) { return s["gauges"][4]["error"] != ""; }));
  EXPECT_NE(Gauge("Broken")["error"].get<std::string>().find("it declares \"Broken Gaug\xEF\xBF\xBD\""),
            std::string::npos)
      << Gauge("Broken");
  // A file of the panel's folder named in Latin-1, listed while serving.
  std::ofstream(panel_dir / "\xE0 venir.txt") << "0 61=20\n";
  EXPECT_TRUE(StateBecomes([](const json& s) { return s["scenarios"].size() == 3; })) << State()["scenarios"];
  EXPECT_EQ(Post("/api/set", json{{"id", 61}, {"value", 100}}).status, 200);
  EXPECT_TRUE(StateBecomes([](const json& s) { return s["at_rest"].get<bool>(); }));
  std::lock_guard lock(reported_mutex);
  for (const std::string& line : reported) EXPECT_EQ(line.find("exception"), std::string::npos) << line;
}

// The server's end of each connection sends its replies at once: a small reply that waited for the client's
// delayed acknowledgement (Nagle's algorithm) cost some 40 ms on every request of a kept-alive connection.
TEST_F(ServeTest, EveryConnectionSendsWithoutDelay) {
  Start();
  RawClient client(server->port());
  ASSERT_TRUE(client.Send("GET /api/stats HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\n\r\n"));
  ASSERT_NE(client.Receive("}", 10s).find("}"), std::string::npos);
  // Kept alive: the server's socket is the one of this process whose peer is the client's address.
  sockaddr_in mine{};
  socklen_t size = sizeof mine;
  ASSERT_EQ(getsockname(client.fd(), reinterpret_cast<sockaddr*>(&mine), &size), 0);
  int served = -1;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(e.path().filename().string());
    sockaddr_in peer{};
    size = sizeof peer;
    if (fd != client.fd() && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
        peer.sin_family == AF_INET && peer.sin_port == mine.sin_port && peer.sin_addr.s_addr == mine.sin_addr.s_addr)
      served = fd;
  }
  ASSERT_GE(served, 0) << "no socket of the server's has the client as its peer";
  int nodelay = 0;
  size = sizeof nodelay;
  ASSERT_EQ(getsockopt(served, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
  EXPECT_NE(nodelay, 0);
}

// The sliders' ranges come from the module's facts, studied on a spare copy; a module that cannot be studied is an
// error naming the file, rather than passed over.
TEST(ServeRangesTest, ASpareCopyThatCannotRunIsNamed) {
  const auto found = StudyModule(ModulePath("Corvale_Airspeed", false));
  EXPECT_EQ(found->failure, "");
  EXPECT_STREQ(found->Variable(61).found, "limits");
  const std::string missing = (fs::temp_directory_path() / "no-such-module.so").string();
  try {
    StudyModule(missing);
    ADD_FAILURE() << "studied " << missing;
  } catch (const ModuleError& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
}

// The panel thread's machinery alone, held in a request by the test: a call it does not come to in time is withdrawn
// and never run, and every request still waiting at the stop, or made after it, is answered.
TEST(OwnerThreadTest, ACallNotComeToInTimeIsWithdrawnAndEveryRequestIsAnsweredOnStop) {
  OwnerThread owner([](const std::string&) {});
  owner.Start([&] { owner.Serve([] { return std::nullopt; }, [](OwnerThread::Clock::time_point) {}); });
  auto hold = [&] {  // returns once the thread is held, with what releases it
    auto release = std::make_shared<std::promise<void>>();
    std::promise<void> inside;
    owner.Queue([&, released = release->get_future().share()](bool run) {
      if (run) inside.set_value(), released.wait();
    });
    inside.get_future().wait();
    return release;
  };
  auto call = [&](std::function<int()> work, std::chrono::milliseconds wait) -> std::string {
    try {
      return std::to_string(owner.Call(work, wait));
    } catch (const OwnerThread::Refused& r) {
      return r.stopping ? "stopping" : "not in time";
    }
  };
  bool ran = false;
  auto release = hold();
  EXPECT_EQ(call([&] { return ran = true; }, 1ms), "not in time");
  release->set_value();
  EXPECT_EQ(call([] { return 7; }, 60s), "7");
  EXPECT_FALSE(ran) << "a withdrawn call never runs";
  release = hold();
  std::atomic<int> answered{0};
  for (int i = 0; i < 3; ++i) owner.Queue([&](bool) { ++answered; });
  owner.Stop([&] { release->set_value(); });
  EXPECT_EQ(answered, 3);
  EXPECT_EQ(call([] { return 7; }, 60s), "stopping");
  owner.Queue([&](bool run) { answered += run ? 100 : 1; });
  EXPECT_EQ(answered, 4);
}

TEST(ServeHostTest, TheHostHeaderMustNameTheAddressServed) {
  struct Case {
    const char* host;
    const char* listen;
    bool own;
  } cases[] = {
      {"127.0.0.1:8018", "127.0.0.1", true},
      {"localhost:8018", "127.0.0.1", true},
      {"127.0.0.2:8018", "127.0.0.1", true},
      {"attacker.example:8018", "127.0.0.1", false},
      {"127.0.0.1:8019", "127.0.0.1", false},
      {"127.0.0.1", "127.0.0.1", false},
      {"[::1]:8018", "::1", true},
      {"[0:0:0:0:0:0:0:1]:8018", "::1", true},
      {"::1:8018", "::1", false},
      {"192.168.1.5:8018", "192.168.1.5", true},
      {"localhost:8018", "192.168.1.5", false},
      {"192.168.1.6:8018", "192.168.1.5", false},
      {"192.168.1.6:8018", "0.0.0.0", true},
      {"attacker.example:8018", "0.0.0.0", false},
      {"[fe80::1]:8018", "::", true},
      {"[::1]x:8018", "::1", false},
      {":8018", "127.0.0.1", false},
      {"", "127.0.0.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOwnHost(c.host, c.listen, 8018), c.own) << c.host << " on " << c.listen;
  EXPECT_TRUE(IsOwnHost("localhost", "127.0.0.1", 80));
}

TEST_F(ServeTest, AFaultingModuleIsShownInItsPlaceAndARebuildBringsItBack) {
  using testing_fixture::BrokenGauge;
  const std::string broken = BrokenGauge("MEMORY_FAULT"), mended = BrokenGauge("");
  fs::copy_file(broken, gauges / "Broken.gau");
  Start(kPanel + "gauge04=Broken!Broken Gauge, 715, 100, 40\n");
  // Its Draw faults: the gauge is set aside with the error, said on the terminal too; the rest keeps running.
  ASSERT_TRUE(StateBecomes([](const json& s) { return s["gauges"][4]["error"] != ""; }));
  EXPECT_NE(Gauge("Broken")["error"].get<std::string>().find("Draw"), std::string::npos) << Gauge("Broken");
  {
    std::lock_guard lock(reported_mutex);
    ASSERT_FALSE(reported.empty());
    EXPECT_NE(reported.back().find("Broken: "), std::string::npos) << reported.back();
  }
  Image before = Settled();
  Post("/api/set", json{{"id", 61}, {"value", 120}});
  Post("/api/set", json{{"id", 500}, {"value", 40}});  // the broken gauge's own needle, kept for the rebuild
  EXPECT_FALSE(SameIn(before, Settled(), BoxOf("Corvale_Airspeed")));

  // The rebuilt module replaces the file: picked up without a request, its needle at the kept value.
  fs::copy_file(mended, gauges / "Broken.gau", fs::copy_options::overwrite_existing);
  ASSERT_TRUE(StateBecomes([](const json& s) { return s["gauges"][4]["error"] == ""; })) << Gauge("Broken")["error"];
  EXPECT_EQ(Value(State(), 500), 40);
  EXPECT_EQ(Value(State(), 61), 120);

  // A file that is no module at all, written over a running one, is shown the same way; putting it back mends it.
  std::ofstream(gauges / "Corvale_Airspeed.gau", std::ios::trunc) << "not a module";
  ASSERT_TRUE(StateBecomes([](const json& s) { return s["gauges"][0]["error"] != ""; }));
  fs::copy_file(ModulePath("Corvale_Airspeed", true), gauges / "Corvale_Airspeed.gau",
                fs::copy_options::overwrite_existing);
  EXPECT_TRUE(StateBecomes([](const json& s) { return s["gauges"][0]["error"] == ""; }));

  // A named pipe swapped in for a module is refused at once by name, and requests go on. Its other end is held
  // open with bytes in it until the module is back: a panel thread that read it would find them, not hang the test.
  ASSERT_EQ(mkfifo((gauges / "pipe").c_str(), 0600), 0);
  const int other_end = open((gauges / "pipe").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_EQ(write(other_end, "junk", 4), 4);
  fs::rename(gauges / "pipe", gauges / "Corvale_Airspeed.gau");
  const std::string says = "Corvale_Airspeed.gau: is not a regular file but a named pipe";
  const bool refused = StateBecomes(
      [&](const json& s) { return s["gauges"][0]["error"].get<std::string>().find(says) != std::string::npos; });
  EXPECT_TRUE(refused) << Gauge("Corvale_Airspeed");
  EXPECT_EQ(Post("/api/set", json{{"id", 61}, {"value", 90}}).status, 200);
  fs::copy_file(ModulePath("Corvale_Airspeed", true), gauges / "module.new");
  fs::rename(gauges / "module.new", gauges / "Corvale_Airspeed.gau");
  EXPECT_TRUE(StateBecomes([](const json& s) { return s["gauges"][0]["error"] == ""; }));
  close(other_end);
}

TEST_F(ServeTest, ManyPagesAtOnceAndAStopThatEndsThemAll) {
  Start();
  constexpr int kPages = 20;
  std::atomic<int> framed{0}, ended{0};
  std::vector<std::thread> pages;
  for (int i = 0; i < kPages; ++i)
    pages.emplace_back([&] {
      httplib::Client c("127.0.0.1", server->port());
      c.set_read_timeout(60);
      std::string seen;
      bool counted = false;
      c.Get("/events", [&](const char* data, size_t size) {
        seen.append(data, size);
        if (!counted && seen.find("event: frame") != std::string::npos) counted = true, ++framed;
        if (seen.size() > 4096) seen.erase(0, seen.size() - 64);
        return true;
      });
      ++ended;
    });
  for (auto until = std::chrono::steady_clock::now() + 20s;
       framed < kPages && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(framed, kPages);
  // Every page sees a change.
  Post("/api/set", json{{"id", 61}, {"value", 90}});
  const auto stop = std::chrono::steady_clock::now();
  server->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stop, 3s);
  for (std::thread& t : pages) t.join();
  EXPECT_EQ(ended, kPages);
  EXPECT_GT(server->bytes_sent(), 0u);
}

TEST_F(ServeTest, ClientsSendingAByteNowAndThenCostAConnectionEachNeverTheServer) {
  ServeOptions options;
  options.request_time = 2s;
  Start(kPanel, options);
  // Each sends a byte every 100 ms and never ends its request's head: a deadline for each read never runs out.
  constexpr int kDrips = 16;
  std::vector<RawClient> drips;
  for (int i = 0; i < kDrips; ++i) {
    drips.emplace_back(server->port());
    ASSERT_TRUE(drips.back().Send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
  }
  std::atomic<int> closed{0};
  std::thread dripper([&] {
    std::vector<bool> open(kDrips, true);
    for (auto until = std::chrono::steady_clock::now() + 10s;
         closed < kDrips && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms))
      for (int i = 0; i < kDrips; ++i)
        if (open[i] && (drips[i].Closed(0ms) || !drips[i].Send("x"))) open[i] = false, ++closed;
  });
  // Everyone else is served as ever meanwhile.
  for (int i = 0; i < 20; ++i) {
    httplib::Client c = Client();
    c.set_read_timeout(5);
    auto r = c.Get("/api/state");
    ASSERT_TRUE(r) << "request " << i;
    EXPECT_EQ(r->status, 200);
  }
  dripper.join();
  // Each was closed at its request's deadline.
  EXPECT_EQ(closed, kDrips);
  EXPECT_EQ(Client().Get("/api/state")->status, 200);
}

TEST_F(ServeTest, AStopEndsEveryConnectionWhateverItsClientIsDoing) {
  Start();
  std::vector<RawClient> clients;
  for (int i = 0; i < 12; ++i) {  // in the middle of a request's head
    clients.emplace_back(server->port());
    clients.back().Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: x");
  }
  clients.emplace_back(server->port());  // connected and silent
  for (int i = 0; i < 3; ++i) {          // pages that follow the panel
    clients.emplace_back(server->port());
    clients.back().Send(EventsRequest(server->port()));
    EXPECT_NE(clients.back().Receive("event: frame", 20s).find("event: frame"), std::string::npos);
  }
  const auto stop = std::chrono::steady_clock::now();
  server->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stop, 2s);
  for (RawClient& c : clients) EXPECT_TRUE(c.Closed(2s));
}

TEST_F(ServeTest, AConnectionBeyondTheLimitIsTurnedAwayAndTheServerGoesOn) {
  Start();
  std::vector<RawClient> idle;
  for (int i = 0; i < 80; ++i) idle.emplace_back(server->port());
  // Answered at once, not queued behind the others' deadlines.
  RawClient one_more(server->port());
  const std::string reply = one_more.Receive("\r\n\r\n", 5s);
  EXPECT_EQ(reply.rfind("HTTP/1.1 503", 0), 0u) << reply;
  EXPECT_TRUE(one_more.Closed(5s));
  idle.clear();
  EXPECT_TRUE(StateBecomes([](const json& s) { return s.contains("gauges"); }));
}

// A page that opens on a panel at rest gets the picture before the word that the panel is at rest, as every frame
// sends them: the page is at rest once it has drawn what came before that word.
TEST_F(ServeTest, APageThatOpensOnAPanelAtRestIsToldSoAfterItsPicture) {
  Start();
  Settled();
  RawClient page(server->port());
  page.Send(EventsRequest(server->port()));
  const std::string events = page.Receive("\"at_rest\":true", 20s);
  const size_t frame = events.find("event: frame"), values = events.find("event: values");
  ASSERT_NE(values, std::string::npos) << events.substr(0, 200);
  EXPECT_LT(events.find("event: panel"), frame);
  EXPECT_LT(frame, values);
  EXPECT_NE(events.find("\"at_rest\":true", values), std::string::npos) << events.substr(values, 200);
}

TEST_F(ServeTest, APageThatHasGoneFreesItsPlaceAtOnce) {
  Start();
  std::vector<RawClient> pages;
  for (int i = 0; i < 32; ++i) {
    pages.emplace_back(server->port());
    pages.back().Send(EventsRequest(server->port()));
    ASSERT_NE(pages.back().Receive("event: frame", 20s).find("event: frame"), std::string::npos) << "page " << i;
  }
  EXPECT_EQ(Client().Get("/events")->status, 503);
  pages.clear();
  // Not only at the next heartbeat, 15 s on.
  auto open = [&] { return json::parse(Client().Get("/api/stats")->body)["pages"].get<int>(); };
  for (auto until = std::chrono::steady_clock::now() + 3s; open() > 0 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(open(), 0);
  RawClient page(server->port());
  page.Send(EventsRequest(server->port()));
  const std::string got = page.Receive("event: frame", 20s);
  EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << got.substr(0, 200);
  EXPECT_NE(got.find("event: frame"), std::string::npos);
}

TEST_F(ServeTest, APortInUseOrAnAddressElsewhereIsSaidAsSuch) {
  Start();
  // A program that offers to share its port, as the HTTP library's servers do.
  const int sharing = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(sharing, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  setsockopt(sharing, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(sharing, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(sharing, 1), 0);
  socklen_t size = sizeof a;
  getsockname(sharing, reinterpret_cast<sockaddr*>(&a), &size);
  const int sharing_port = ntohs(a.sin_port);

  struct Case {
    std::string listen;
    int port;
    std::string says;
  } cases[] = {
      {"127.0.0.1", server->port(),
       "port " + std::to_string(server->port()) + " on 127.0.0.1 is in use by another program"},
      {"127.0.0.1", sharing_port,
       "port " + std::to_string(sharing_port) + " on 127.0.0.1 is in use by another program"},
      {"192.0.2.1", 0, "192.0.2.1 is not an address of this machine"},
  };
  for (const Case& c : cases) {
    ServeOptions o;
    o.live.panel = (panel_dir / "test_panel.cfg").string();
    o.live.gauges = gauges.string();
    o.listen = c.listen;
    o.port = c.port;
    PanelServer other(o, [](const std::string&) {});
    try {
      other.Start();
      ADD_FAILURE() << c.listen << " " << c.port << " was bound";
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  close(sharing);
  // The first server has every request still.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Client().Get("/api/stats")->status, 200);
}

// `gaugehost serve PANEL --gauges GAUGES --port 0` started, and its first line of output (within 20 s).
pid_t SpawnServe(const fs::path& panel_file, const fs::path& gauges, std::string& line) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string panel = panel_file.string(), gauge_dir = gauges.string();
  const char* argv[] = {GAUGEHOST_PATH, "serve", panel.c_str(), "--gauges", gauge_dir.c_str(), "--port", "0", nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, GAUGEHOST_PATH, &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char c;
  pollfd p{out[0], POLLIN, 0};
  while (poll(&p, 1, 20000) == 1 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  return pid;
}

// Whether the process ends within `time`; killed if not.
bool EndsWithin(pid_t pid, std::chrono::milliseconds time, int& status) {
  pid_t ended = 0;
  for (auto until = std::chrono::steady_clock::now() + time; ended == 0 && std::chrono::steady_clock::now() < until;)
    if ((ended = waitpid(pid, &status, WNOHANG)) == 0) std::this_thread::sleep_for(10ms);
  if (ended == 0) kill(pid, SIGKILL), waitpid(pid, &status, 0);
  return ended == pid;
}

TEST_F(ServeTest, TheCommandStopsCleanlyOnInterrupt) {
  std::ofstream(panel_dir / "test_panel.cfg") << kPanel;
  for (int signal_number : {SIGINT, SIGTERM}) {
    std::string line;
    const pid_t pid = SpawnServe(panel_dir / "test_panel.cfg", gauges, line);
    ASSERT_GT(pid, 0);
    EXPECT_NE(line.find("on http://127.0.0.1:"), std::string::npos) << line;
    const int port = std::stoi(line.substr(line.rfind(':') + 1));
    httplib::Client client("127.0.0.1", port);
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // Whatever the clients are doing: halfway through a request, or following the panel.
    std::vector<RawClient> clients;
    for (int i = 0; i < 10; ++i) {
      clients.emplace_back(port);
      clients.back().Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: x");
    }
    clients.emplace_back(port);
    clients.back().Send(EventsRequest(port));
    EXPECT_NE(clients.back().Receive("event: frame", 20s).find("event: frame"), std::string::npos);
    kill(pid, signal_number);
    int status = 0;
    ASSERT_TRUE(EndsWithin(pid, 2s, status)) << "still serving 2 s after signal " << signal_number;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// A legal module whose value routine runs some eight billion instructions a call, in the gauge folder as Slow.gau:
// with the instruction budget lifted, no machine ends it within any bound a test sets.
std::string SlowModule(const fs::path& gauges) {
  return testing_fixture::SlowGauge(0x7fff'ffff, (gauges / "Slow.gau").string());
}

TEST_F(ServeTest, ARoutinePastItsTimeIsSetAsideAndThePanelGoesOn) {
  const std::string good = testing_fixture::BrokenGauge("");
  fs::copy_file(good, gauges / "Broken.gau");
  ServeOptions options;
  options.live.budgets.call = 2ms;  // far beyond a real gauge's calls
  options.live.budgets.instructions = UINT64_MAX;
  Start(kPanel + "gauge04=Broken!Broken Gauge, 715, 100, 40\n", options);
  ASSERT_TRUE(StateBecomes([](const json& s) { return s["at_rest"].get<bool>(); }));
  EXPECT_EQ(Gauge("Broken")["error"], "");

  // Copied in while serving: its first frame's value routine is cut short and set aside with why.
  fs::copy_file(SlowModule(gauges), gauges / "Broken.gau", fs::copy_options::overwrite_existing);
  ASSERT_TRUE(StateBecomes([](const json& s) { return s["gauges"][4]["error"] != ""; }));
  EXPECT_NE(Gauge("Broken")["error"].get<std::string>().find(
                "Broken.gau: the value routine of needle 300 ran longer than 2 ms (stopped at "),
            std::string::npos)
      << Gauge("Broken");
  EXPECT_EQ(Post("/api/set", json{{"id", 61}, {"value", 120}}).status, 200);
  EXPECT_TRUE(StateBecomes([](const json& s) { return s["at_rest"].get<bool>() && s["busy"].is_null(); }));
  // The good module back: running again.
  fs::copy_file(good, gauges / "Broken.gau", fs::copy_options::overwrite_existing);
  EXPECT_TRUE(StateBecomes([](const json& s) { return s["gauges"][4]["error"] == ""; })) << Gauge("Broken");
}

// With budgets too large to help, the slow module holds the panel thread: the page, its state and the stop do not wait
// for it, and a change waits a bounded time.
TEST_F(ServeTest, RequestsAndTheStopNeverWaitForAModule) {
  SlowModule(gauges);
  ServeOptions options;
  options.live.budgets = {
      .call = 60s, .gauge_frame = 60s, .probe = 600s, .probe_call = 60s, .request = 300ms, .instructions = UINT64_MAX};
  const auto started = std::chrono::steady_clock::now();
  Start("[Window00]\nsize_mm=100\ngauge00=Slow!Broken Gauge, 10, 10, 40\n", options);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(Client().Get("/")->status, 200);
  // Asked again until the panel thread is inside the module: the state says where.
  json state;
  ASSERT_TRUE(StateBecomes(
      [&](const json& s) {
        state = s;
        return s["busy"].is_string() && s["busy"].get<std::string>().find("Slow") != std::string::npos;
      },
      20s))
      << state.dump();
  EXPECT_FALSE(state["at_rest"].get<bool>());
  const Reply set = Post("/api/set", json{{"id", 61}, {"value", 1}});
  EXPECT_EQ(set.status, 503);
  // Pages asking for their sizes meanwhile are answered all the same: the last one is drawn when the panel is free.
  std::vector<std::thread> pages;
  std::atomic<int> taken{0};
  for (int p = 0; p < 8; ++p)
    pages.emplace_back([&, p] {
      for (int i = 0; i < 20; ++i) taken += Post("/api/view", json{{"scale", 0.5 + p + i / 20.0}}).status == 200;
    });
  for (std::thread& t : pages) t.join();
  EXPECT_EQ(taken, 160);
  EXPECT_EQ(set.body["error"].get<std::string>().rfind("the panel is busy ", 0), 0u) << set.body.dump();
  EXPECT_NE(set.body["error"].get<std::string>().find("Slow"), std::string::npos) << set.body.dump();
  const auto stopping = std::chrono::steady_clock::now();
  server->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 3s);
}

// The command says "Serving" at once, and stops on a signal at once, with a slow module its only gauge.
TEST_F(ServeTest, TheCommandServesAndStopsWhileAModuleIsSlow) {
  SlowModule(gauges);
  std::ofstream(panel_dir / "slow.cfg") << "[Window00]\nsize_mm=100\ngauge00=Slow!Broken Gauge, 10, 10, 40\n";
  std::string line;
  const pid_t pid = SpawnServe(panel_dir / "slow.cfg", gauges, line);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(line.rfind("Serving ", 0), 0u) << line;
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_TRUE(EndsWithin(pid, 2s, status)) << "still serving 2 s after SIGTERM";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ServeCommandTest, MistakesOnTheCommandLineAreSaid) {
  struct Case {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {"serve", 2, "missing panel file"},
      {"serve panels/sample_panel.cfg --port 70000", 2, "--port '70000'"},
      {"serve panels/sample_panel.cfg --port", 2, "--port needs a value"},
      {"serve panels/sample_panel.cfg --frobnicate", 2, "unknown option --frobnicate"},
      {"serve /nonexistent/panel.cfg", 1, "the panel file cannot be opened"},
      {"serve " + std::string(GAUGE_TEST_DATA_DIR) + "/../../panels/sample_panel.cfg --gauges /nonexistent", 1,
       "no such gauge folder"},
      {"serve " + std::string(GAUGE_TEST_DATA_DIR) + "/../../panels/sample_panel.cfg --listen example.com --gauges " +
           GAUGE_WIN32_MODULE_DIR,
       1, "not an IP address"},
      {"serve " + std::string(GAUGE_TEST_DATA_DIR) + "/../../panels/sample_panel.cfg --listen 192.0.2.1 --gauges " +
           GAUGE_WIN32_MODULE_DIR,
       1, "192.0.2.1 is not an address of this machine"},
  };
  for (const Case& c : cases) {
    FILE* pipe = popen((std::string(GAUGEHOST_PATH) + " " + c.args + " 2>&1").c_str(), "r");
    std::string text;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
    int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args << "\n" << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << c.args << "\n" << text;
  }
}

}  // namespace
}  // namespace gaugehost::testing
