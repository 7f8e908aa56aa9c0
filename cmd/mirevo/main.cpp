// The server's entry point.
#include <cstdio>
#include <exception>

#include "internal/base/errors.h"
#include "internal/config/config.h"
#include "internal/logging/logging.h"

int main() {
  using namespace mirevo;
  try {
    config::Config cfg = config::Load();
    (void)cfg;
  } catch (...) {
    logging::Error("fatal", {{"err", base::Message(std::current_exception())}});
    return 1;
  }
  return 0;
}
