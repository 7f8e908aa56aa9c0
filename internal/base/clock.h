// Where time-driven state reads the time: the steady clock, unless a test drives it by hand.
#pragma once

#include <functional>

#include "internal/base/context.h"

namespace mirevo::base {

using NowFn = std::function<Clock::time_point()>;

inline Clock::time_point SteadyNow() {
  return Clock::now();
}

}  // namespace mirevo::base
