#include "internal/ops/ops.h"

#include <sodium.h>

#include "internal/db/sql.h"
#include "internal/ops/sql.h"

namespace mirevo::ops {

std::string HashOf(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::string hex(sizeof digest * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest, sizeof digest);
  hex.pop_back();
  return hex;
}

namespace detail {

bool ClaimKey(db::Tx& tx, const std::string& key, const std::string& endpoint, const std::string& user_id,
              const std::string& request_hash, Json& response) {
  db::Result found = tx.Exec(sql::kLockKey, key, endpoint, db::NullIfEmpty(user_id));
  if (!found.Empty()) {
    if (found[0].Text("status") == "completed") {
      if (found[0].Text("request_hash") != request_hash) {
        throw apierr::ErrValidation("Idempotency key reused with a different request");
      }
      auto stored = found[0].Opt("response");
      if (stored && !stored->empty()) {
        // The database wrote this text from valid JSON; an unreadable one answers from the state alone.
        response = Json::parse(*stored, nullptr, false);
        if (response.is_discarded()) response = Json();
      }
      return true;
    }
    return false;  // processing or failed, written by other means: run again
  }
  tx.Exec(sql::kInsertKey, key, db::NullIfEmpty(user_id), endpoint, request_hash);
  return false;
}

void CompleteKey(db::Tx& tx, const std::string& key, const Json& result) {
  tx.Exec(sql::kCompleteKey, key, base::Marshal(result));
}

}  // namespace detail

db::Statement PublishStatement(const std::string& branch_id, const std::string& topic,
                               const std::string& aggregate_id, const std::string& payload_json) {
  return db::Stmt(sql::kPublish, db::NullIfEmpty(branch_id), topic, db::NullIfEmpty(aggregate_id),
                  payload_json);
}

void Publish(db::Tx& tx, const std::string& branch_id, const std::string& topic,
             const std::string& aggregate_id, const std::string& payload_json) {
  db::Statement st = PublishStatement(branch_id, topic, aggregate_id, payload_json);
  tx.ExecParams(st.sql, st.params);
}

void Publish(db::Tx& tx, const std::string& branch_id, const std::string& topic,
             const std::string& aggregate_id, const Json& payload) {
  Publish(tx, branch_id, topic, aggregate_id, base::Marshal(payload));
}

std::vector<Event> UnpublishedEvents(const base::Context& ctx, db::DB& db, int64_t limit) {
  std::vector<Event> events;
  for (db::Row r : db.Exec(ctx, sql::kUnpublished, limit)) {
    events.push_back(Event{r.Int("id"), r.Text("topic"), r.Opt("aggregate_id"), r.Text("payload")});
  }
  return events;
}

void MarkPublished(const base::Context& ctx, db::DB& db, const std::vector<int64_t>& ids) {
  if (ids.empty()) return;
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (int64_t id : ids) texts.push_back(std::to_string(id));
  db.Exec(ctx, sql::kMarkPublished, db::ArrayLiteral(texts));
}

}  // namespace mirevo::ops
