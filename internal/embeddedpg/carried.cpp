// The server archive the program carries, and the Start that unpacks it.
#include "internal/embeddedpg/embeddedpg.h"
#include "internal/embeddedpg/launcher.h"

namespace mirevo::embeddedpg {

Carried CarriedFiles() {
  Carried carried;
  if (PgArchive().size() == 1) carried.archive = PgArchive()[0].data;
  if (PgManifest().size() == 1) carried.manifest = PgManifest()[0].data;
  return carried;
}

std::unique_ptr<Manager> Start(const std::string& data_dir, int64_t preferred_port,
                               const std::string& password) {
  return Start(CarriedFiles(), data_dir, preferred_port, password);
}

}  // namespace mirevo::embeddedpg
