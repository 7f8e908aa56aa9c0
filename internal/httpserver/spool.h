// What a long answer's maker has made and its client has not yet taken: the first bytes in memory, the
// rest in an unnamed file. The maker, and the database connection it holds, so never waits on a client
// that reads slowly: a slow reader costs its connection and some disk, not a worker or a connection of
// the pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

namespace mirevo::httpserver {

struct SpoolLimits {
  size_t memory = 256 * 1024;            // bytes kept in memory before the file is used
  int64_t file = int64_t{256} << 20;     // bytes one answer may keep in its file
  int64_t all_files = int64_t{1} << 30;  // bytes every answer's file may hold together
};

// Not for two threads at once; the total over every spool is shared.
class Spool {
 public:
  Spool(std::string dir, SpoolLimits limits, std::atomic<int64_t>& all_files);
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Keeps the bytes after everything kept before them; false when they cannot be kept (a limit
  // reached, the file not writable): the answer cannot be whole.
  bool Push(std::string bytes);
  // Up to `at_most` of the oldest kept bytes (at least one piece from memory, however long), in the
  // order pushed; empty when nothing is kept. An empty result with Failed() means the file could not
  // be read back.
  std::string Take(size_t at_most);
  bool Empty() const { return memory_.empty() && read_ == written_; }
  bool Failed() const { return failed_; }
  // Bytes in memory and in the file, not yet taken.
  size_t MemoryBytes() const { return memory_bytes_; }
  int64_t FileBytes() const { return written_ - read_; }

 private:
  bool OpenFile();
  void ResetFile();

  std::string dir_;
  SpoolLimits limits_;
  std::atomic<int64_t>& all_files_;
  std::deque<std::string> memory_;
  size_t memory_bytes_ = 0;
  int fd_ = -1;
  int64_t written_ = 0;  // file offset of the next write
  int64_t read_ = 0;     // file offset of the next read
  int64_t counted_ = 0;  // this file's share of all_files_
  bool failed_ = false;
};

}  // namespace mirevo::httpserver
