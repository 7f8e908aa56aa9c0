#include "internal/httpserver/spool.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace mirevo::httpserver {

Spool::Spool(std::string dir, SpoolLimits limits, std::atomic<int64_t>& all_files)
    : dir_(std::move(dir)), limits_(limits), all_files_(all_files) {}

Spool::~Spool() {
  if (fd_ >= 0) ::close(fd_);
  all_files_.fetch_sub(counted_);
}

bool Spool::OpenFile() {
  std::string dir = dir_;
  if (dir.empty()) {
    std::error_code ec;
    dir = std::filesystem::temp_directory_path(ec).string();
    if (ec || dir.empty()) dir = "/tmp";
  }
  // A file without a name goes with its descriptor, whatever way the process ends.
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return true;
  std::string path = dir + "/mrv-answer-XXXXXX";
  fd_ = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd_ < 0) return false;
  ::unlink(path.c_str());
  return true;
}

void Spool::ResetFile() {
  if (written_ == 0) return;
  // Read to the end: the file starts again, and the memory takes the next bytes.
  if (::ftruncate(fd_, 0) != 0) {
    failed_ = true;
    return;
  }
  all_files_.fetch_sub(counted_);
  counted_ = 0;
  written_ = read_ = 0;
}

bool Spool::Push(std::string bytes) {
  if (failed_) return false;
  if (bytes.empty()) return true;
  // Memory only while the file holds nothing unread, so that every byte in memory comes before every
  // byte in the file.
  if (read_ == written_ && (memory_.empty() || memory_bytes_ + bytes.size() <= limits_.memory)) {
    memory_bytes_ += bytes.size();
    memory_.push_back(std::move(bytes));
    return true;
  }
  auto n = static_cast<int64_t>(bytes.size());
  if (written_ + n > limits_.file) return false;
  if (all_files_.fetch_add(n) + n > limits_.all_files) {
    all_files_.fetch_sub(n);
    return false;
  }
  counted_ += n;
  if (fd_ < 0 && !OpenFile()) {
    failed_ = true;
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, written_ + done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A full disk among others: what was written of these bytes is never read.
      failed_ = true;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  written_ += n;
  return true;
}

std::string Spool::Take(size_t at_most) {
  std::string out;
  if (!memory_.empty()) {
    out = std::move(memory_.front());
    memory_.pop_front();
    while (!memory_.empty() && out.size() + memory_.front().size() <= at_most) {
      out += memory_.front();
      memory_.pop_front();
    }
    memory_bytes_ -= out.size();
    return out;
  }
  if (read_ == written_ || failed_) return out;
  out.resize(static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(at_most), written_ - read_)));
  size_t done = 0;
  while (done < out.size()) {
    ssize_t r = ::pread(fd_, out.data() + done, out.size() - done, read_ + done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      failed_ = true;
      return {};
    }
    done += static_cast<size_t>(r);
  }
  read_ += static_cast<int64_t>(out.size());
  if (read_ == written_) ResetFile();
  return out;
}

}  // namespace mirevo::httpserver
