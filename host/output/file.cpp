#include "host/output/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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

}  // namespace

OutputFile::OutputFile(std::string path, std::string what) : path_(std::move(path)), what_(std::move(what)) {
  CheckOutputPath(path_, what_);
  const fs::path target(path_);
  temporary_ = (target.parent_path() / ("." + target.filename().string() + ".partial")).string();
  file_ = std::fopen(temporary_.c_str(), "wb");
  if (!file_) Fail();
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      what_(std::move(other.what_)),
      temporary_(std::move(other.temporary_)),
      file_(std::exchange(other.file_, nullptr)),
      committed_(std::exchange(other.committed_, true)) {}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
  if (!committed_) std::remove(temporary_.c_str());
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
}

void PrepareOutputFolder(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw InputError(dir + ": cannot create the folder (" + ec.message() + ")");
  if (!fs::is_directory(dir)) throw InputError(dir + ": not a folder");
  if (access(dir.c_str(), W_OK | X_OK) != 0) throw InputError(dir + ": the folder is not writable");
}

}  // namespace gaugehost
