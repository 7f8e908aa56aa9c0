// The private PostgreSQL 16.9 server that the program carries and starts when no database URL is
// configured: unpacked under the data directory, listening on the loopback interface only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/embed.h"

namespace mirevo::embeddedpg {

// The handle of the running server.
class Manager {
 public:
  virtual ~Manager() = default;
  // postgres://mrv:<password, percent-encoded>@127.0.0.1:<port>/mirevo?sslmode=disable
  virtual std::string DatabaseURL() const = 0;
  virtual uint32_t Port() const = 0;
  // Asks the server to shut down and waits for it; throws base::Error when that fails. Only the
  // first call does anything; the destructor calls it and logs its error.
  virtual void Stop() = 0;
  // Returns when the context ends; throws base::Error when the server ends first (killed, crashed).
  virtual void Watch(const base::Context& ctx) = 0;
};

// Starts the server with its files under data_dir (pgcache, pgruntime, pgdata); a server of ours left
// running over pgdata by a process that died is stopped first; data_dir is held until Stop, and a
// start over a data_dir held by another is refused. Throws base::Error
// with the texts "embedded PostgreSQL cannot run as root ...", "create postgres cache dir: ...",
// "write embedded postgres archive: ...", "find free port for embedded postgres: ...",
// "start embedded postgres: ...".
std::unique_ptr<Manager> Start(const std::string& data_dir, int64_t preferred_port,
                               const std::string& password);

// The preferred port when it lies in 1..65534 and is free, else the first free of 5432..5455, else a
// port the operating system assigns.
uint32_t PickPort(int64_t preferred_port);
// Whether a TCP listener can be opened on 127.0.0.1 at the port.
bool PortFree(uint32_t port);
// The archive's file name in the cache directory.
std::string ArchiveName();
// The carried archive (one entry).
const std::vector<base::EmbeddedFile>& PgArchive();
// What the carried archive unpacks to (one entry): per path its type, mode, size and BLAKE2b-256 digest.
const std::vector<base::EmbeddedFile>& PgManifest();

}  // namespace mirevo::embeddedpg
