// Whether a session of this database waits for a lock: the sign that a statement under test has
// reached a row or table that another transaction holds, which a test waits for instead of sleeping.
#pragma once

#include <memory>
#include <string>

#include "internal/base/context.h"
#include "internal/db/conn.h"
#include "internal/testutil/clock.h"

namespace mirevo::testutil {

inline int64_t LockWaiters(db::Conn& c) {
  // Only this database's sessions: other suites share the server. A wait for a row shows here too,
  // where pg_locks would name a transaction and no database.
  return c
      .QueryRow(base::Context(),
                "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                "AND wait_event_type = 'Lock'")
      .Int(0);
}

// Polls on a connection of its own (one inside a transaction may hold what is waited for) until some
// session waits for a lock; false when none did within the limit.
inline bool WaitForALockWaiter(const std::string& url,
                               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  std::unique_ptr<db::Conn> c = db::Conn::Open(base::Context(), url);
  return Eventually([&] { return LockWaiters(*c) > 0; }, limit);
}

}  // namespace mirevo::testutil
