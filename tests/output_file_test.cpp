// Outputs replace their target only when complete, and what the user names is checked before any work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/draw/picture.h"
#include "host/load/bitmap.h"
#include "host/load/input.h"
#include "host/output/file.h"
#include "host/output/png.h"

namespace gaugehost {
namespace {

namespace fs = std::filesystem;

// Each test gets its own empty folder under the test temp directory, plus helpers to read files,
// list names and capture the message of an InputError.
class OutputFileTest : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // One folder per test and run: the tests run side by side in their own processes.
    dir = fs::path(::testing::TempDir()) /
          ("gaugehost_output_file_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
           "_" + std::to_string(getpid()));
    // Cleared before use so leftovers under the same name cannot change the entry counts the tests
    // check.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // A path that cannot be opened yields an empty string.
  std::string Contents(const fs::path& path) {
    std::stringstream s;
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
  }
  // Names come in directory order, unsorted; tests use only their count or search them.
  std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
  }
  // Only InputError is caught; any other exception escapes and fails the test.
  std::string ErrorOf(const std::function<void()>& work) {
    try {
      work();
    } catch (const InputError& e) {
      return e.what();
    }
    return "(no error)";
  }
};

TEST_F(OutputFileTest, TheTargetKeepsItsOldContentsUntilTheNewAreCommitted) {
  const fs::path target = dir / "picture.png";
  std::ofstream(target) << "old";
  {
    OutputFile out(target.string(), "picture");
    out.Write("new", 3);
    // Close ends the writing but does not replace the target; only Commit does.
    out.Close();
    EXPECT_EQ(Contents(target), "old");
  }  // never committed: a failed run
  EXPECT_EQ(Contents(target), "old");
  // The single entry is the target itself: the unfinished temporary file went with the OutputFile.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "a partial file remains";
  OutputFile out(target.string(), "picture");
  out.Write("new", 3);
  out.Commit();
  EXPECT_EQ(Contents(target), "new");
  // After Commit no temporary file is left beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(OutputFileTest, LocationsThatCannotTakeTheOutputAreRefusedFirst) {
  // A folder with a picture's name, so a name alone cannot tell it from a file.
  fs::create_directories(dir / "folder.png");
  const std::pair<std::string, std::string> cases[] = {
      {(dir / "missing" / "x.png").string(), "the folder " + (dir / "missing").string() + " does not exist"},
      {(dir / "folder.png").string(), "taken by something other than a file"},
      {"/dev/full", "taken by something other than a file"},
      {(dir / "").string(), "needs a name"},
      {"/proc/version", "no file can be made in /proc"},
  };
  for (const auto& [path, says] : cases) {
    // A 2x2 picture is enough: each location must be refused with its reason.
    const std::string error = ErrorOf([&] { WritePng(Picture(2, 2), path); });
    EXPECT_NE(error.find(says), std::string::npos) << path << ": " << error;
  }
}

TEST_F(OutputFileTest, AnOutputThatIsOneOfTheInputsIsRefused) {
  const fs::path module = dir / "M.gau";
  std::ofstream(module) << "module";
  // The hard link, the symlink and the "./" spelling all reach the same file, so the check must go
  // by the file, not the spelling.
  fs::create_hard_link(module, dir / "hard.gau");
  fs::create_symlink(module, dir / "soft.gau");
  for (const fs::path& output : {module, dir / "hard.gau", dir / "soft.gau", dir / "." / "M.gau"})
    EXPECT_NE(ErrorOf([&] {
                // The message names the input as the user gave it, however the output was spelled.
                CheckNotAnInput(output.string(), {"other.cfg", module.string()});
              }).find("is one of the inputs (" + module.string() + ")"),
              std::string::npos)
        << output;
  // A path that does not exist yet cannot be an input.
  EXPECT_EQ(ErrorOf([&] { CheckNotAnInput((dir / "new.png").string(), {module.string()}); }), "(no error)");
  EXPECT_EQ(Contents(module), "module");
}

// A folder for outputs named where a file (or a device) is: said as such, and nothing made.
TEST_F(OutputFileTest, AnOutputFolderWhereAFileIsIsSaidToBeNone) {
  std::ofstream(dir / "file") << "mine";
  const std::pair<std::string, std::string> cases[] = {
      {(dir / "file").string(), (dir / "file").string() + ": the output is there already and is not a folder"},
      {"/dev/full", "/dev/full: the output is there already and is not a folder"},
      {(dir / "file" / "sub").string(), (dir / "file" / "sub").string() + ": cannot create the folder: " +
                                            (dir / "file").string() + " is there and is not a folder"},
  };
  for (const auto& [path, says] : cases) EXPECT_EQ(ErrorOf([&] { OutputFolder folder(path); }), says);
  // Refusing leaves the file's contents untouched.
  EXPECT_EQ(Contents(dir / "file"), "mine");
}

TEST_F(OutputFileTest, AFolderMadeForOutputsGoesAgainUnlessKept) {
  const fs::path deep = dir / "a" / "b" / "c";
  { OutputFolder folder(deep.string()); }
  // Without Keep, every folder the OutputFolder made goes, up to and including a.
  EXPECT_FALSE(fs::exists(dir / "a")) << "the folders made are left behind";
  {
    OutputFolder folder(deep.string());
    folder.Keep();
  }
  EXPECT_TRUE(fs::is_directory(deep));
  // Now a holds a user file and only c is missing, so only c is made this time and only c may go.
  std::ofstream(dir / "a" / "mine.txt") << "kept";
  fs::remove(deep);
  { OutputFolder folder(deep.string()); }
  EXPECT_FALSE(fs::exists(deep));
  EXPECT_TRUE(fs::exists(dir / "a" / "mine.txt")) << "a folder with someone's file in it is not this run's";
}

// Ctrl-C, SIGTERM or a closed terminal while an output is being written leaves no partial file behind, nor the
// folders made for it, and the program still ends by that signal.
TEST_F(OutputFileTest, ASignalThatEndsTheProgramTakesThePartialFileWithIt) {
  // Neither folder exists yet, so the child's OutputFolder makes both.
  const fs::path made = dir / "made", deeper = made / "deeper";
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // The pipe tells the parent that the partial file exists before any signal is sent.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      OutputFolder folder(deeper.string());
      OutputFile out((deeper / "flight.webp").string(), "animation");
      out.Write("frames", 6);
      // _exit leaves the child without running exit handlers or destructors.
      if (write(ready[1], "x", 1) != 1) _exit(3);
      // pause waits until the signal arrives.
      for (;;) pause();
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // Before the signal, the partial file is the only entry in deeper.
    EXPECT_EQ(Names(deeper).size(), 1u);
    kill(child, sig);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must be reported as ended by that same signal, not as exiting with a status.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
    // Both made and deeper must be gone, not only the file.
    EXPECT_FALSE(fs::exists(made)) << sig << ": left behind";
    close(ready[0]);
    close(ready[1]);
  }
}

// The temporary file is the run's own: a link planted where one was once written (or anywhere) is never written
// through, two writers of one output never share one, and the file gets the mode any new file gets.
TEST_F(OutputFileTest, ATemporaryFileIsTheRunsOwn) {
  // With umask 022 a new file gets 0666 & ~022, which is 0644, the mode checked below.
  const mode_t umask_was = umask(022);
  const fs::path input = dir / "in.gau", target = dir / "out.png";
  std::ofstream(input) << "module";
  // Symlinks to the input sit at names a temporary file could take.
  const std::vector<std::string> planted = {".out.png.partial", ".out.png.probe-" + std::to_string(getpid())};
  for (const std::string& name : planted) fs::create_symlink(input, dir / name);
  OutputFile first(target.string(), "picture");
  // Two writers of one target are open at the same time.
  OutputFile second(target.string(), "picture");
  first.Write("first, whole", 12);
  second.Write("second, whole", 13);
  std::vector<std::string> own;
  for (const std::string& name : Names(dir))
    if (name != "in.gau" && std::find(planted.begin(), planted.end(), name) == planted.end()) own.push_back(name);
  ASSERT_EQ(own.size(), 2u) << "the two writers share a file";
  for (const std::string& name : own) {
    // symlink_status does not follow links, so each file must itself be a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name;
    EXPECT_EQ(fs::status(dir / name).permissions(), fs::perms(0644)) << name;
  }
  first.Commit();
  EXPECT_EQ(Contents(target), "first, whole");
  // Each Commit replaces the target whole; the last one wins.
  second.Commit();
  EXPECT_EQ(Contents(target), "second, whole");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));
  // The input is unchanged, so no planted link was written through.
  EXPECT_EQ(Contents(input), "module");
  for (const std::string& name : planted) EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
  // Four entries: the input, the two links and the target; no temporary file remains.
  EXPECT_EQ(Names(dir).size(), 4u) << "a temporary file remains";
  umask(umask_was);
}

// A location the user named is the user's to mend (InputError); a write the system refuses on the way is not.
TEST_F(OutputFileTest, AWriteTheSystemRefusesIsAnOutputError) {
  const fs::path folder = dir / "gone";
  fs::create_directories(folder);
  OutputFile out((folder / "picture.png").string(), "picture");
  out.Write("new", 3);
  out.Close();
  // The folder vanishes after Close, so only Commit can fail.
  fs::remove_all(folder);
  try {
    out.Commit();
    ADD_FAILURE() << "committed into a folder that is gone";
  } catch (const OutputError& e) {
    // The message names the kind of output given at construction, here "picture".
    EXPECT_NE(std::string(e.what()).find("cannot write the picture"), std::string::npos) << e.what();
  }
}

TEST_F(OutputFileTest, PicturesBeyondTheLimitsAreRefusedBeforeAllocating) {
  // Sides above 16384, a negative side and a width past 32 bits are refused. So is 16384 x 16384
  // though each side is in range, while 16384 x 4096 is allowed below.
  const std::pair<int64_t, int64_t> sizes[] = {{16385, 1}, {1, 16385}, {16384, 16384}, {-1, 4}, {1LL << 31, 1}};
  for (auto [w, h] : sizes)
    EXPECT_NE(ErrorOf([&] { CheckPictureSize(w, h, "a window"); }).find("beyond what the host draws"),
              std::string::npos)
        << w << " x " << h;
  EXPECT_EQ(ErrorOf([] { CheckPictureSize(16384, 4096, "a window"); }), "(no error)");
  // The Picture constructor itself refuses the size and names it.
  EXPECT_NE(ErrorOf([] { Picture(16384, 16384); }).find("16384 x 16384"), std::string::npos);
}

TEST_F(OutputFileTest, UserFilesAreCheckedBeforeTheyAreRead) {
  const fs::path big = dir / "big.cfg";
  // The comma expression creates an empty file, then grows it to 1048577 bytes, one byte past 1024
  // KiB.
  fs::resize_file((std::ofstream(big), big), (1u << 20) + 1);
  // Its other end held open with bytes in it: were a read to wait on it, it would find them, never hang.
  ASSERT_EQ(mkfifo((dir / "pipe.cfg").c_str(), 0600), 0);
  // O_RDWR with O_NONBLOCK opens the pipe without waiting for a reader, so the bytes can be
  // written in at once.
  const int other_end = open((dir / "pipe.cfg").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_EQ(write(other_end, "[Window00]\n", 11), 11);
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/zero", "is not a regular file but a device"},
      {(dir / "pipe.cfg").string(), "is not a regular file but a named pipe"},
      {dir.string(), "is a folder, not a file"},
      {big.string(), "is larger than 1024 KiB"},
      {(dir / "none.cfg").string(), "cannot be opened (No such file or directory)"},
  };
  for (const auto& [path, says] : cases) {
    const std::string error = ErrorOf([&] { ReadTextFile(path, "panel file"); });
    // Every message is the path, the kind of file given by the caller, then the reason.
    EXPECT_EQ(error, path + ": the panel file " + says);
  }
  close(other_end);
  std::ofstream(dir / "bom.cfg") << "\xEF\xBB\xBF[Window00]\n";
  // A leading UTF-8 byte order mark is dropped from the text returned.
  EXPECT_EQ(ReadTextFile((dir / "bom.cfg").string(), "panel file"), "[Window00]\n");
  // Control bytes become \x with two uppercase hex digits, while printable text such as "[31m"
  // stays.
  EXPECT_EQ(EscapeControls("a\x1b[31mb\tc"), "a\\x1B[31mb\\x09c");
}

}  // namespace
}  // namespace gaugehost
