// File-system helpers with errors in the "op path: reason" form.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace mirevo::base {

// Creates the directory and every missing parent with `mode` (before the umask). An existing
// directory is fine; an existing non-directory fails with "mkdir <path>: Not a directory".
void MkdirAll(const std::string& path, mode_t mode);

// The OS error text for errno `err`, as "op path: reason".
std::string PathError(std::string_view op, std::string_view path, int err);

}  // namespace mirevo::base
