// Calling PostgreSQL's own dump and restore tools: the connection without its password, and the tool
// as a child process in a process group of its own.
#pragma once

#include <string>
#include <vector>

#include "internal/base/context.h"

namespace mirevo::backup {

// A connection for the tools: the URL (or key/value text) with the password taken out, and the password
// (percent-decoded), which travels only in the child's environment as PGPASSWORD.
struct Connection {
  std::string url;
  std::string password;
};

// Takes the password out of the user information of a postgres:// URL, or out of a `password`
// parameter (which wins, as it does for libpq), and drops the pool's own pool_* parameters. A key/value
// connection string loses its password key.
Connection SplitPassword(const std::string& url);

struct ToolResult {
  bool started = false;  // false when the program was not found or could not be run
  int exit_code = -1;    // -1 when it ended by a signal
  std::string output;    // standard output and standard error together, as they came
  bool Succeeded() const { return started && exit_code == 0; }
};

// Runs the program found on the search path with the arguments, umask 077 and its own process group.
// Of the server's environment it gets only the search path, HOME, the locale and libpq's connection
// variables; PGPASSWORD is the password (unset when it is empty). When the context ends first, the whole
// group is killed and base::ContextError is thrown.
ToolResult RunTool(const base::Context& ctx, const std::string& program, const std::vector<std::string>& args,
                   const std::string& password);

}  // namespace mirevo::backup
