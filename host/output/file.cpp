#include "host/output/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include "host/load/input.h"

namespace gaugehost {

namespace fs = std::filesystem;

namespace {

std::string Reason() { return std::strerror(errno); }

std::string FolderOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

// The temporary files being written, removed by a signal that ends the program (Ctrl-C, SIGTERM, a closed
// terminal) before it ends: the handler may only unlink, so the names wait here ready to use.
constexpr size_t kPartialSlots = 64;
struct PartialSlot {
  std::atomic<bool> used{false};
  char name[4096] = {};
};
std::array<PartialSlot, kPartialSlots> partial_files;
std::mutex partial_mutex;  // between threads that open and close files; the handler reads the flags alone

extern "C" void RemovePartialFilesAndEnd(int sig) {
  for (PartialSlot& slot : partial_files)
    if (slot.used.load()) ::unlink(slot.name);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Takes SIGINT, SIGTERM and SIGHUP where the program has not taken them itself (a server stops in its own way).
void WatchEndingSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction now {};
      if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
      struct sigaction ours {};
      ours.sa_handler = RemovePartialFilesAndEnd;
      sigemptyset(&ours.sa_mask);
      sigaction(sig, &ours, nullptr);
    }
  });
}

PartialSlot* TrackPartial(const std::string& name) {
  WatchEndingSignals();
  if (name.size() >= sizeof(PartialSlot::name)) return nullptr;
  std::lock_guard lock(partial_mutex);
  for (PartialSlot& slot : partial_files) {
    if (slot.used.load()) continue;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.used.store(true);
    return &slot;
  }
  return nullptr;  // more files at once than slots: such a file is only removed on a normal end
}

void Untrack(void* slot) {
  if (slot == nullptr) return;
  std::lock_guard lock(partial_mutex);
  static_cast<PartialSlot*>(slot)->used.store(false);
}

}  // namespace

OutputFile::OutputFile(std::string path, std::string what) : path_(std::move(path)), what_(std::move(what)) {
  CheckOutputPath(path_, what_);
  const fs::path target(path_);
  temporary_ = (target.parent_path() / ("." + target.filename().string() + ".partial")).string();
  file_ = std::fopen(temporary_.c_str(), "wb");
  if (!file_) Fail();
  tracked_ = TrackPartial(temporary_);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      what_(std::move(other.what_)),
      temporary_(std::move(other.temporary_)),
      file_(std::exchange(other.file_, nullptr)),
      committed_(std::exchange(other.committed_, true)),
      tracked_(std::exchange(other.tracked_, nullptr)) {}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
  if (!committed_) std::remove(temporary_.c_str());
  Untrack(tracked_);
}

void OutputFile::Fail() const { throw OutputError(path_ + ": cannot write the " + what_ + ": " + Reason()); }

void OutputFile::Write(const void* data, size_t size) {
  if (std::fwrite(data, 1, size, file_) != size) Fail();
}

void OutputFile::Close() {
  if (!file_) return;
  FILE* file = std::exchange(file_, nullptr);
  const bool written = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  const int saved = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) errno = saved;
  if (!written || !closed) Fail();
}

void OutputFile::Commit() {
  Close();
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) Fail();
  committed_ = true;
  Untrack(std::exchange(tracked_, nullptr));
}

void CheckOutputPath(const std::string& path, const std::string& what) {
  if (path.empty() || fs::path(path).filename().empty())
    throw InputError("'" + path + "': an output file needs a name, not only a folder");
  const std::string folder = FolderOf(path);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw InputError(path + ": cannot write the " + what + ": the folder " + folder + " does not exist");
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    throw InputError(path + ": cannot write the " + what + ": the folder " + folder + " is not writable");
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw InputError(path + ": cannot write the " + what + ": the name is taken by something other than a file");
  // Permissions do not tell all (a read-only or virtual file system, such as /proc): a file is made and removed.
  const std::string probe =
      (fs::path(folder) / ("." + fs::path(path).filename().string() + ".probe-" + std::to_string(getpid()))).string();
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    throw InputError(path + ": cannot write the " + what + ": no file can be made in " + folder + " (" + Reason() +
                     ")");
  ::close(fd);
  ::unlink(probe.c_str());
}

void CheckNotAnInput(const std::string& output, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    std::error_code ec;
    if (fs::equivalent(output, input, ec))
      throw InputError(output + ": is one of the inputs (" + input + "); writing it would destroy it");
  }
}

OutputFolder::OutputFolder(std::string dir) : dir_(std::move(dir)) {
  std::error_code ec;
  for (fs::path p = fs::path(dir_).lexically_normal(); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    created_.push_back(p.string());
    if (p == p.parent_path()) break;
  }
  fs::create_directories(dir_, ec);
  if (ec) throw InputError(dir_ + ": cannot create the folder (" + ec.message() + ")");
  if (!fs::is_directory(dir_)) throw InputError(dir_ + ": not a folder");
  if (access(dir_.c_str(), W_OK | X_OK) != 0) throw InputError(dir_ + ": the folder is not writable");
}

OutputFolder::~OutputFolder() {
  // Deepest first, and only while empty: anything else in them is not this run's to remove.
  for (const std::string& made : created_)
    if (::rmdir(made.c_str()) != 0) break;
}

}  // namespace gaugehost
