// Approval requests: single-use permissions for one action on one record, asked for by one user and
// decided by another. Rows come from outside; this area lists the pending ones and decides them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/actor.h"
#include "internal/base/record.h"
#include "internal/db/fwd.h"

namespace mirevo::approvals {

using base::F;

struct Request {
  std::string id, action, entity_type, entity_id;
  base::RawJson payload;
  std::optional<std::string> reason;
  std::string requested_by, status;
  std::optional<std::string> decided_by;
  std::optional<std::string> expires_at;  // RFC 3339
  std::string created_at;                 // RFC 3339

  static constexpr auto Fields() {
    return std::tuple{F("id", &Request::id),
                      F("action", &Request::action),
                      F("entity_type", &Request::entity_type),
                      F("entity_id", &Request::entity_id),
                      F("payload", &Request::payload),
                      F("reason", &Request::reason),
                      F("requested_by", &Request::requested_by),
                      F("status", &Request::status),
                      F("decided_by", &Request::decided_by),
                      F("expires_at", &Request::expires_at),
                      F("created_at", &Request::created_at)};
  }
};

// The body of a decision; the note is accepted and kept nowhere.
struct DecideInput {
  std::optional<bool> approve;
  std::string decision;
  std::string note;

  static constexpr auto Fields() {
    return std::tuple{F("approve", &DecideInput::approve), F("decision", &DecideInput::decision),
                      F("note", &DecideInput::note)};
  }
};

// True to approve, false to reject: `approve` wins when present, else `decision` must be exactly
// "approved" or "rejected" (422 otherwise).
bool Approves(const DecideInput& in);

struct PendingPage {
  std::vector<Request> rows;
  int64_t total = 0;
};

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  // Pending requests of every branch, newest first; expiry is not looked at.
  PendingPage Pending(const base::Context& ctx, int64_t offset, int64_t limit);
  // Decides a pending request under its row lock. A request past its expiry (by this process's clock) is
  // marked expired, and that mark is committed before the 409 is thrown.
  void Decide(const base::Context& ctx, const base::Actor& actor, const std::string& request_id,
              bool approve);

 private:
  db::DB& db_;
};

}  // namespace mirevo::approvals
