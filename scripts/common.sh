# Shared by play.sh and test.sh: install what is missing, configure and build.
# The build's own output goes to a log in the build folder and is shown only
# when a step fails.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# SANDBOX_SHARED_LIBS=OFF builds the modules as static archives, into build-static/.
SANDBOX_SHARED_LIBS="${SANDBOX_SHARED_LIBS:-ON}"
if [[ "$SANDBOX_SHARED_LIBS" == "OFF" ]]; then
  BUILD_DIR="${BUILD_DIR:-$ROOT/build-static}"
else
  BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
fi

# ensure_packages LIST...: installs the Debian packages of the lists in
# scripts/ that are missing (as root; otherwise says what to run).
ensure_packages() {
  local missing=() list pkg
  for list in "$@"; do
    while read -r pkg; do
      [[ -z "$pkg" || "$pkg" == \#* ]] && continue
      dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done < "$ROOT/scripts/$list"
  done
  ((${#missing[@]} == 0)) && return 0
  if [[ $(id -u) -eq 0 ]]; then
    echo "Installing Debian packages: ${missing[*]}"
    local log
    log="$(mktemp "${TMPDIR:-/tmp}/sandbox-apt.XXXXXX")"
    if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
             "${missing[@]}"; } >"$log" 2>&1; then
      cat "$log" >&2
      echo "Installing the packages failed (above)." >&2
      rm -f "$log"
      exit 1
    fi
    rm -f "$log"
  else
    echo "Missing Debian packages. Run as root:" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# quietly WHAT COMMAND...: runs the command with its output in the build log;
# on failure prints that output (without the build's progress lines).
quietly() {
  local what="$1"
  shift
  mkdir -p "$BUILD_DIR"
  local log="$BUILD_DIR/build.log"
  if ! "$@" >"$log" 2>&1; then
    grep -v -E '^\[[0-9]+/[0-9]+\] ' "$log" >&2 || true
    echo "$what failed (the whole output is in $log)" >&2
    exit 1
  fi
}

# configure_and_build [CMAKE_OPTIONS... --] [BUILD_OPTIONS...]
configure_and_build() {
  local options=() launcher=()
  if [[ " $* " == *" -- "* ]]; then
    while [[ "$1" != "--" ]]; do
      options+=("$1")
      shift
    done
    shift
  fi
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    # Paths relative to the checkout, so another clone of the tree hits the same cache.
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
    # Without this, objects with debug information are keyed by the build folder too.
    export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
    # Both library kinds of a CI run (about 3 GB of objects each) must fit, or the second evicts the first.
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-16G}"
  fi
  echo "Building into $BUILD_DIR"
  quietly "Configuring" cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSANDBOX_SHARED_LIBS="$SANDBOX_SHARED_LIBS" "${launcher[@]}" "${options[@]}"
  quietly "The build" cmake --build "$BUILD_DIR" "$@"
}
