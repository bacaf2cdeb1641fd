# Shared by play.sh and test.sh: install what is missing, configure and build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# SANDBOX_SHARED_LIBS=OFF builds the modules as static archives, into build-static/.
SANDBOX_SHARED_LIBS="${SANDBOX_SHARED_LIBS:-ON}"
if [[ "$SANDBOX_SHARED_LIBS" == "OFF" ]]; then
  BUILD_DIR="${BUILD_DIR:-$ROOT/build-static}"
else
  BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
fi

ensure_packages() {
  local missing=()
  while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done < "$ROOT/scripts/packages.txt"
  ((${#missing[@]} == 0)) && return 0
  if [[ $(id -u) -eq 0 ]]; then
    echo "Installing Debian packages: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing Debian packages. Run as root:" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

configure_and_build() {
  local launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    # Paths relative to the checkout, so another clone of the tree hits the same cache.
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
  fi
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSANDBOX_SHARED_LIBS="$SANDBOX_SHARED_LIBS" "${launcher[@]}" >/dev/null
  cmake --build "$BUILD_DIR" "$@"
}
