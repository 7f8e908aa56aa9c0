// The display settings every client needs before and without a grant: language, currency and date
// format, read from the stored documents and nothing else of them.
#pragma once

#include <optional>

#include "internal/base/json.h"
#include "internal/db/db.h"
#include "internal/httpserver/http.h"

namespace mirevo::settings {

// {"language", "currency_code", "currency_symbol", "date_format"} from the `general_settings`, `value`
// and `currency` documents, read as tolerantly as the client reads GET /settings: a missing document,
// a member of another type or an empty text counts as absent and the default applies.
Json DisplayFrom(const std::optional<Json>& general_settings, const std::optional<Json>& value,
                 const std::optional<Json>& currency);

// GET /api/v1/settings/display: public, so that the sign-in page and users without settings.view
// show the restaurant's language.
httpserver::Response HandleDisplay(db::DB& db, httpserver::Request& r);

}  // namespace mirevo::settings
