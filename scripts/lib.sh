# Shared by the setup, run and test scripts.
MRV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${MRV_BUILD_DIR:-$MRV_ROOT/build}
PG_ARCHIVE="$BUILD_DIR/pg/postgresql-16.9.0-linux-x86_64.txz"
# pg_dump and pg_restore (scripts/build-pg-tools), one directory per version, outside every work tree so
# that the server's system user can run them and every clone on the machine shares them.
PG_TOOLS_ROOT=${MRV_PG_TOOLS_DIR:-/var/cache/mirevo/pg-tools}
# Our own revision of that build (third_party/pg-tools/*.patch): a new one builds anew.
PG_TOOLS_REV=mrv1

say() { printf '==> %s\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else die "this step needs root: $*"
  fi
}

# Creates an unprivileged system user (PostgreSQL refuses to run as root).
ensure_system_user() {
  local user=$1 home=${2:-/nonexistent}
  id -u "$user" >/dev/null 2>&1 && return 0
  say "creating system user $user"
  as_root useradd --system --user-group --home-dir "$home" --no-create-home --shell /usr/sbin/nologin "$user" \
    || die "cannot create system user $user"
}

# Runs a command as another user, keeping the environment.
run_as() {
  local user=$1; shift
  as_root setpriv --reuid="$user" --regid="$user" --init-groups -- "$@"
}

# The bin directory of the newest complete pg_dump/pg_restore build; nothing when there is none.
pg_tools_bin() {
  local d
  d=$(for v in "$PG_TOOLS_ROOT"/*+"$PG_TOOLS_REV"/.complete; do [ -f "$v" ] && basename "$(dirname "$v")"; done | sort -V | tail -n 1)
  [ -n "$d" ] && [ -x "$PG_TOOLS_ROOT/$d/bin/pg_dump" ] && printf '%s\n' "$PG_TOOLS_ROOT/$d/bin"
  return 0
}
