// Files of a folder that change: a rebuilt module, noticed without polling.
#ifndef HOST_SERVE_WATCH_H
#define HOST_SERVE_WATCH_H
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace gaugehost {

class FolderWatch {
 public:
  // Calls `changed(file name)` on its own thread once a file of `dir` has been written, replaced or removed and
  // then left alone for `settle` (a linker writes in several steps). Throws InputError naming `what` the folder is
  // ("the gauge folder") if `dir` cannot be watched.
  FolderWatch(const std::string& dir, const std::string& what, std::function<void(const std::string&)> changed,
              std::chrono::milliseconds settle = std::chrono::milliseconds(150));
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

 private:
  void Run();

  std::function<void(const std::string&)> changed_;
  std::chrono::milliseconds settle_;
  int inotify_ = -1;
  int stop_ = -1;  // an eventfd that ends the thread
  std::thread thread_;
};

}  // namespace gaugehost

#endif
