#!/usr/bin/env bash
# The tests of the Windows programs, under Wine:
#   tests/windows/run.sh BUILD WIN32_BUILD WIN64_BUILD
# the unit tests of the two Windows builds (through CMake's cross-compiling
# emulator), then the end-to-end and fault-injection tables of the native
# BUILD against the 32-bit program and its seam build. Wine runs in a new prefix in a temporary directory, with one
# server for the whole run, so that each program starts in milliseconds; the
# prefix is removed at the end. Console programs only: no display is used.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: tests/windows/run.sh BUILD WIN32_BUILD WIN64_BUILD" >&2; exit 2; }
build=$(realpath "$1") win32=$(realpath "$2") win64=$(realpath "$3")
jobs=$(nproc)

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/fixer-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
# No add-ons (their installers would ask for a display), no window system.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap stop_wine EXIT
wineserver -p </dev/null >/dev/null 2>&1
# The prefix is made once here, before the tests start programs in parallel.
wineboot -i </dev/null >/dev/null 2>&1

# Now and then Wine itself refuses to start one of many programs started at
# once ("ShellExecuteEx failed"), before any code of ours runs; a test that
# fails is therefore run up to twice more, and fails only if it fails each time.
retry="--repeat until-pass:3"

# Every part runs; the run fails if one of them did.
status=0
for dir in "$win32" "$win64"; do
  echo "== unit tests of $(basename "$dir") under Wine =="
  (cd "$dir" && ctest --output-on-failure $retry -j "$jobs") || status=1
done

echo "== end-to-end and fault tables against $(basename "$win32")/fixer.exe under Wine =="
(cd "$build" &&
  FIXER_E2E_LAUNCHER=wine FIXER_E2E_PROGRAM="$win32/fixer.exe" FIXER_E2E_SEAM_PROGRAM="$win32/fixer_seam.exe" \
    ctest --output-on-failure $retry -j "$jobs" -R '^(e2e|faults)\.') || status=1
exit $status
