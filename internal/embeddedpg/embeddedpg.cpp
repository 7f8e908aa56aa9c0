#include "internal/embeddedpg/embeddedpg.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "internal/base/errors.h"
#include "internal/base/fs.h"
#include "internal/embeddedpg/launcher.h"
#include "internal/logging/logging.h"

namespace mirevo::embeddedpg {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRootRefusal =
    "embedded PostgreSQL cannot run as root (PostgreSQL refuses) \u2014 run the app as a normal user, or "
    "install "
    "PostgreSQL and set MRV_DATABASE_URL";

// As long as pg_ctl waits for a stop.
constexpr auto kLeftoverStopLimit = std::chrono::seconds(60);

constexpr uint32_t kFirstCandidate = 5432;
constexpr uint32_t kLastCandidate = 5455;

// The data directory held for as long as a server of ours runs over it, so that a second start over
// the same directory is refused rather than taking the live server for one left behind. The lock goes
// with the process however it ends; the postmaster does not inherit it.
class DirLock {
 public:
  explicit DirLock(const fs::path& dir) {
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) throw base::Error(fmt::format("open {}: {}", dir.string(), std::strerror(errno)));
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd_);
      if (err == EWOULDBLOCK) {
        throw base::Error(fmt::format("{} is in use by another running server", dir.string()));
      }
      throw base::Error(fmt::format("lock {}: {}", dir.string(), std::strerror(err)));
    }
  }
  ~DirLock() { Release(); }
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;

  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

class ServerManager final : public Manager {
 public:
  ServerManager(std::unique_ptr<DirLock> lock, std::unique_ptr<Server> ep, uint32_t port,
                std::string password)
      : lock_(std::move(lock)), ep_(std::move(ep)), port_(port), password_(std::move(password)) {}
  ~ServerManager() override {
    try {
      Stop();
    } catch (...) {
      logging::Warn("stop embedded postgres", {{"err", base::Message(std::current_exception())}});
    }
  }

  std::string DatabaseURL() const override { return ConnectionURL(password_, port_, kDatabase); }
  uint32_t Port() const override { return port_; }
  void Stop() override {
    ep_->Stop();
    lock_->Release();  // stopped: the directory is free for the next start
  }
  void Watch(const base::Context& ctx) override { ep_->Watch(ctx); }

 private:
  std::unique_ptr<DirLock> lock_;  // first in, last out: held until the server has stopped
  std::unique_ptr<Server> ep_;
  uint32_t port_;
  std::string password_;
};

// A listener on 127.0.0.1:port, or -errno. SO_REUSEADDR as servers (PostgreSQL included) set it, so a
// port whose old connections linger in TIME_WAIT counts as free.
int OpenListener(uint32_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -errno;
  int one = 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
    int err = errno;
    ::close(fd);
    return -err;
  }
  return fd;
}

// Writes data to path through a temporary file in the same directory, so that a crash never leaves a
// truncated file under the final name.
void WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) throw base::Error(base::PathError("create", tmp, errno));
  auto fail = [&](const char* op, int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    throw base::Error(base::PathError(op, tmp, err));
  };
  if (::fchmod(fd, mode) != 0) fail("chmod", errno);
  for (size_t done = 0; done < data.size();) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write", errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) fail("sync", errno);
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) fail("close", errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw base::Error(base::PathError("rename", path, err));
  }
  // Best effort: make the new name itself durable.
  std::string dir = fs::path(path).parent_path().string();
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// Whether the file holds exactly these bytes.
bool SameContent(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) == data.size();
  std::vector<char> buf(1 << 20);
  for (size_t off = 0; same && off < data.size();) {
    ssize_t n = ::read(fd, buf.data(), std::min(buf.size(), data.size() - off));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || std::memcmp(buf.data(), data.data() + off, static_cast<size_t>(n)) != 0) same = false;
    off += n > 0 ? static_cast<size_t>(n) : 0;
  }
  ::close(fd);
  return same;
}

// The archive file in the cache holds what the program carries: it is written when missing and written
// again when its content differs (a truncated copy, another version, a tampered file).
void EnsureArchive(const std::string& path, std::string_view carried) {
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) throw base::Error(base::PathError("write", path, EISDIR));
  if (carried.empty()) throw base::Error("the program carries no postgres archive");
  if (exists && SameContent(path, carried)) return;
  if (exists) {
    logging::Warn("cached embedded postgres archive differs from the carried one; writing it again",
                  {{"path", path}});
  } else {
    logging::Info("writing embedded postgres archive", {{"path", path}});
  }
  WriteFileAtomically(path, carried, 0600);
}

}  // namespace

std::string ArchiveName() {
  return "postgresql-16.9.0-linux-x86_64.txz";
}

std::string ConnectionURL(const std::string& password, uint32_t port, const std::string& database) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "postgres://";
  url += kUser;
  url += ':';
  for (unsigned char c : password) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  url += "@127.0.0.1:" + std::to_string(port) + "/" + database + "?sslmode=disable";
  return url;
}

bool PortFree(uint32_t port) {
  // Port 0 would mean "any port", which says nothing about a particular one.
  if (port == 0 || port > 65535) return false;
  int fd = OpenListener(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

uint32_t PickPort(int64_t preferred_port) {
  bool use_preferred = preferred_port >= 1 && preferred_port <= 65534;
  if (use_preferred && PortFree(static_cast<uint32_t>(preferred_port)))
    return static_cast<uint32_t>(preferred_port);
  for (uint32_t port = kFirstCandidate; port <= kLastCandidate; ++port) {
    if (use_preferred && port == preferred_port) continue;
    if (PortFree(port)) return port;
  }
  int fd = OpenListener(0);
  if (fd < 0) throw base::Error(std::string("listen tcp 127.0.0.1:0: ") + std::strerror(-fd));
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  int rc = ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int err = errno;
  ::close(fd);
  if (rc != 0) throw base::Error(std::string("getsockname 127.0.0.1:0: ") + std::strerror(err));
  return ntohs(addr.sin_port);
}

std::unique_ptr<Manager> Start(const Carried& carried, const std::string& data_dir, int64_t preferred_port,
                               const std::string& password,
                               std::chrono::steady_clock::duration start_timeout) {
  if (::geteuid() == 0) throw base::Error(kRootRefusal);

  // Absolute, so that the tools and a later Stop do not depend on the working directory.
  fs::path root;
  std::string cache_dir;
  base::WrapErrors("create postgres cache dir: ", [&] {
    root = fs::absolute(data_dir).lexically_normal();
    cache_dir = (root / "pgcache").string();
    base::MkdirAll(cache_dir, 0750);
  });

  std::string archive = (fs::path(cache_dir) / ArchiveName()).string();
  base::WrapErrors("write embedded postgres archive: ", [&] { EnsureArchive(archive, carried.archive); });

  std::unique_ptr<DirLock> lock =
      base::WrapErrors("start embedded postgres: ", [&] { return std::make_unique<DirLock>(root); });
  // Before the port is chosen: the server left running holds the port it had.
  base::WrapErrors("start embedded postgres: ",
                   [&] { StopLeftoverServer((root / "pgdata").string(), kLeftoverStopLimit); });
  uint32_t port =
      base::WrapErrors("find free port for embedded postgres: ", [&] { return PickPort(preferred_port); });

  LaunchSettings settings;
  settings.base_dir = root.string();
  settings.archive = archive;
  settings.runtime_dir = (root / "pgruntime").string();
  settings.manifest = std::string(carried.manifest);
  settings.pgdata = (root / "pgdata").string();
  settings.port = port;
  settings.password = password;
  settings.start_timeout = start_timeout;
  std::unique_ptr<Server> ep =
      base::WrapErrors("start embedded postgres: ", [&] { return Launch(settings); });
  return std::make_unique<ServerManager>(std::move(lock), std::move(ep), port, password);
}

}  // namespace mirevo::embeddedpg
