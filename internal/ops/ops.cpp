/*
 * Claims idempotency keys and stores their responses, joins several writes into one SQL statement,
 * and fills and reads the outbox. A keyed operation passes through ClaimKey, then its own writes,
 * then either CompleteKey or a step made by KeyCompletion, all in one transaction. Statements
 * written apart can share one parameter list because EachParameter rewrites their numbers, both
 * for the claim and in Combined.
 */
#include "internal/ops/ops.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "internal/base/assert.h"
#include "internal/db/sql.h"
#include "internal/ops/sql.h"

namespace mirevo::ops {

std::string HashOf(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // sodium_bin2hex also writes a closing NUL, so the buffer holds 2 * 32 + 1 = 65 characters and
  // pop_back leaves the 64 digits.
  std::string hex(sizeof digest * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest, sizeof digest);
  hex.pop_back();
  return hex;
}

namespace {

// The text with each parameter `$n` replaced by place(n); quoted literals and names are copied as they are.
template <class F>
std::string EachParameter(std::string_view text, F&& place) {
  std::string out;
  out.reserve(text.size() + 32);
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\'' || c == '"') {
      size_t end = i + 1;
      while (end < text.size() && !(text[end] == c && (end + 1 >= text.size() || text[end + 1] != c))) {
        end += text[end] == c ? 2 : 1;  // a doubled quote stays inside
      }
      // Here end is on the closing quote, or past the text when the literal is never closed; min
      // keeps the copy within the text.
      end = std::min(end + 1, text.size());
      out.append(text.substr(i, end - i));
      i = end;
    } else if (c == '$' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      // The digits are read to their end, so $12 is parameter 12 and not parameter 1 followed by a
      // 2.
      size_t end = i + 1;
      int n = 0;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
        n = n * 10 + (text[end++] - '0');
      out += place(n);
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// The text with its parameters numbered `by` higher.
std::string Renumbered(std::string_view text, int by) {
  return EachParameter(text, [&](int n) { return "$" + std::to_string(n + by); });
}

}  // namespace

namespace detail {

// False tells the caller to run the operation: the key is newly claimed, or its earlier record
// never reached completed. A throw ends in the rollback of RunIdempotent.
bool ClaimKey(db::Tx& tx, const Idempotency& op, std::string& key, Json& response) {
  // A plain key is wrapped in a statement as well, so both kinds of key take the same path below.
  db::Statement key_of = op.key_of.value_or(db::Stmt(sql::kGivenKey, op.key));
  // The claim's own parameters come first; the key's statement takes the ones after them.
  db::Statement claim{sql::kClaimKeyHead + Renumbered(key_of.sql, 3) + sql::kClaimKeyTail,
                      {op.endpoint, db::NullIfEmpty(op.user_id), op.request_hash}};
  claim.params.insert(claim.params.end(), key_of.params.begin(), key_of.params.end());
  db::Result found = tx.ExecParams(claim.sql, claim.params);
  MRV_ASSERT(!found.Empty(), "the key's statement for " + op.endpoint + " gave no key");
  key = found[0].Text("key");
  if (op.claimed) *op.claimed = key;
  if (found[0].IsNull("status") && !found[0].Bool("claimed")) {
    // The same key claimed at once by another transaction, which has committed (or held by another
    // user): the collision PostgreSQL would have raised, with the key known here whatever the
    // language of its messages.
    throw db::UniqueViolation(
        db::PgFields{.severity = "ERROR",
                     .sqlstate = "23505",
                     .message = "duplicate key value violates unique constraint \"idempotency_keys_pkey\"",
                     .constraint = "idempotency_keys_pkey",
                     .detail = "Key (key)=(" + key + ") already exists."});
  }
  if (!found[0].IsNull("status")) {
    if (found[0].Text("status") == "completed") {
      // Checked before the stored response is read, so a key sent with a different request is
      // never answered with the first request's response.
      if (found[0].Text("request_hash") != op.request_hash) {
        throw apierr::ErrValidation("Idempotency key reused with a different request");
      }
      auto stored = found[0].Opt("response");
      if (stored && !stored->empty()) {
        // The database wrote this text from valid JSON; an unreadable one answers from the state alone.
        response = Json::parse(*stored, nullptr, false);
        // With exceptions switched off, a failed parse gives a discarded value; it is replaced by
        // an ordinary null.
        if (response.is_discarded()) response = Json();
      }
      return true;
    }
    return false;  // processing or failed, written by other means: run again
  }
  return false;
}

void CompleteKey(db::Tx& tx, const std::string& key, const Json& result) {
  tx.Exec(sql::kCompleteKey, key, base::Marshal(result));
}

}  // namespace detail

Step KeyCompletion::Completes(const std::string& response_json, const std::vector<std::string>& from_head) {
  // Set when the step is built, not when it runs: RunIdempotent then skips CompleteKey, so the
  // operation must execute the step it is given.
  written_ = true;
  Step step{db::Stmt(sql::kCompleteKey, key_, response_json), {}};
  if (!from_head.empty()) step.from_head.emplace_back(2, MergedWithHead(2, from_head));
  return step;
}

// For n = 2 and the columns "id" and "order=order_id" this gives $2::jsonb ||
// jsonb_build_object('id', id, 'order', order_id). On a member present in both, the column's value
// wins.
std::string MergedWithHead(int n, const std::vector<std::string>& columns) {
  std::string merged = "$" + std::to_string(n) + "::jsonb || jsonb_build_object(";
  for (size_t i = 0; i < columns.size(); ++i) {
    // "member=column", or a column under its own name
    const size_t eq = columns[i].find('=');
    const std::string member = columns[i].substr(0, eq);
    const std::string column = eq == std::string::npos ? columns[i] : columns[i].substr(eq + 1);
    merged += (i ? ", '" : "'") + member + "', " + column;
  }
  return merged + ")";
}

// The result rows are the head's. Being one statement, the head and its steps are stored together
// or not at all. The steps cannot see the head's new rows in the tables, as PostgreSQL gives them
// all one snapshot; they read its values through from_head.
db::Statement Combined(const db::Statement& head, const std::vector<Step>& steps) {
  db::Statement out{"WITH head AS (" + head.sql + ")", head.params};
  std::vector<std::string> declared;
  for (size_t s = 0; s < steps.size(); ++s) {
    const Step& step = steps[s];
    std::string text = EachParameter(step.statement.sql, [&](int n) {
      for (const auto& [k, expression] : step.from_head) {
        // The expression may name $n itself, as MergedWithHead does. Replaced text is not scanned
        // again in this pass, so that $n stays and is numbered with the others below.
        if (k == n) return "(SELECT " + expression + " FROM head)";
      }
      return "$" + std::to_string(n);
    });
    // A parameter that only an expression replaced is not sent: PostgreSQL could not type it.
    std::map<int, size_t> number;
    // This pass only collects the numbers still in use, each once; the text it returns is dropped.
    EachParameter(text, [&](int n) {
      number.emplace(n, 0);
      return std::string();
    });
    // The map goes through the numbers in rising order. After a head with two parameters, a step
    // that still uses $1 and $3 gets $3 and $4.
    for (auto& [n, at] : number) {
      MRV_ASSERT(n >= 1 && static_cast<size_t>(n) <= step.statement.params.size(),
                 "step parameter $" + std::to_string(n) + " has no value");
      out.params.push_back(step.statement.params[static_cast<size_t>(n - 1)]);
      at = out.params.size();
    }
    text = EachParameter(text, [&](int n) { return "$" + std::to_string(number[n]); });
    declared.insert(declared.begin(), ", step" + std::to_string(s + 1) + " AS (" + text + ")");
  }
  // PostgreSQL runs the steps nobody reads last-declared first: declared in reverse, they run as given.
  for (const std::string& d : declared) out.sql += d;
  out.sql += " SELECT * FROM head";
  return out;
}

db::Statement PublishStatement(const std::string& branch_id, const std::string& topic,
                               const std::string& aggregate_id, const std::string& payload_json) {
  return db::Stmt(sql::kPublish, db::NullIfEmpty(branch_id), topic, db::NullIfEmpty(aggregate_id),
                  payload_json);
}

db::Statement PublishStatement(const std::string& branch_id, const std::vector<Outgoing>& events) {
  db::Statement st{sql::kPublishRows, {db::NullIfEmpty(branch_id)}};
  for (const Outgoing& e : events) {
    const size_t at = st.params.size();
    // The branch is $1 in every row. The first event takes $2 to $4 (at is 1), the second $5 to $7
    // (at is 4).
    st.sql += (at > 1 ? ", ($1, $" : "($1, $") + std::to_string(at + 1) + ", $" + std::to_string(at + 2) +
              ", $" + std::to_string(at + 3) + "::jsonb)";
    st.params.push_back(e.topic);
    st.params.push_back(db::NullIfEmpty(e.aggregate_id));
    st.params.push_back(e.payload_json);
  }
  return st;
}

// The event is written in the caller's transaction, so it exists only if the caller's other writes
// are committed.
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
  // The ids travel as one array parameter, so the statement is the same however many there are.
  db.Exec(ctx, sql::kMarkPublished, db::ArrayLiteral(texts));
}

}  // namespace mirevo::ops
