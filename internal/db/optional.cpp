/*
 * Writes the log line for a part that Optional gives up on.
 */
#include "internal/db/optional.h"

#include "internal/logging/logging.h"

namespace mirevo::db {

void LogMissingPart(std::string_view what, const std::exception& error) {
  logging::Warn("part of an answer left out", {{"part", what}, {"err", error.what()}});
}

}  // namespace mirevo::db
