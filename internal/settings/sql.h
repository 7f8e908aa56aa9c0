// The settings' statements.
#pragma once

#include <string>

#include "internal/db/sql.h"

namespace mirevo::settings::sql {

inline const std::string kSelectAll =
    db::Sql("SELECT key, value::text FROM settings WHERE branch_id = {branch} ORDER BY key COLLATE \"C\"");

inline constexpr const char* kProfile = R"sql(
SELECT c.name, b.name, COALESCE(b.address, ''), COALESCE(b.phone, '')
  FROM branches b JOIN companies c ON c.id = b.company_id
 WHERE b.is_active
 LIMIT 1
)sql";

inline constexpr const char* kSplitObject = "SELECT key, value::text FROM jsonb_each($1::jsonb)";

// Every document in one statement, however many there are; the upsert locks an existing row before
// replacing it, so concurrent writes of a key serialise.
inline const std::string kUpsert = db::Sql(R"sql(
INSERT INTO settings (branch_id, key, value, updated_by)
SELECT {branch}, t.key, t.value::jsonb, $3 FROM unnest($1::text[], $2::text[]) AS t(key, value)
ON CONFLICT (branch_id, key) DO UPDATE
   SET value = EXCLUDED.value, updated_by = EXCLUDED.updated_by, updated_at = now()
)sql");

inline constexpr const char* kRenameBranch =
    "UPDATE branches SET name = $1, address = $2, phone = $3, updated_at = now() WHERE is_active";
inline constexpr const char* kRenameCompany =
    "UPDATE companies SET name = $1 WHERE id = (SELECT company_id FROM branches WHERE is_active LIMIT 1)";
// A profile document that is not an object has no members to keep.
inline constexpr const char* kProfileDocument = R"sql(
UPDATE settings
   SET value = (CASE WHEN jsonb_typeof(value) = 'object' THEN value ELSE '{}'::jsonb END)
               || jsonb_build_object('name', $1::text, 'address', $2::text, 'phone', $3::text),
       updated_by = $4, updated_at = now()
 WHERE key = 'company_profile' AND branch_id = (SELECT id FROM branches WHERE is_active LIMIT 1)
)sql";

// A stored document by its key (the first row of any branch), as text; reading text never fails on a
// document's content.
inline constexpr const char* kDocument = "SELECT value::text FROM settings WHERE key = $1 LIMIT 1";
inline constexpr const char* kDocuments = R"sql(
SELECT (SELECT s.value::text FROM settings s WHERE s.key = k.key LIMIT 1)
  FROM unnest($1::text[]) WITH ORDINALITY AS k(key, n)
 ORDER BY k.n
)sql";

}  // namespace mirevo::settings::sql
