#!/usr/bin/env bash
# Runs a command with a throwaway PostgreSQL cluster on 127.0.0.1.
#
#   scripts/with-postgres.sh ctest --output-on-failure
#
# The cluster lives in a temporary folder, listens on a free port of 127.0.0.1
# only (its socket in that folder too), and accepts one superuser with a random
# password. The command sees its libpq connection string in SANDBOX_TEST_PG.
# The cluster is stopped and removed when the command ends, also on failure or
# interruption; the command's exit status is kept.
#
# When PostgreSQL is not installed or the cluster cannot start, the command
# still runs, without SANDBOX_TEST_PG (the PostgreSQL tests then skip and say
# why), and a warning says what went wrong.
set -uo pipefail

if (($# == 0)); then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

warn() { echo "with-postgres: $*" >&2; }

run_without() {
  warn "$1; running without PostgreSQL (its tests will be skipped)"
  unset SANDBOX_TEST_PG
  "${@:2}"
  exit $?
}

pg_bin=""
for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
  if [[ -x "$dir/initdb" && -x "$dir/pg_ctl" ]]; then
    pg_bin="$dir"
    break
  fi
done
[[ -n "$pg_bin" ]] || run_without "no PostgreSQL found under /usr/lib/postgresql" "$@"

# PostgreSQL refuses to run as root: use the postgres account when we are root.
as_db_user=()
if [[ $(id -u) -eq 0 ]]; then
  id postgres >/dev/null 2>&1 || run_without "running as root and there is no 'postgres' user" "$@"
  as_db_user=(runuser -u postgres --)
fi

work_dir="$(mktemp -d "${TMPDIR:-/tmp}/sandbox-pg.XXXXXX")" || run_without "cannot make a temporary folder" "$@"
data_dir="$work_dir/data"
log_file="$work_dir/server.log"
password="$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')"
printf '%s\n' "$password" > "$work_dir/pwfile"
if ((${#as_db_user[@]})); then
  chown -R postgres "$work_dir"
fi
chmod 700 "$work_dir"
chmod 600 "$work_dir/pwfile"

cleanup() {
  if [[ -f "$data_dir/postmaster.pid" ]]; then
    "${as_db_user[@]}" "$pg_bin/pg_ctl" -D "$data_dir" -m fast -w stop >/dev/null 2>&1 ||
      "${as_db_user[@]}" "$pg_bin/pg_ctl" -D "$data_dir" -m immediate -w stop >/dev/null 2>&1
  fi
  rm -rf "$work_dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if ! "${as_db_user[@]}" "$pg_bin/initdb" -D "$data_dir" -U sandbox --pwfile="$work_dir/pwfile" \
    --auth=scram-sha-256 -E UTF8 --no-locale >"$work_dir/initdb.log" 2>&1; then
  cat "$work_dir/initdb.log" >&2
  rm -f "$work_dir/pwfile"
  run_without "initdb failed" "$@"
fi
rm -f "$work_dir/pwfile"

started=0
for attempt in 1 2 3 4 5 6 7 8 9 10; do
  port=$((20000 + RANDOM % 20000))
  if "${as_db_user[@]}" "$pg_bin/pg_ctl" -D "$data_dir" -l "$log_file" -w -t 30 \
      -o "-p $port -k $work_dir -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" \
      start >/dev/null 2>&1; then
    started=1
    break
  fi
done
if ((started == 0)); then
  tail -20 "$log_file" >&2 2>/dev/null
  run_without "the cluster did not start" "$@"
fi

export SANDBOX_TEST_PG="host=127.0.0.1 port=$port user=sandbox password=$password dbname=postgres"
echo "with-postgres: PostgreSQL $("$pg_bin/postgres" --version | awk '{print $3}') on 127.0.0.1:$port" >&2
"$@"
