#include "internal/logging/logging.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "internal/base/json.h"
#include "internal/base/strings.h"

namespace mirevo::logging {

namespace {

// Past this, a caller waits for the writer rather than letting the buffer grow without end.
constexpr size_t kPendingCap = 4 << 20;
// How long the writer lets lines gather before writing them: one write for many requests.
constexpr auto kGather = std::chrono::milliseconds(2);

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

// The local time changes once a second; each thread keeps the last one it formatted, sparing the
// time-zone lock of localtime_r on every line.
std::string LocalStamp() {
  thread_local std::time_t last = -1;
  thread_local std::string stamp;
  std::time_t t = std::time(nullptr);
  if (t != last) {
    std::tm tm{};
    localtime_r(&t, &tm);
    stamp = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                        tm.tm_hour, tm.tm_min, tm.tm_sec);
    last = t;
  }
  return stamp;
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

Logger::~Logger() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void Logger::UseFile(Sink file) {
  std::unique_lock<std::mutex> lock(mu_);
  // With everything written and the lock held, no batch is in flight: the writer reads file_ only
  // while it writes one.
  Drain(lock);
  file_ = std::move(file);
  file_form_ = true;
}

void Logger::StartWriter() {
  started_ = true;
  writer_ = std::thread([this] { Write(); });
}

void Logger::Write() {
  std::unique_lock<std::mutex> lock(mu_);
  std::string batch;
  while (true) {
    idle_ = true;
    wake_.wait(lock, [this] { return stop_ || hurry_ || !pending_.empty(); });
    idle_ = false;
    // Callers do not wake the writer while it gathers; a full buffer, a flush or the end cut it short.
    wake_.wait_for(lock, kGather, [this] { return stop_ || hurry_ || pending_.size() >= kPendingCap / 2; });
    if (pending_.empty()) {
      hurry_ = false;
      done_.notify_all();
      if (stop_) return;
      continue;
    }
    batch.swap(pending_);
    uint64_t upto = logged_;
    lock.unlock();
    done_.notify_all();  // room again for a caller held at the cap
    out_(batch);
    if (file_) file_(batch);
    batch.clear();
    if (batch.capacity() > kPendingCap) batch.shrink_to_fit();
    lock.lock();
    written_ = upto;
    if (pending_.empty()) hurry_ = false;
    done_.notify_all();
  }
}

void Logger::Flush() {
  std::unique_lock<std::mutex> lock(mu_);
  Drain(lock);
}

void Logger::Drain(std::unique_lock<std::mutex>& lock) {
  if (written_ == logged_) return;
  uint64_t target = logged_;
  hurry_ = true;
  wake_.notify_all();
  done_.wait(lock, [&] { return written_ >= target; });
}

std::string Logger::Format(Level level, std::string_view msg, const std::vector<Attr>& attrs) const {
  std::string line;
  if (file_form_) {
    line = "time=" + base::NowRFC3339Local(true) + " level=" + LevelWord(level) + " msg=" + FormatValue(msg);
    for (const auto& a : attrs) line += " " + a.key + "=" + FormatValue(a.value);
  } else {
    line = LocalStamp() + " " + LevelWord(level) + " " + std::string(msg);
    for (const auto& a : attrs) line += " " + a.key + "=" + FormatValue(a.value);
  }
  return line;
}

void Logger::Log(Level level, std::string_view msg, const std::vector<Attr>& attrs) {
  std::string line = Format(level, msg, attrs);
  line += '\n';
  std::unique_lock<std::mutex> lock(mu_);
  if (!started_) StartWriter();
  if (pending_.size() >= kPendingCap) {
    hurry_ = true;
    wake_.notify_all();
    done_.wait(lock, [this] { return pending_.size() < kPendingCap; });
  }
  pending_ += line;
  logged_ += line.size();
  bool wake = idle_;
  idle_ = false;  // one wake-up is enough until the writer waits again
  lock.unlock();
  if (wake) wake_.notify_one();
}

Logger& Default() {
  // Never destroyed: a thread may still log while the process exits; what it logged before exit is
  // written by the flush registered here.
  static Logger* logger = [] {
    auto* l = new Logger();
    std::atexit([] { Default().Flush(); });
    return l;
  }();
  return *logger;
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
