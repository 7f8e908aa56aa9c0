// The process logger. Two line forms:
//   without a log file:  2025/03/09 14:02:03 INFO message key=value ...
//   with a log file:     time=2025-03-09T14:02:03.123+01:00 level=INFO msg=message key=value ...
// The second form goes to standard error first and then to the file. Only INFO and above exist.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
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

  // Switches to the second form: each line goes to standard error, then to `file`.
  void UseFile(Sink file);

  void Log(Level level, std::string_view msg, const std::vector<Attr>& attrs);

  // The line that Log would write, without the line feed.
  std::string Format(Level level, std::string_view msg, const std::vector<Attr>& attrs) const;

 private:
  Sink out_;
  Sink file_;
};

// The process's default logger.
Logger& Default();

void Info(std::string_view msg, const std::vector<Attr>& attrs = {});
void Warn(std::string_view msg, const std::vector<Attr>& attrs = {});
void Error(std::string_view msg, const std::vector<Attr>& attrs = {});

// A sink that writes whole lines to a file descriptor.
Logger::Sink FdSink(int fd);

}  // namespace mirevo::logging
