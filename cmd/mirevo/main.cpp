// The server's entry point. The program takes no arguments: everything comes from the environment.
#include <cstdio>
#include <cstdlib>

#include "cmd/mirevo/lifecycle.h"
#include "internal/logging/logging.h"

int main() {
  int status = mirevo::lifecycle::Main();
  // _Exit runs no exit handlers: the log's last lines, which say why the process ends, go out here.
  mirevo::logging::Default().Flush();
  std::fflush(nullptr);
  // Threads of a server that could not be stopped in time may still run: end without unwinding them.
  std::_Exit(status);
}
