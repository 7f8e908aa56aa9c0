#pragma once

namespace mirevo::base {

// The cores this process may run on (its affinity), at least 1: fewer than the machine's when it was
// started on some of them alone.
unsigned UsableCores();

}  // namespace mirevo::base
