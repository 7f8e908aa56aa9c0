// The launcher behind Start: unpacks the cached server archive, initialises or reuses the cluster,
// drives initdb and pg_ctl and waits for the server. Internal to this area and its tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/embeddedpg/embeddedpg.h"

namespace mirevo::embeddedpg {

inline constexpr std::chrono::seconds kStartTimeout{90};
inline constexpr const char* kUser = "mrv";
inline constexpr const char* kDatabase = "mirevo";

// What Start unpacks: the server archive and what it unpacks to (PgManifest). Empty when there is none.
struct Carried {
  std::string_view archive;
  std::string_view manifest;
};
// The ones the program carries (PgArchive, PgManifest), in a library of their own, so that what needs
// no server builds without them.
Carried CarriedFiles();

// Start with the files to unpack and a limit for the readiness wait (tests shorten it).
std::unique_ptr<Manager> Start(const Carried& carried, const std::string& data_dir, int64_t preferred_port,
                               const std::string& password,
                               std::chrono::steady_clock::duration start_timeout = kStartTimeout);

// postgres://mrv:<password>@127.0.0.1:<port>/<database>?sslmode=disable, the password percent-encoded
// (every byte but ALPHA / DIGIT / "-" / "." / "_" / "~").
std::string ConnectionURL(const std::string& password, uint32_t port, const std::string& database);

// Unpacks the xz-compressed tar at archive_path into dest_dir, an existing directory, keeping file
// modes (without set-id bits or group/other write). Refuses, by throwing base::Error, absolute paths,
// ".." components, hard links, device nodes, FIFOs, writing through a symlink and symlinks whose
// target is absolute or could resolve outside dest_dir. Entries before a refused one stay on disk.
// The working directory is dest_dir while it runs: call it before other threads rely on it.
void Unpack(const std::string& archive_path, const std::string& dest_dir);

// Whether dir holds exactly what the manifest lists: no entry more or less, every file of the same
// mode, size and digest, every link to the same target. Any doubt (an unreadable entry) is a no.
bool RuntimeMatches(const std::string& dir, std::string_view manifest);

struct LaunchSettings {
  std::string base_dir;     // holds the private place for the initdb password file
  std::string archive;      // the cached archive
  std::string runtime_dir;  // reused when it matches the manifest, else emptied and unpacked again
  std::string manifest;     // what the archive unpacks to (PgManifest)
  std::string pgdata;       // the cluster
  uint32_t port = 0;
  std::string password;
  std::chrono::steady_clock::duration start_timeout = kStartTimeout;
};

// The launcher's handle of a started server.
class Server {
 public:
  Server(std::string pg_ctl, std::string pgdata);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // pg_ctl stop -m fast -w; only the first call does anything, and nothing once the server has ended.
  void Stop();
  // Returns when the context ends; throws base::Error when the server's postmaster ends first.
  void Watch(const base::Context& ctx);

 private:
  std::string pg_ctl_;
  std::string pgdata_;
  int pidfd_ = -1;  // the postmaster, as the pid file named it once started
  int64_t pid_ = 0;
  std::atomic<bool> ended_{false};
  bool stopped_ = false;
};

// The postmaster left running over pgdata by a process of ours that died without stopping it: the pid
// file names pgdata and a live postgres process of our user that started when the file says. It is
// stopped with a fast shutdown and waited for (up to `limit`); returns its pid, or 0 when there was none.
// The file of such a postmaster that has ended without removing it (killed, and not yet reaped) is
// removed. A pid file without such a process (a power loss) is left to PostgreSQL itself.
int64_t StopLeftoverServer(const std::string& pgdata, std::chrono::steady_clock::duration limit);

// Starts the server as described by the settings; throws base::Error when any step fails, with the
// server stopped again when it had started.
std::unique_ptr<Server> Launch(const LaunchSettings& settings);

// Runs a program with an argument vector (no shell), its standard error joined to our standard
// output, and waits for it; a failure to run it or an unsuccessful exit throws, naming `name`.
void RunTool(const std::string& name, const std::string& path, const std::vector<std::string>& args);

}  // namespace mirevo::embeddedpg
