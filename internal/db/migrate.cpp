#include <algorithm>
#include <cstdint>
#include <string>

#include "internal/base/strings.h"
#include "internal/db/db.h"

namespace mirevo::db {

namespace {

// Files that took the number of another after that one had landed: a database that ran the one before
// runs its successor too, which is written to run over it.
bool Replaced(int64_t version, const std::string& recorded_name) {
  return version == 21 && recorded_name == "0021_sales_figures_of_lines_in_bulk.sql";
}

}  // namespace

std::vector<std::string> DB::Migrate(const base::Context& ctx) {
  return Migrate(ctx, base::WrapErrors("read embedded migrations: ", [] { return MigrationFiles(); }));
}

std::vector<std::string> DB::Migrate(const base::Context& ctx, const std::vector<base::EmbeddedFile>& files) {
  Exec(ctx,
       "CREATE TABLE IF NOT EXISTS schema_migrations ("
       "version INT PRIMARY KEY, name TEXT NOT NULL, applied_at TIMESTAMPTZ NOT NULL DEFAULT now())");

  // Plain .sql files of the folder itself, in byte order of their names.
  std::vector<const base::EmbeddedFile*> scripts;
  for (const auto& f : files) {
    if (f.name.find('/') != std::string_view::npos || !base::EndsWith(f.name, ".sql")) continue;
    scripts.push_back(&f);
  }
  std::sort(scripts.begin(), scripts.end(), [](auto* a, auto* b) { return a->name < b->name; });

  std::vector<std::string> applied;
  for (const base::EmbeddedFile* f : scripts) {
    std::string name(f->name);
    std::string number = name.substr(0, name.find('_'));
    auto version = base::ParseInt(number);
    if (!version) {
      base::WrapErrors("bad migration name " + base::Quote(name) + ": ",
                       [&] { throw base::Error("parsing " + base::Quote(number) + ": invalid syntax"); });
    }
    Result recorded = Exec(ctx, "SELECT name FROM schema_migrations WHERE version=$1", *version);
    const bool again = !recorded.Empty() && Replaced(*version, recorded[0].Text(0));
    if (!recorded.Empty() && !again) continue;
    Tx(ctx, [&](db::Tx& tx) {
      base::WrapErrors("migration " + name + ": ", [&] { tx.ExecScript(f->data); });
      if (again) {
        tx.Exec("UPDATE schema_migrations SET name=$2, applied_at=now() WHERE version=$1", *version, name);
      } else {
        tx.Exec("INSERT INTO schema_migrations(version,name) VALUES($1,$2)", *version, name);
      }
    });
    applied.push_back(name);
  }
  return applied;
}

int64_t DB::CurrentVersion(const base::Context& ctx) {
  return QueryRow(ctx, "SELECT COALESCE(MAX(version),0) FROM schema_migrations").Int(0);
}

}  // namespace mirevo::db
