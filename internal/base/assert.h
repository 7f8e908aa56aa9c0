// A state that cannot happen (a broken invariant) ends the process: no answer is made up for it.
#pragma once

#include <string_view>

namespace mirevo::base {

// Writes "panic: assertion failed: <condition>: <what> (<file>:<line> in <function>)" and a stack to
// standard error, then aborts.
[[noreturn]] void AssertionFailed(std::string_view condition, std::string_view what, const char* file,
                                  int line, const char* function);

}  // namespace mirevo::base

// MRV_ASSERT(condition, what): in every build; `what` (text) is made only when the condition fails.
#define MRV_ASSERT(condition, what)   \
  ((condition) ? static_cast<void>(0) \
               : ::mirevo::base::AssertionFailed(#condition, (what), __FILE__, __LINE__, __func__))
