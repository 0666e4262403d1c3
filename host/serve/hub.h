// What the live panel publishes and every open page receives over its one long-lived connection (server-sent
// events): the panel's structure, its values, and its picture as rectangles of PNG that turn the picture a page
// has into the current one.
#ifndef HOST_SERVE_HUB_H
#define HOST_SERVE_HUB_H
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/draw/picture.h"
#include "host/load/records.h"

namespace gaugehost {

// One "event: frame" of server-sent events: the window's size and `boxes` of `picture` as base64 PNG. `whole`
// when the boxes cover the whole window (a page may start from it).
std::string FrameEvent(uint64_t version, const Picture& picture, const std::vector<Rect>& boxes, bool whole);

class Hub {
 public:
  // What one page has received so far.
  struct Cursor {
    uint64_t frame = 0, panel = 0, values = 0;
  };

  // A new picture of the window. `changed` says where it differs from the last one (ignored after a change of
  // size); `whole` sends it whole to every page.
  void PublishFrame(std::shared_ptr<const Picture> picture, const std::vector<Rect>& changed, bool whole);
  // The panel's structure and its values, each a JSON object, sent again only when it differs.
  void PublishPanel(std::string json);
  void PublishValues(std::string json);
  // Ends every page's stream.
  void Stop();

  // Waits up to `heartbeat` for anything the page has not received and returns it as server-sent events (a
  // comment line when nothing came, to find pages that have gone). Empty once stopped.
  std::string Next(Cursor& cursor, std::chrono::milliseconds heartbeat);

  // An eventfd made readable by every publication and by the stop, for a page's stream to wait on beside its
  // socket (so that it sleeps until there is news or its page goes); given back with Unsubscribe.
  int Subscribe();
  void Unsubscribe(int fd);

  std::shared_ptr<const Picture> picture() const;
  std::string panel() const;
  std::string values() const;

 private:
  struct Sent {
    uint64_t version;
    std::shared_ptr<const std::string> event;
  };
  // The picture whole as a frame event, encoded once for every page that needs it on the thread of the first,
  // never on the panel's; `version` is the frame it shows.
  std::string WholeFrameEvent(std::unique_lock<std::mutex>& lock, uint64_t& version);
  void NotifyLocked();  // every waiter: the condition and the subscribers' eventfds

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
  uint64_t frame_version_ = 0, panel_version_ = 0, values_version_ = 0;
  std::shared_ptr<const Picture> picture_;
  std::deque<Sent> recent_;  // the last frames' events since the last whole one, oldest first
  std::shared_ptr<const std::string> whole_;
  uint64_t whole_version_ = 0;
  bool encoding_ = false;  // a page's thread is encoding the picture whole
  std::string panel_, values_;
  std::vector<int> subscribers_;
};

}  // namespace gaugehost

#endif
