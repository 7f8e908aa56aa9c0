#include "internal/logging/logging.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

#include "internal/base/json.h"
#include "internal/base/strings.h"

namespace mirevo::logging {

namespace {

std::mutex& WriteMutex() {
  static std::mutex mu;
  return mu;
}

const char* LevelWord(Level level) {
  switch (level) {
    case Level::kInfo:
      return "INFO";
    case Level::kWarn:
      return "WARN";
    case Level::kError:
      return "ERROR";
  }
  return "INFO";
}

bool NeedsQuote(std::string_view v) {
  for (size_t i = 0; i < v.size();) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    if (c == ' ' || c == '=' || c == '"' || c < 0x20 || c == 0x7F) return true;
    auto [cp, len] = base::DecodeRune(v, i);
    if (cp < 0 || (cp >= 0x80 && cp < 0xA0)) return true;
    i += len;
  }
  return false;
}

std::string LocalStamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

Attr::Attr(std::string k, double v) : key(std::move(k)), value(base::FormatFloat(v)) {}

Attr::Attr(std::string k, const std::vector<std::string>& list) : key(std::move(k)) {
  value = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) value += ' ';
    value += list[i];
  }
  value += ']';
}

std::string FormatValue(std::string_view value) {
  if (value.empty() || NeedsQuote(value)) return base::Quote(value);
  return std::string(value);
}

Logger::Sink FdSink(int fd) {
  return [fd](std::string_view line) {
    size_t off = 0;
    while (off < line.size()) {
      ssize_t n = ::write(fd, line.data() + off, line.size() - off);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      off += static_cast<size_t>(n);
    }
  };
}

Logger::Logger(Sink out) : out_(out ? std::move(out) : FdSink(STDERR_FILENO)) {}

void Logger::UseFile(Sink file) {
  std::lock_guard<std::mutex> lock(WriteMutex());
  file_ = std::move(file);
}

std::string Logger::Format(Level level, std::string_view msg, const std::vector<Attr>& attrs) const {
  std::string line;
  if (file_) {
    line = "time=" + base::NowRFC3339Local(true) + " level=" + LevelWord(level) + " msg=" + FormatValue(msg);
    for (const auto& a : attrs) line += " " + a.key + "=" + FormatValue(a.value);
  } else {
    line = LocalStamp() + " " + LevelWord(level) + " " + std::string(msg);
    for (const auto& a : attrs) line += " " + a.key + "=" + FormatValue(a.value);
  }
  return line;
}

void Logger::Log(Level level, std::string_view msg, const std::vector<Attr>& attrs) {
  std::lock_guard<std::mutex> lock(WriteMutex());
  std::string line = Format(level, msg, attrs) + "\n";
  out_(line);
  if (file_) file_(line);
}

Logger& Default() {
  static Logger logger;
  return logger;
}

void Info(std::string_view msg, const std::vector<Attr>& attrs) {
  Default().Log(Level::kInfo, msg, attrs);
}
void Warn(std::string_view msg, const std::vector<Attr>& attrs) {
  Default().Log(Level::kWarn, msg, attrs);
}
void Error(std::string_view msg, const std::vector<Attr>& attrs) {
  Default().Log(Level::kError, msg, attrs);
}

}  // namespace mirevo::logging
