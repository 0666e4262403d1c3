#include "host/serve/hub.h"

#include <openssl/evp.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "host/draw/raster.h"
#include "host/output/png.h"
#include "host/serve/json_text.h"

namespace gaugehost {

namespace {

constexpr size_t kRecentFrames = 16;  // a page further behind gets the whole picture
constexpr int kPatchCompression = 1;  // zlib's fastest: the patches are small and the wait is what counts

std::string Base64(const std::vector<uint8_t>& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Event(const char* name, const std::string& data) {
  return "event: " + std::string(name) + "\ndata: " + data + "\n\n";
}

}  // namespace

std::string FrameEvent(uint64_t version, const Picture& picture, const std::vector<Rect>& boxes, bool whole) {
  nlohmann::json patches = nlohmann::json::array();
  for (const Rect& b : boxes)
    patches.push_back({{"x", b.x0},
                       {"y", b.y0},
                       {"width", b.width()},
                       {"height", b.height()},
                       {"png", Base64(EncodePng(picture, b, kPatchCompression))}});
  nlohmann::json frame = {{"version", version},
                          {"width", picture.width},
                          {"height", picture.height},
                          {"whole", whole},
                          {"patches", patches}};
  return Event("frame", JsonText(frame));
}

void Hub::PublishFrame(std::shared_ptr<const Picture> picture, const std::vector<Rect>& changed, bool whole) {
  std::shared_ptr<const Picture> before;
  uint64_t version;
  {
    std::lock_guard lock(mutex_);
    before = picture_;
    version = frame_version_ + 1;
  }
  whole = whole || !before || before->width != picture->width || before->height != picture->height;
  // Many small rectangles or most of the window cost more than the window in one piece.
  int64_t area = 0;
  for (const Rect& b : changed) area += b.area();
  whole = whole || changed.size() > 64 || area * 10 > int64_t{picture->width} * picture->height * 6;
  if (whole) {
    // Not encoded here, on the panel's thread (a large picture takes a second): by the first page that needs it,
    // once for all of them. Every page is now behind it.
    std::lock_guard lock(mutex_);
    picture_ = std::move(picture);
    frame_version_ = version;
    recent_.clear();
    NotifyLocked();
    return;
  }
  // Encoded outside the lock: pages keep receiving what was there before.
  auto event = std::make_shared<const std::string>(FrameEvent(version, *picture, changed, false));
  std::lock_guard lock(mutex_);
  picture_ = std::move(picture);
  frame_version_ = version;
  recent_.push_back({version, event});
  if (recent_.size() > kRecentFrames) recent_.pop_front();
  NotifyLocked();
}

void Hub::PublishPanel(std::string json) {
  std::lock_guard lock(mutex_);
  if (json == panel_) return;
  panel_ = std::move(json);
  ++panel_version_;
  NotifyLocked();
}

void Hub::PublishValues(std::string json) {
  std::lock_guard lock(mutex_);
  if (json == values_) return;
  values_ = std::move(json);
  ++values_version_;
  NotifyLocked();
}

void Hub::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  NotifyLocked();
}

void Hub::NotifyLocked() {
  changed_.notify_all();
  const uint64_t one = 1;
  for (int fd : subscribers_)
    if (::write(fd, &one, sizeof one) < 0) {
      // Full (it has been told already) or closed: nothing more to say.
    }
}

int Hub::Subscribe() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return -1;
  std::lock_guard lock(mutex_);
  subscribers_.push_back(fd);
  return fd;
}

void Hub::Unsubscribe(int fd) {
  if (fd < 0) return;
  std::lock_guard lock(mutex_);
  subscribers_.erase(std::remove(subscribers_.begin(), subscribers_.end(), fd), subscribers_.end());
  close(fd);
}

std::shared_ptr<const Picture> Hub::picture() const {
  std::lock_guard lock(mutex_);
  return picture_;
}

std::string Hub::panel() const {
  std::lock_guard lock(mutex_);
  return panel_;
}

std::string Hub::values() const {
  std::lock_guard lock(mutex_);
  return values_;
}

std::string Hub::WholeFrameEvent(std::unique_lock<std::mutex>& lock, uint64_t& version) {
  // One that recent_ carries on from to the latest picture will do.
  auto usable = [&] {
    return whole_ &&
           (whole_version_ == frame_version_ || (!recent_.empty() && recent_.front().version <= whole_version_ + 1));
  };
  // Another page's thread encoding one: its result, not a second encoding beside it.
  changed_.wait(lock, [&] { return stopped_ || !encoding_ || usable(); });
  if (usable()) {
    version = whole_version_;
    return *whole_;
  }
  if (stopped_) return "";
  encoding_ = true;
  std::shared_ptr<const Picture> picture = picture_;
  version = frame_version_;
  lock.unlock();
  std::shared_ptr<const std::string> event;
  try {
    event = std::make_shared<const std::string>(FrameEvent(version, *picture, {WholeOf(*picture)}, true));
  } catch (...) {
    lock.lock();
    encoding_ = false;
    changed_.notify_all();
    throw;
  }
  lock.lock();
  encoding_ = false;
  if (version > whole_version_) whole_ = event, whole_version_ = version;
  changed_.notify_all();
  return *event;
}

std::string Hub::Next(Cursor& cursor, std::chrono::milliseconds heartbeat) {
  std::unique_lock lock(mutex_);
  bool news = changed_.wait_for(lock, heartbeat, [&] {
    return stopped_ || cursor.panel != panel_version_ || cursor.values != values_version_ ||
           (picture_ && cursor.frame != frame_version_);
  });
  if (stopped_) return "";
  if (!news) return ": nothing new\n\n";
  std::string out;
  // The structure first: a page lays itself out before it draws. The values last, as a frame sends them: whether
  // the panel is at rest is said of the frames before it.
  if (cursor.panel != panel_version_) out += Event("panel", panel_), cursor.panel = panel_version_;
  // Taken now: values published while a whole frame is encoded may speak of a later frame than that one.
  std::string values;
  if (cursor.values != values_version_) values = Event("values", values_), cursor.values = values_version_;
  if (picture_ && cursor.frame != frame_version_) {
    const bool caught_up = cursor.frame && !recent_.empty() && recent_.front().version <= cursor.frame + 1;
    if (caught_up) {
      for (const Sent& s : recent_)
        if (s.version > cursor.frame) out += *s.event;
      cursor.frame = frame_version_;
    } else {
      uint64_t version = 0;
      out += WholeFrameEvent(lock, version);
      if (stopped_) return "";
      cursor.frame = version;
    }
  }
  out += values;
  return out;
}

}  // namespace gaugehost
