// AI insights and text generation behind a provider interface, with the built-in rule-based provider.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/actor.h"
#include "internal/base/record.h"
#include "internal/db/fwd.h"

namespace mirevo::ai {

using base::F;

struct InsightRequest {
  std::string feature, from, to;
  int64_t limit = 0;

  static constexpr auto Fields() {
    return std::tuple{F("feature", &InsightRequest::feature), F("from", &InsightRequest::from),
                      F("to", &InsightRequest::to), F("limit", &InsightRequest::limit)};
  }
};

struct Insight {
  std::string title, body, tone, action, action_label, source;

  static constexpr auto Fields() {
    return std::tuple{F("title", &Insight::title),
                      F("body", &Insight::body),
                      F("tone", &Insight::tone),
                      F("action", &Insight::action),
                      F("action_label", &Insight::action_label),
                      F("source", &Insight::source)};
  }
};

struct InsightResult {
  std::string summary;
  std::vector<Insight> insights;
  std::string provider, model;

  static constexpr auto Fields() {
    return std::tuple{F("summary", &InsightResult::summary), F("insights", &InsightResult::insights),
                      F("provider", &InsightResult::provider), F("model", &InsightResult::model)};
  }
};

struct TextRequest {
  std::string feature, prompt, input;
  int64_t max_len = 0;

  static constexpr auto Fields() {
    return std::tuple{F("feature", &TextRequest::feature), F("prompt", &TextRequest::prompt),
                      F("input", &TextRequest::input), F("max_len", &TextRequest::max_len)};
  }
};

struct TextResult {
  std::string text, provider, model;

  static constexpr auto Fields() {
    return std::tuple{F("text", &TextResult::text), F("provider", &TextResult::provider),
                      F("model", &TextResult::model)};
  }
};

class Provider {
 public:
  virtual ~Provider() = default;
  virtual TextResult GenerateText(const base::Context& ctx, const TextRequest& req) = 0;
  virtual InsightResult Insights(const base::Context& ctx, const InsightRequest& req) = 0;
  virtual std::string Name() const = 0;
};

// Needs no outside service: insights from the restaurant's own data with fixed thresholds, texts from
// fixed templates. Never fails: a query that fails only removes what it would have contributed.
class MockProvider : public Provider {
 public:
  explicit MockProvider(db::DB& db) : db_(db) {}
  TextResult GenerateText(const base::Context& ctx, const TextRequest& req) override;
  InsightResult Insights(const base::Context& ctx, const InsightRequest& req) override;
  std::string Name() const override { return "mock"; }

 private:
  db::DB& db_;
};

// Lower case beyond ASCII ("ÉCLAIR" gives "éclair"); bytes that are not UTF-8 stay as they are.
std::string Lower(const std::string& text);

class Service {
 public:
  // No provider means AI is disabled.
  Service(db::DB& db, std::unique_ptr<Provider> provider, int64_t timeout_ms);
  // MRV_AI_PROVIDER exactly "disabled" turns AI off; anything else selects the built-in provider.
  static std::unique_ptr<Service> FromSetting(db::DB& db, const std::string& provider_setting);

  bool Enabled() const { return provider_ != nullptr; }
  // Each call runs under the provider deadline and leaves one ai_jobs row; 409 "AI is disabled" first
  // when there is no provider (and no row).
  InsightResult InsightsFor(const base::Context& ctx, const base::Actor& actor, const InsightRequest& req);
  TextResult GenerateFor(const base::Context& ctx, const base::Actor& actor, const TextRequest& req);

 private:
  template <class R, class Step>
  R Run(const base::Context& ctx, const base::Actor& actor, const std::string& feature, Step&& step);

  db::DB& db_;
  std::unique_ptr<Provider> provider_;
  int64_t timeout_ms_;
};

inline constexpr int64_t kTimeoutMs = 4000;

}  // namespace mirevo::ai
