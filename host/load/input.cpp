#include "host/load/input.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gaugehost {

namespace {

// A word of the user's as an error shows it: control bytes escaped (a NUL would end the message) and a long word
// cut short, so that a binary file read as text still gets one readable line.
std::string Shown(const std::string& text) {
  constexpr size_t kMost = 40;
  return text.size() <= kMost ? EscapeControls(text) : EscapeControls(text.substr(0, kMost)) + "...";
}

// What a file that is not a regular one is, in the user's words.
std::string NotRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  const char* kind = S_ISFIFO(mode)                   ? "a named pipe"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISSOCK(mode)                 ? "a socket"
                                                      : "something else";
  return std::string("is not a regular file but ") + kind;
}

// A number's text without the spaces around it: "304 = 5" and " 5 " read as "304=5" does, on either side alike.
std::string WithoutSpaces(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

}  // namespace

double ParseNumber(const std::string& text, const std::string& what) {
  // strtod's own reading: "NaN", "inf", and beyond a double's range infinity (or 0 below it), as a C program
  // would take them.
  const std::string number = WithoutSpaces(text);
  char* end = nullptr;
  const double v = std::strtod(number.c_str(), &end);
  const size_t used = static_cast<size_t>(end - number.c_str());
  if (used == 0 || used != number.size()) throw InputError(what + ": '" + Shown(text) + "' is not a number");
  return v;
}

long ParseInteger(const std::string& text, const std::string& what, long min, long max) {
  const std::string number = WithoutSpaces(text);
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(number.c_str(), &end, 10);
  if (end == number.c_str()) throw InputError(what + " '" + Shown(text) + "' is not a number");
  if (*end || errno || v < min || v > max)
    throw InputError(what + " '" + Shown(text) + "' is not a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max));
  return v;
}

std::string FormatNumber(double v, int digits) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[40];
  if (digits > 0) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
  }
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

std::pair<int32_t, double> ParseAssignment(const std::string& text, const std::string& what) {
  size_t eq = text.find('=');
  if (eq == std::string::npos) throw InputError(what + " " + Shown(text) + ": expected ID=VALUE");
  long id = ParseInteger(text.substr(0, eq), what + " " + Shown(text) + ": variable", 1, 0x7fffffff);
  return {static_cast<int32_t>(id), ParseNumber(text.substr(eq + 1), what + " " + Shown(text) + ": value")};
}

std::pair<int32_t, int32_t> ParseXY(const std::string& text, const std::string& what) {
  size_t comma = text.find(',');
  if (comma == std::string::npos) throw InputError(what + " " + Shown(text) + ": expected X,Y");
  return {static_cast<int32_t>(ParseInteger(text.substr(0, comma), what + " " + Shown(text) + ": x", 0, 100000)),
          static_cast<int32_t>(ParseInteger(text.substr(comma + 1), what + " " + Shown(text) + ": y", 0, 100000))};
}

int OpenRegularFile(const std::string& path, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = NotRegular(st.st_mode);
    return -1;
  }
  // Without waiting: a named pipe put in its place after the check opens at once, and is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = std::string("cannot be opened (") + std::strerror(errno) + ")";
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = NotRegular(st.st_mode);
    ::close(fd);
    return -1;
  }
  // A regular file's reads never wait; those who read it (the dynamic loader too) get an ordinary descriptor.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool ReadBoundedFile(const std::string& path, size_t max_size, std::vector<uint8_t>& bytes, std::string& error) {
  bytes.clear();
  error.clear();
  const int fd = OpenRegularFile(path, error);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = std::string("cannot be read (") + std::strerror(errno) + ")";
  } else if (static_cast<uint64_t>(st.st_size) > max_size) {
    error = "is larger than " + std::to_string(max_size >> 10) + " KiB";
  } else {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? std::string("cannot be read (") + std::strerror(errno) + ")" : "shrank while being read";
        break;
      }
      done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return error.empty();
}

std::vector<uint8_t> ReadUserFile(const std::string& path, const std::string& what, size_t max_size) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadBoundedFile(path, max_size, bytes, error)) throw InputError(path + ": the " + what + " " + error);
  return bytes;
}

std::string ReadTextFile(const std::string& path, const char* what) {
  const std::vector<uint8_t> bytes = ReadUserFile(path, what, 1u << 20);
  std::string text(bytes.begin(), bytes.end());
  // Editors on Windows often start a UTF-8 file with a byte-order mark.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  return text;
}

std::string EscapeControls(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

// `text` converted by the C library's iconv from `from` to `to`, each byte it cannot read replaced by U+FFFD (in
// UTF-8) and counted in `unread`. Without the conversion (the system lacks it), bytes beyond ASCII are all unread.
std::string Convert(std::string_view text, const char* from, const char* to, size_t& unread) {
  std::string out;
  unread = 0;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (char c : text) {
      const bool ascii = static_cast<unsigned char>(c) < 0x80;
      out += ascii ? std::string(1, c) : "\xEF\xBF\xBD";
      unread += ascii ? 0 : 1;
    }
    return out;
  }
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char buffer[4096];
  while (in_left > 0) {
    char* to = buffer;
    size_t to_left = sizeof buffer;
    const size_t done = iconv(cd, &in, &in_left, &to, &to_left);
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (done == static_cast<size_t>(-1) && errno != E2BIG) {
      // EILSEQ or EINVAL (a sequence cut short at the end): that byte alone is unread.
      out += "\xEF\xBF\xBD";
      ++unread;
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  // Through UTF-32, which refuses what the C library's UTF-8 reader lets by: code points beyond U+10FFFF.
  size_t unread = 0;
  Convert(text, "UTF-8", "UTF-32LE", unread);
  return unread == 0;
}

std::string Windows1252ToUtf8(std::string_view text) {
  size_t unread = 0;
  return Convert(text, "WINDOWS-1252", "UTF-8", unread);
}

std::string ToLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace gaugehost
