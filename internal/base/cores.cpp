/*
 * Counts the cores in the calling thread's affinity mask, falling back to the hardware count but
 * never below 1.
 */
#include "internal/base/cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace mirevo::base {

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace mirevo::base
