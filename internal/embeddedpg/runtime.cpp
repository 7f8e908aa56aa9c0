// The check of an unpacked server runtime against the manifest the program carries.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/cores.h"
#include "internal/base/strings.h"
#include "internal/embeddedpg/launcher.h"

namespace mirevo::embeddedpg {

namespace {

namespace fs = std::filesystem;

// What one manifest line demands of the entry on disk. Links keep mode 0 and only files set a
// size; the last field is a digest for 'f' and a target for 'l', and is not compared for 'd'.
struct Entry {
  char type = 0;  // 'f', 'l' or 'd'
  unsigned mode = 0;
  uint64_t size = 0;
  std::string digest_or_target;
};

// "f mode size digest path", "l - - target path", "d mode - - path"; nullopt for anything else.
std::optional<std::map<std::string, Entry>> Parse(std::string_view manifest) {
  std::map<std::string, Entry> out;
  for (const std::string& line : base::Split(manifest, '\n')) {
    if (line.empty()) continue;
    std::vector<std::string> f = base::Split(line, ' ');
    // A path containing a space gives more than five fields, so the whole manifest is rejected
    // instead of being misread.
    if (f.size() != 5 || f[0].size() != 1) return std::nullopt;
    Entry e;
    e.type = f[0][0];
    // The mode is octal. std::stoul and std::stoull throw on text that is no number, which
    // RuntimeMatches catches and turns into a no.
    if (e.type != 'l') e.mode = static_cast<unsigned>(std::stoul(f[1], nullptr, 8));
    if (e.type == 'f') e.size = std::stoull(f[2]);
    e.digest_or_target = f[3];
    out[f[4]] = e;
  }
  return out;
}

// Returns the 32-byte libsodium hash as 64 hex digits, or an empty string when the file cannot be
// opened or read to its end. O_NOFOLLOW makes the open fail if the file has become a symlink since
// it was checked.
std::string Digest(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return "";
  crypto_generichash_state st;
  crypto_generichash_init(&st, nullptr, 0, 32);
  std::vector<unsigned char> buf(1 << 16);
  bool ok = true;
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    crypto_generichash_update(&st, buf.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  unsigned char out[32];
  crypto_generichash_final(&st, out, sizeof out);
  if (!ok) return "";
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, out, sizeof out);
  return hex;
}

}  // namespace

bool RuntimeMatches(const std::string& dir, std::string_view manifest) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return false;
  std::optional<std::map<std::string, Entry>> want;
  try {
    want = Parse(manifest);
  } catch (const std::exception&) {
    return false;
  }
  if (!want || want->empty()) return false;

  std::vector<std::pair<std::string, const Entry*>> files;
  size_t seen = 0;
  std::error_code ec;
  // The iterator does not descend through directory symlinks, so a link is compared as a link. A
  // missing dir sets ec, skips the loop and ends in a no below.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = it->path().lexically_relative(dir).string();
    auto w = want->find(rel);
    if (w == want->end()) return false;  // something the archive does not hold
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) return false;
    const Entry& e = w->second;
    ++seen;
    if (S_ISLNK(st.st_mode)) {
      std::error_code lec;
      if (e.type != 'l' || fs::read_symlink(it->path(), lec).string() != e.digest_or_target || lec)
        return false;
    } else if (S_ISDIR(st.st_mode)) {
      // The mask mirrors the modes Unpack leaves: a listed 4755 is expected as 0755, and 0666 as
      // 0644.
      if (e.type != 'd' || (st.st_mode & 07777) != (e.mode & 0755)) return false;
    } else if (S_ISREG(st.st_mode)) {
      if (e.type != 'f' || (st.st_mode & 07777) != (e.mode & 0755) ||
          static_cast<uint64_t>(st.st_size) != e.size)
        return false;
      files.emplace_back(it->path().string(), &e);
    } else {
      return false;
    }
  }
  // Each path seen was found in the manifest, so equal counts mean that nothing listed is missing.
  if (ec || seen != want->size()) return false;

  // The content, read on a few threads: about 60 MB.
  std::atomic<size_t> next{0};
  std::atomic<bool> same{true};
  unsigned n = std::clamp(base::UsableCores(), 1u, 4u);
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < n; ++i) {
    workers.emplace_back([&] {
      // Each worker claims the next index atomically, so no file is hashed twice, and one mismatch
      // stops them all from claiming more. The Entry pointers stay valid because want is unchanged
      // and outlives the joins.
      for (size_t k; same && (k = next++) < files.size();) {
        if (Digest(files[k].first) != files[k].second->digest_or_target) same = false;
      }
    });
  }
  for (auto& t : workers) t.join();
  return same;
}

}  // namespace mirevo::embeddedpg
