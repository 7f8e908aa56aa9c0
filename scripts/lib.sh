# Shared by the setup, run and test scripts.
MRV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${MRV_BUILD_DIR:-$MRV_ROOT/build}
PG_ARCHIVE="$BUILD_DIR/pg/postgresql-16.9.0-linux-x86_64.txz"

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
