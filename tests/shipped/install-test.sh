#!/usr/bin/env bash
# Installs the build into a temporary prefix, copies the prefix somewhere else
# and removes the first, then runs the installed programs there with the
# build and source trees out of reach (covered by empty folders in a private
# mount namespace, where the system allows one). They must find their
# libraries and assets relative to themselves: no path of either tree is
# compiled into them.
#
#   install-test.sh BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
BUILD="$(cd "$1" && pwd)"
SOURCE="$(cd "$2" && pwd)"
VERSION="$3"  # what every installed program's --version must print after its name
WORK="$(mktemp -d /tmp/sandbox-install-test.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
PROGRAMS=(sandbox sandbox-server sandbox-backend sandbox-level)
failed=0
fail() { echo "FAIL: $*"; failed=1; }
ok() { echo "ok: $*"; }

if ! cmake --install "$BUILD" --prefix "$WORK/prefix" >"$WORK/install.log" 2>&1; then
  cat "$WORK/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

# --- what is installed, and where -----------------------------------------------------------
P="$WORK/prefix"
for program in "${PROGRAMS[@]}"; do
  [[ -x "$P/bin/$program" ]] || fail "bin/$program is not installed"
done
for asset in Scenes/Track.scene.json GameManager.template.json backend/seed.json; do
  [[ -f "$P/share/sandbox/$asset" ]] || fail "share/sandbox/$asset is not installed"
done
[[ -e "$P/etc" ]] && fail "a plain install wrote etc/ (the units and /etc files are the package's alone)"
shared=0
if readelf -d "$P/bin/sandbox" | grep -q 'NEEDED.*libplatform_core'; then
  shared=1
  [[ -f "$P/lib/libplatform_core.so" ]] || fail "the programs link shared modules but lib/libplatform_core.so is not installed"
fi

# --- nothing points back at the trees ----------------------------------------------------------
for file in "$P"/bin/* "$P"/lib/*.so; do
  [[ -e "$file" ]] || continue
  name="${file#"$P"/}"
  runpath="$(readelf -d "$file" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')"
  if ((shared)) && [[ "$runpath" != '$ORIGIN/../lib' ]]; then
    fail "$name: runpath '$runpath', expected '\$ORIGIN/../lib'"
  elif ((!shared)) && [[ -n "$runpath" && "$runpath" != '$ORIGIN/../lib' ]]; then
    fail "$name: runpath '$runpath'"
  fi
  # The code and data the program runs with, without the debugging sections
  # (which name the source files for a debugger, and are not read at run time).
  strip -o "$WORK/stripped" "$file" 2>/dev/null || cp "$file" "$WORK/stripped"
  for tree in "$BUILD" "$SOURCE"; do
    if grep -qaF "$tree" "$WORK/stripped"; then
      fail "$name holds the path $tree: $(strings "$WORK/stripped" | grep -F "$tree" | head -3 | tr '\n' ' ')"
    fi
  done
done
((failed)) || ok "the installed files name neither $BUILD nor $SOURCE"

# --- the prefix moved away ---------------------------------------------------------------------
cp -a "$P" "$WORK/moved"
rm -rf "$P"
M="$WORK/moved"

# Runs in a private mount namespace with the trees covered, when allowed
# (as root, or through a user namespace); otherwise with the trees in place,
# and says so (the checks above still hold).
cat >"$WORK/run-installed.sh" <<SCRIPT
set -uo pipefail
cd /
export -n DISPLAY WAYLAND_DISPLAY SANDBOX_BACKEND_SECRET LD_LIBRARY_PATH 2>/dev/null
unset DISPLAY WAYLAND_DISPLAY SANDBOX_BACKEND_SECRET LD_LIBRARY_PATH
failed=0
fail() { echo "FAIL: \$*"; failed=1; }
ok() { echo "ok: \$*"; }
if [[ -n "\${HIDE:-}" ]]; then
  mount -t tmpfs sandbox-hidden "$BUILD" && mount -t tmpfs sandbox-hidden "$SOURCE" || { echo "FAIL: cannot cover the trees"; exit 1; }
  [[ -e "$BUILD/CMakeCache.txt" || -e "$SOURCE/CMakeLists.txt" ]] && { echo "FAIL: the trees are still visible"; exit 1; }
  ok "the build and source trees are covered"
fi
for program in ${PROGRAMS[*]}; do
  "$M/bin/\$program" --help >"$WORK/help.txt" 2>&1 || fail "\$program --help exited \$?: \$(head -5 "$WORK/help.txt")"
  grep -qi "usage" "$WORK/help.txt" || fail "\$program --help printed no usage: \$(head -3 "$WORK/help.txt")"
  version="\$("$M/bin/\$program" --version 2>&1)" || fail "\$program --version exited \$?: \$version"
  [[ "\$version" == "\$program $VERSION" ]] || fail "\$program --version printed '\$version', not '\$program $VERSION'"
  ok "installed \$program --version: \$version"
done
# The game, headless: the first map from the installed assets, found by itself.
"$M/bin/sandbox" --headless --frames 30 --data "$WORK/data" >"$WORK/game.log" 2>&1
code=\$?
((code == 0)) || fail "installed sandbox --headless exited \$code: \$(tail -5 "$WORK/game.log")"
grep -qF "assets at $M/share/sandbox" "$WORK/game.log" || fail "the game did not read the installed assets: \$(head -3 "$WORK/game.log")"
grep -q 'scene "Track" loaded' "$WORK/game.log" || fail "the first map did not load: \$(tail -5 "$WORK/game.log")"
grep -q "rests at" "$WORK/game.log" || fail "the demo's props did not settle: \$(tail -5 "$WORK/game.log")"
((failed)) || ok "installed sandbox --headless played the first map"
# The backend: its catalogue seed from the installed assets, by default.
"$M/bin/sandbox-backend" --port 0 --port-file "$WORK/backend.port" --database "$WORK/backend.db" \
  >"$WORK/backend.log" 2>&1 &
backend=\$!
for _ in \$(seq 1 100); do
  [[ -s "$WORK/backend.port" ]] && break
  kill -0 \$backend 2>/dev/null || break
  sleep 0.1
done
if [[ -s "$WORK/backend.port" ]]; then
  ok "installed sandbox-backend started with the installed seed (port \$(cat "$WORK/backend.port"))"
else
  fail "installed sandbox-backend did not start: \$(tail -5 "$WORK/backend.log")"
fi
kill \$backend 2>/dev/null
wait \$backend 2>/dev/null
exit \$failed
SCRIPT

if unshare -m true 2>/dev/null; then
  HIDE=1 unshare -m bash "$WORK/run-installed.sh" || failed=1
elif unshare -rm true 2>/dev/null; then
  HIDE=1 unshare -rm bash "$WORK/run-installed.sh" || failed=1
else
  echo "note: no private mount namespace here; the installed programs run with the trees in place"
  bash "$WORK/run-installed.sh" || failed=1
fi
exit "$failed"
