// Output files that replace their target only when complete: written under a temporary name in the target's
// folder, flushed to disk and renamed into place, so that a full disk or a failed run leaves the old file whole.
#ifndef HOST_OUTPUT_FILE_H
#define HOST_OUTPUT_FILE_H
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace gaugehost {

// A file the host could not write where it was asked to (a full disk, a folder gone while writing): the system's
// refusal, where an InputError is a mistake in what the user gave.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OutputFile {
 public:
  // Creates a file of its own beside `path` (".NAME.UNIQUE.partial", made exclusively, never through a link);
  // errors (OutputError) name `path`, `what` it holds and the system's reason.
  OutputFile(std::string path, std::string what);
  ~OutputFile();  // a file not committed leaves nothing behind
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;

  FILE* get() const { return file_; }
  const std::string& path() const { return path_; }
  void Write(const void* data, size_t size);
  // Flushes the contents to disk and closes the file, every step checked; the target is not touched yet.
  void Close();
  // Closes if still open, then gives the file its name.
  void Commit();
  [[noreturn]] void Fail() const;  // an OutputError: the system's reason for the last failed step, naming the file

 private:
  std::string path_, what_, temporary_;
  FILE* file_ = nullptr;
  bool committed_ = false;
  void* tracked_ = nullptr;  // where a signal that ends the program finds the temporary name
};

// Refuses an output location before any work is done: a folder that does not exist or in which no file can be
// made, or a name taken by something other than a regular file (a folder, a device).
void CheckOutputPath(const std::string& path, const std::string& what);
// Refuses an output that is one of the command's inputs (the same file by another name too): writing it would
// destroy what it is made from.
void CheckNotAnInput(const std::string& output, const std::vector<std::string>& inputs);

// A folder the outputs go into, created when missing. One this run created is removed again unless kept: a failed
// or interrupted run leaves no empty folder behind.
class OutputFolder {
 public:
  explicit OutputFolder(std::string dir);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  const std::string& path() const { return dir_; }
  void Keep();

 private:
  std::string dir_;
  std::vector<std::string> created_;  // the folders this run made, deepest first
  std::vector<void*> tracked_;        // where a signal that ends the program finds them
  void RemoveMade();                  // those of created_ still empty; then forgets them
};

}  // namespace gaugehost

#endif
