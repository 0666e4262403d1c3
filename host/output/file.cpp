#include "host/output/file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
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

// The temporary files being written and the folders made for them, removed by a signal that ends the program
// (Ctrl-C, SIGTERM, a closed terminal) before it ends: the handler may only unlink and rmdir, so the names wait here
// ready to use. A name is put here before its file or folder is made, so no moment leaves one unrecorded.
constexpr size_t kPartialSlots = 64;
struct PartialSlot {
  std::atomic<bool> used{false};
  bool folder = false;
  char name[4096] = {};
};
std::array<PartialSlot, kPartialSlots> partial_files;
std::mutex partial_mutex;  // between threads that open and close files; the handler reads the flags alone

extern "C" void RemovePartialFilesAndEnd(int sig) {
  for (PartialSlot& slot : partial_files)
    if (slot.used.load() && !slot.folder) ::unlink(slot.name);
  // Folders nested in one another go deepest first: round again while any goes. One still holding a file is not
  // removed (a committed output, or someone else's file).
  for (bool removed = true; removed;) {
    removed = false;
    for (PartialSlot& slot : partial_files)
      if (slot.used.load() && slot.folder && ::rmdir(slot.name) == 0) removed = true;
  }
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

PartialSlot* TrackPartial(const std::string& name, bool folder = false) {
  WatchEndingSignals();
  if (name.size() >= sizeof(PartialSlot::name)) return nullptr;
  std::lock_guard lock(partial_mutex);
  for (PartialSlot& slot : partial_files) {
    if (slot.used.load()) continue;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.folder = folder;
    slot.used.store(true);
    return &slot;
  }
  return nullptr;  // more at once than slots: such a file or folder is only removed on a normal end
}

void Untrack(void* slot) {
  if (slot == nullptr) return;
  std::lock_guard lock(partial_mutex);
  static_cast<PartialSlot*>(slot)->used.store(false);
}

// Makes a new file of this run's own beside `path`, ".NAME.RANDOM.SUFFIX": created exclusively and without
// following a link, so that nothing planted at the name beforehand (a link to someone's file, another run's
// temporary file) is ever written through, and two runs writing one output never share a file. Readable as any
// new file is (the umask decides), not only by its owner. Returns the descriptor, or -1 with errno set; `slot`
// is where a signal finds the name.
int CreateBeside(const std::string& path, const char* suffix, std::string& name, void*& slot) {
  static std::atomic<unsigned> made{0};
  // Cut short, so that the longest name the folder takes still leaves room for the rest.
  const std::string stem = fs::path(path).filename().string().substr(0, 200);
  for (int tries = 0; tries < 100; ++tries) {
    uint32_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) random = 0;
    char unique[40];
    std::snprintf(unique, sizeof unique, "%d-%u-%08x", static_cast<int>(getpid()), made++, random);
    name = (fs::path(FolderOf(path)) / ("." + stem + "." + unique + "." + suffix)).string();
    slot = TrackPartial(name);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    const int reason = errno;
    Untrack(std::exchange(slot, nullptr));
    errno = reason;
    if (reason != EEXIST) break;
  }
  return -1;
}

}  // namespace

OutputFile::OutputFile(std::string path, std::string what) : path_(std::move(path)), what_(std::move(what)) {
  CheckOutputPath(path_, what_);
  const int fd = CreateBeside(path_, "partial", temporary_, tracked_);
  if (fd < 0) Fail();
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    const int reason = errno;
    ::close(fd);
    ::unlink(temporary_.c_str());
    Untrack(std::exchange(tracked_, nullptr));
    temporary_.clear();
    errno = reason;
    Fail();
  }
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
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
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
  std::string probe;
  void* slot = nullptr;
  const int fd = CreateBeside(path, "probe", probe, slot);
  if (fd < 0)
    throw InputError(path + ": cannot write the " + what + ": no file can be made in " + folder + " (" + Reason() +
                     ")");
  ::close(fd);
  ::unlink(probe.c_str());
  Untrack(slot);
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
  fs::path wanted = fs::path(dir_).lexically_normal();
  if (wanted.filename().empty() && wanted.has_relative_path()) wanted = wanted.parent_path();  // "out/"
  fs::path p = wanted;
  for (; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
    created_.push_back(p.string());
    if (p == p.parent_path()) break;
  }
  // The nearest that is there must be a folder: a file (or a device such as /dev/full) cannot hold the outputs.
  if (!p.empty() && fs::exists(p, ec) && !fs::is_directory(p, ec)) {
    created_.clear();
    throw InputError(p == wanted
                         ? dir_ + ": the output is there already and is not a folder"
                         : dir_ + ": cannot create the folder: " + p.string() + " is there and is not a folder");
  }
  // Known before they are made: a Ctrl-C from here on takes them with it.
  for (const std::string& made : created_) tracked_.push_back(TrackPartial(made, true));
  std::string fault;
  fs::create_directories(dir_, ec);
  if (ec)
    fault = dir_ + ": cannot create the folder (" + ec.message() + ")";
  else if (!fs::is_directory(dir_))
    fault = dir_ + ": the output is there already and is not a folder";
  else if (access(dir_.c_str(), W_OK | X_OK) != 0)
    fault = dir_ + ": the folder is not writable";
  if (!fault.empty()) {
    RemoveMade();
    throw InputError(fault);
  }
}

void OutputFolder::Keep() {
  created_.clear();
  RemoveMade();
}

OutputFolder::~OutputFolder() { RemoveMade(); }

void OutputFolder::RemoveMade() {
  // Deepest first, and only while empty: anything else in them is not this run's to remove.
  for (const std::string& made : std::exchange(created_, {}))
    if (::rmdir(made.c_str()) != 0) break;
  for (void* slot : std::exchange(tracked_, {})) Untrack(slot);
}

}  // namespace gaugehost
