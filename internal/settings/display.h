// The display settings every client needs before and without a grant: language, currency and date
// format, read from the stored documents and nothing else of them.
#pragma once

#include <optional>

#include "internal/base/json.h"
#include "internal/settings/settings.h"

namespace mirevo::settings {

// From the `general_settings`, `value` and `currency` documents, read as tolerantly as the client reads
// GET /settings: a missing document, a member of another type or an empty text counts as absent and
// the default applies.
Display DisplayFrom(const std::optional<Json>& general_settings, const std::optional<Json>& value,
                    const std::optional<Json>& currency);

}  // namespace mirevo::settings
