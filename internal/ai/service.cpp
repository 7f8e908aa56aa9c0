/*
 * Runs AI requests through an optional provider and records how each one ended. InsightsFor and
 * GenerateFor only choose the provider call; Run gives it a deadline, times it, stores a job row
 * and then returns the result or rethrows the provider's error. Without a provider Run refuses at
 * once, before the clock starts, and no row is written.
 */
#include <chrono>

#include "internal/ai/ai.h"
#include "internal/ai/sql.h"
#include "internal/apierr/error.h"
#include "internal/base/errors.h"
#include "internal/db/db.h"
#include "internal/db/optional.h"

namespace mirevo::ai {

namespace {

// The job row outlives the request and the provider's deadline, within a bound of its own.
constexpr auto kJobWriteLimit = std::chrono::seconds(10);
const std::string kInsertJob = db::Sql(sql::kInsertJob);

}  // namespace

Service::Service(db::DB& db, std::unique_ptr<Provider> provider, int64_t timeout_ms)
    : db_(db), provider_(std::move(provider)), timeout_ms_(timeout_ms) {}

std::unique_ptr<Service> Service::FromSetting(db::DB& db, const std::string& provider_setting) {
  std::unique_ptr<Provider> provider;
  // Only the exact text "disabled" leaves the provider null; an empty or unknown setting still
  // gets the mock one.
  if (provider_setting != "disabled") provider = std::make_unique<MockProvider>(db);
  return std::make_unique<Service>(db, std::move(provider), kTimeoutMs);
}

template <class R, class Step>
R Service::Run(const base::Context& ctx, const base::Actor& actor, const std::string& feature, Step&& step) {
  if (!provider_) throw apierr::ErrState("AI is disabled");
  auto started = std::chrono::steady_clock::now();
  base::Context limited = base::WithTimeout(ctx, std::chrono::milliseconds(timeout_ms_));
  std::exception_ptr error;
  R result{};
  try {
    result = step(limited);
  } catch (...) {
    // Held back so that a failed call still gets its row; it is rethrown once the write has been
    // tried.
    error = std::current_exception();
  }
  int64_t latency =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
          .count();
  // Starts from an empty context: ctx may already be cancelled or past its deadline, and the
  // insert must still be able to run.
  base::Context after = base::WithTimeout(base::Context(), kJobWriteLimit);
  db::Optional("ai job row", [&] {
    return db_
        .Exec(after, kInsertJob, feature, provider_->Name(), error ? "failed" : "succeeded",
              error ? base::Message(error) : std::string(), latency, db::NullIfEmpty(actor.user_id))
        .Affected();
  });
  if (error) std::rethrow_exception(error);
  return result;
}

InsightResult Service::InsightsFor(const base::Context& ctx, const base::Actor& actor,
                                   const InsightRequest& req) {
  return Run<InsightResult>(ctx, actor, req.feature,
                            [&](const base::Context& c) { return provider_->Insights(c, req); });
}

TextResult Service::GenerateFor(const base::Context& ctx, const base::Actor& actor, const TextRequest& req) {
  return Run<TextResult>(ctx, actor, req.feature,
                         [&](const base::Context& c) { return provider_->GenerateText(c, req); });
}

}  // namespace mirevo::ai
