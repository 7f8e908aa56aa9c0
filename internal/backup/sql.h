// The backup area's statements.
#pragma once

#include "internal/db/sql.h"

namespace mirevo::backup::sql {

inline constexpr const char* kSchemaVersion = "SELECT COALESCE(max(version), 0) FROM schema_migrations";

inline constexpr const char* kInsert = R"sql(
INSERT INTO backups (file_path, status, version, schema_version, checksum, size_bytes, kind, completed_at)
VALUES ($1, 'completed', $2, $3, $4, $5, $6, now())
RETURNING id::text
)sql";

inline constexpr const char* kList = R"sql(
SELECT id::text AS id, file_path, status, COALESCE(version, '') AS version,
       COALESCE(schema_version, 0) AS schema_version, COALESCE(checksum, '') AS checksum,
       COALESCE(size_bytes, 0) AS size_bytes, kind,
       to_char(created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"') AS created_at
  FROM backups
 ORDER BY created_at DESC
 LIMIT 100
)sql";

// A restored backup keeps its file and counts among those kept: otherwise every restore would leave one
// more file that nothing prunes.
inline constexpr const char* kBeyondNewest = R"sql(
SELECT id::text, file_path FROM backups WHERE status IN ('completed', 'restored')
 ORDER BY created_at DESC, id OFFSET $1
)sql";

inline constexpr const char* kMarkPruned = R"sql(
UPDATE backups SET status = 'failed', error = 'retention pruned'
 WHERE id = $1 AND status IN ('completed', 'restored')
)sql";

inline constexpr const char* kRestorable =
    "SELECT file_path, COALESCE(checksum, '') FROM backups WHERE id = $1::uuid AND status = 'completed'";

inline constexpr const char* kMarkRestoring = "UPDATE backups SET status = 'restoring' WHERE id = $1";
// An earlier attempt's failure no longer holds.
inline constexpr const char* kMarkRestored =
    "UPDATE backups SET status = 'restored', error = NULL WHERE id = $1";
// Back to completed, with why the restore failed ($2).
inline constexpr const char* kRestoreFailed =
    "UPDATE backups SET status = 'completed', error = $2 WHERE id = $1 AND status = 'restoring'";

// Every backup row as it stands, to put back after a restore: the dump holds the table as it was then,
// without the rows of later backups, whose files stay on disk.
inline constexpr const char* kSnapshot = "SELECT COALESCE(json_agg(b), '[]')::text FROM backups b";
inline constexpr const char* kPutBack = R"sql(
INSERT INTO backups (id, file_path, status, version, schema_version, checksum, size_bytes, kind, error,
                     created_by, created_at, completed_at)
SELECT r.id, r.file_path, r.status, r.version, r.schema_version, r.checksum, r.size_bytes, r.kind, r.error,
       u.id, r.created_at, r.completed_at
  FROM json_populate_recordset(NULL::backups, $1::json) r
  LEFT JOIN users u ON u.id = r.created_by
    ON CONFLICT (id) DO UPDATE
   SET file_path = EXCLUDED.file_path, status = EXCLUDED.status, version = EXCLUDED.version,
       schema_version = EXCLUDED.schema_version, checksum = EXCLUDED.checksum,
       size_bytes = EXCLUDED.size_bytes, kind = EXCLUDED.kind, error = EXCLUDED.error,
       created_by = EXCLUDED.created_by, created_at = EXCLUDED.created_at,
       completed_at = EXCLUDED.completed_at
)sql";

}  // namespace mirevo::backup::sql
