#include "internal/ai/handlers.h"

#include <limits>
#include <optional>

#include "internal/apierr/reply.h"
#include "internal/base/json.h"

namespace mirevo::ai {

using apierr::Request;
using apierr::Response;

namespace {

struct StatusAnswer {
  bool enabled = false;
  std::string provider;
  static constexpr auto Fields() {
    return std::tuple{F("enabled", &StatusAnswer::enabled), F("provider", &StatusAnswer::provider)};
  }
};

template <class R>
struct Answer {
  bool available = false;
  std::optional<R> result;
  std::optional<std::string> message;
  static constexpr auto Fields() {
    return std::tuple{F("available", &Answer::available), F("result", &Answer::result, base::kOmitEmpty),
                      F("message", &Answer::message, base::kOmitEmpty)};
  }
};

template <class R>
Response Unavailable() {
  return apierr::OK(Answer<R>{false, std::nullopt, "AI unavailable"});
}

// Lenient: every one of the four members that holds a value of its type is taken; anything else in the
// body (the web client sends `query`), a member of another type, or a body that is not JSON leaves it.
InsightRequest LenientInsightBody(const Request& r) {
  InsightRequest in;
  std::optional<Json> read = apierr::LenientJSONBody(r);
  if (!read || !read->is_object()) return in;
  const Json& body = *read;
  auto text = [&body](const char* key, std::string& out) {
    auto it = body.find(key);
    if (it != body.end() && it->is_string()) out = it->get<std::string>();
  };
  text("feature", in.feature);
  text("from", in.from);
  text("to", in.to);
  auto limit = body.find("limit");
  if (limit != body.end() && (limit->is_number_integer() || limit->is_number_unsigned())) {
    if (limit->is_number_integer()) in.limit = limit->get<int64_t>();
    if (limit->is_number_unsigned() && limit->get<uint64_t>() <= std::numeric_limits<int64_t>::max()) {
      in.limit = static_cast<int64_t>(limit->get<uint64_t>());
    }
  }
  return in;
}

}  // namespace

Response Handlers::Status(Request&) {
  return apierr::OK(StatusAnswer{svc_.Enabled(), "mock"});
}

Response Handlers::Insights(Request& r) {
  base::Actor actor = apierr::ActorOf(r);
  InsightRequest in = LenientInsightBody(r);
  if (in.feature.empty()) in.feature = r.query.Get("feature");
  apierr::Range range = apierr::DateRange(r);
  if (range.given) {
    if (in.from.empty()) in.from = range.from;
    if (in.to.empty()) in.to = range.to;
  }
  if (!svc_.Enabled()) return Unavailable<InsightResult>();
  return apierr::OK(Answer<InsightResult>{true, svc_.InsightsFor(r.ctx, actor, in), std::nullopt});
}

Response Handlers::Generate(Request& r) {
  base::Actor actor = apierr::ActorOf(r);
  TextRequest in = apierr::Body<TextRequest>(r);
  if (!svc_.Enabled()) return Unavailable<TextResult>();
  // The built-in provider never fails; another one's failure reads as unavailable, as disabled AI does.
  std::optional<TextResult> text;
  try {
    text = svc_.GenerateFor(r.ctx, actor, in);
  } catch (const apierr::APIError&) {
    return Unavailable<TextResult>();
  } catch (const base::Error&) {
    return Unavailable<TextResult>();
  }
  return apierr::OK(Answer<TextResult>{true, std::move(text), std::nullopt});
}

}  // namespace mirevo::ai
