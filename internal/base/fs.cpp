/*
 * Creates directory trees by recursing to the nearest existing parent, and builds failure text
 * from errno values.
 */
#include "internal/base/fs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "internal/base/errors.h"

namespace mirevo::base {

std::string PathError(std::string_view op, std::string_view path, int err) {
  return std::string(op) + " " + std::string(path) + ": " + std::strerror(err);
}

void MkdirAll(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    throw Error(PathError("mkdir", path, ENOTDIR));
  }
  // Parent first, skipping trailing separators.
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  // For "/a/b//" end is 4, so the search from index 3 finds the slash at 2 and the parent is "/a".
  size_t slash = path.rfind('/', end - 1);
  if (slash != std::string::npos && slash > 0) {
    std::string parent = path.substr(0, slash);
    MkdirAll(parent, mode);
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    // Saved first, because the stat below can overwrite errno.
    int err = errno;
    // Another process may have made it meanwhile.
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    throw Error(PathError("mkdir", path, err));
  }
}

}  // namespace mirevo::base
