// Parts of an answer that may be missing: a view still answers when an extra (sales figures, tiles,
// a list beside the main one) cannot be read.
#pragma once

#include <exception>
#include <optional>
#include <string_view>
#include <type_traits>

#include "internal/base/context.h"
#include "internal/base/decimal.h"
#include "internal/db/conn.h"

namespace mirevo::db {

// One WARN line naming the part and the error.
void LogMissingPart(std::string_view what, const std::exception& error);

// fn()'s value, or nullopt when a database failure (a statement error, a lost connection, no row, a
// stored value that does not read) prevents it; the failure is logged. A cancelled or expired request
// and every other error pass through. On a transaction, a failed statement aborts it: use this only
// for reads on the pool.
template <class F>
auto Optional(std::string_view what, F&& fn) -> std::optional<std::invoke_result_t<F>> {
  try {
    return fn();
  } catch (const base::ContextError&) {
    throw;
  } catch (const PgError& e) {
    LogMissingPart(what, e);  // a lost connection among them
  } catch (const NoRowsError& e) {
    LogMissingPart(what, e);
  } catch (const base::NumericError& e) {
    LogMissingPart(what, e);
  }
  return std::nullopt;
}

}  // namespace mirevo::db
