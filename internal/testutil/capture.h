// Standard error as a test sees it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "internal/logging/logging.h"

namespace mirevo::testutil {

// Standard error, redirected to a temporary file while the object lives. The process logger is
// flushed at each edge, so its lines land on the side of the capture they were logged on.
class StderrCapture {
 public:
  StderrCapture() {
    logging::Default().Flush();
    std::fflush(stderr);
    char name[] = "/tmp/mrv-stderr-XXXXXX";
    file_ = ::mkstemp(name);
    ::unlink(name);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_, STDERR_FILENO);
  }
  ~StderrCapture() { Stop(); }
  // What was written so far; the capture goes on.
  std::string Text() const {
    if (saved_ < 0) return text_;
    logging::Default().Flush();
    std::fflush(stderr);
    std::string text;
    char buf[4096];
    ssize_t n;
    for (off_t at = 0; (n = ::pread(file_, buf, sizeof buf, at)) > 0; at += n)
      text.append(buf, static_cast<size_t>(n));
    return text;
  }
  std::string Stop() {
    if (saved_ >= 0) {
      logging::Default().Flush();
      std::fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
      ::lseek(file_, 0, SEEK_SET);
      char buf[4096];
      ssize_t n;
      while ((n = ::read(file_, buf, sizeof buf)) > 0) text_.append(buf, static_cast<size_t>(n));
      ::close(file_);
    }
    return text_;
  }

 private:
  int file_ = -1;
  int saved_ = -1;
  std::string text_;
};

}  // namespace mirevo::testutil
