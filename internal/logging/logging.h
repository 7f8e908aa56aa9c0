// The process logger. Two line forms:
//   without a log file:  2025/03/09 14:02:03 INFO message key=value ...
//   with a log file:     time=2025-03-09T14:02:03.123+01:00 level=INFO msg=message key=value ...
// The second form goes to standard error first and then to the file. Only INFO and above exist.
//
// A line is formatted by its caller and appended to a buffer; one writer thread hands what has
// gathered to the sinks, so callers never wait on each other's writes. Every line is kept: a buffer
// past its cap makes callers wait for the writer, and Flush (also run at exit) waits for the rest.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace mirevo::logging {

enum class Level { kInfo, kWarn, kError };

// One key=value pair; the value is kept as text.
struct Attr {
  std::string key;
  std::string value;

  Attr(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
  Attr(std::string k, const char* v) : key(std::move(k)), value(v) {}
  Attr(std::string k, std::string_view v) : key(std::move(k)), value(v) {}
  Attr(std::string k, bool v) : key(std::move(k)), value(v ? "true" : "false") {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Attr(std::string k, T v) : key(std::move(k)), value(std::to_string(v)) {}
  Attr(std::string k, double v);
  // A list renders as [a b c].
  Attr(std::string k, const std::vector<std::string>& list);
};

// Quotes a value for a log line when it is empty or holds a space, an equals sign, a quote or a
// control character (so a value can never forge a line of its own).
std::string FormatValue(std::string_view value);

class Logger {
 public:
  using Sink = std::function<void(std::string_view line)>;

  // The first form, written to `out` (standard error by default).
  explicit Logger(Sink out = nullptr);
  // Writes what is still buffered.
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Switches to the second form: each line goes to standard error, then to `file`. Lines written
  // before it stay where they went.
  void UseFile(Sink file);

  void Log(Level level, std::string_view msg, const std::vector<Attr>& attrs);

  // Returns once every line logged before it has reached the sinks.
  void Flush();

  // The line that Log would write, without the line feed.
  std::string Format(Level level, std::string_view msg, const std::vector<Attr>& attrs) const;

 private:
  void Write();
  void StartWriter();
  void Drain(std::unique_lock<std::mutex>& lock);

  Sink out_;
  Sink file_;  // set only with every line written, read only by the writer
  std::atomic<bool> file_form_{false};

  std::mutex mu_;
  std::condition_variable wake_;  // the writer: lines are waiting, or a flush or the end is asked
  std::condition_variable done_;  // callers: the buffer has room, or a flush has completed
  std::string pending_;
  uint64_t logged_ = 0;   // bytes appended so far
  uint64_t written_ = 0;  // bytes handed to the sinks so far
  bool idle_ = false;     // the writer waits for a wake-up
  bool hurry_ = false;    // a flush waits: write without gathering more
  bool stop_ = false;
  bool started_ = false;
  std::thread writer_;
};

// The process's default logger.
Logger& Default();

void Info(std::string_view msg, const std::vector<Attr>& attrs = {});
void Warn(std::string_view msg, const std::vector<Attr>& attrs = {});
void Error(std::string_view msg, const std::vector<Attr>& attrs = {});

// A sink that writes whole lines to a file descriptor.
Logger::Sink FdSink(int fd);

}  // namespace mirevo::logging
