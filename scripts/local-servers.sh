#!/usr/bin/env bash
# Starts a room server (sandbox-server) and a backend (sandbox-backend) on this
# machine, for a LAN or a development machine. The two share a token secret
# made afresh for the run: the backend signs the networking tokens with it and
# the room server checks them. The secret lives in a private folder (mode
# 700, the file 600) and is deleted when the servers stop; it is never given
# on a command line. Ctrl-C stops both.
#
#   scripts/local-servers.sh [--address ADDR] [--server-port N] [--backend-port N] [--data DIR]
#
# --address 0.0.0.0 listens on every interface (players on the LAN then give
# the game this machine's address). The backend keeps its accounts in
# DIR/backend.db (default ~/.local/share/sandbox-servers).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

address=127.0.0.1
server_port=5055
backend_port=8420
data="${XDG_DATA_HOME:-$HOME/.local/share}/sandbox-servers"
while (($#)); do
  case "$1" in
    --address) address="$2"; shift 2 ;;
    --server-port) server_port="$2"; shift 2 ;;
    --backend-port) backend_port="$2"; shift 2 ;;
    --data) data="$2"; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "local-servers.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

ensure_packages packages.txt
if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
  configure_and_build -DSANDBOX_BUILD_TESTS=OFF -DSANDBOX_BUILD_BENCHMARKS=OFF -DSANDBOX_WITH_POSTGRES=OFF \
    -- --target sandbox-server sandbox-backend sandbox
else
  configure_and_build -- --target sandbox-server sandbox-backend sandbox
fi

mkdir -p "$data"
secrets="$(mktemp -d "${TMPDIR:-/tmp}/sandbox-secret.XXXXXX")"  # mode 700
pids=()
stop() {
  trap - EXIT INT TERM
  ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null && wait "${pids[@]}" 2>/dev/null
  rm -rf "$secrets"
}
trap stop EXIT INT TERM
(umask 077 && head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$secrets/token-secret")
(umask 077 && head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$secrets/advert-secret")

"$BUILD_DIR/apps/sandbox-backend/sandbox-backend" --address "$address" --port "$backend_port" \
  --database "$data/backend.db" --secret-file "$secrets/token-secret" \
  --advert-secret-file "$secrets/advert-secret" &
pids+=($!)
"$BUILD_DIR/apps/sandbox-server/sandbox-server" --address "$address" --port "$server_port" \
  --secret-file "$secrets/token-secret" --app-id sandbox-net &
pids+=($!)

host="$address"
[[ "$host" == 0.0.0.0 ]] && host="$(hostname -I 2>/dev/null | awk '{print $1}')"
echo "Room server on $host:$server_port, backend on $host:$backend_port. Play with:"
echo "  $BUILD_DIR/apps/sandbox/sandbox --server $host:$server_port --backend $host:$backend_port \\"
echo "      --ads-secret-file $secrets/advert-secret"
echo "Ctrl-C stops both."
# Either one ending stops the pair.
wait -n "${pids[@]}"
