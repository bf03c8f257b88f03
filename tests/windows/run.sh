#!/usr/bin/env bash
# The tests of the Windows programs, under Wine:
#   tests/windows/run.sh BUILD WIN32_BUILD WIN64_BUILD
# the unit tests of the two Windows builds (through CMake's cross-compiling
# emulator), then the end-to-end and fault-injection tables of the native
# BUILD against the 32-bit program and its seam build. Wine runs in a new prefix in a temporary directory, with one
# server for the whole run, so that each program starts in milliseconds; the
# prefix is removed at the end. The terminal cases run the program on a console
# window of its own (the console driver of WIN32_BUILD), which Wine draws on
# an X server in memory: the whole run is under one xvfb-run.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: tests/windows/run.sh BUILD WIN32_BUILD WIN64_BUILD" >&2; exit 2; }
if [ -z "${FIXER_UNDER_XVFB-}" ]; then
  FIXER_UNDER_XVFB=1 exec xvfb-run -a bash "$0" "$@"
fi
build=$(realpath "$1") win32=$(realpath "$2") win64=$(realpath "$3")
skips=$(realpath "$(dirname "$0")/../../tools/test-skips")
jobs=$(nproc)

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/fixer-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
# No add-ons (their installers would ask for a display).
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap stop_wine EXIT
wineserver -p </dev/null >/dev/null 2>&1
# The prefix is made once here, before the tests start programs in parallel.
wineboot -i </dev/null >/dev/null 2>&1
# A program that crashes (as the tests of the unhandled faults make it) gets
# Wine's debugger, which with a display would wait for a person at its crash
# window: it only writes its report.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
# The first program started in a new prefix can fail once; this one may. The
# second starts Wine's desktop for the console windows, which stays: it must not
# hold the output of a test.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
echo "type 0a" >"$WINEPREFIX/warm.script"
prefix_z="Z:${WINEPREFIX//\//\\}"
wine "$win32/tests/windows/console_driver.exe" "$prefix_z\\warm.result" "$prefix_z\\warm.script" 20 console console console \
  cmd.exe /c exit </dev/null >/dev/null 2>&1 || true

# Now and then Wine itself refuses to start one of many programs started at
# once ("ShellExecuteEx failed"), before any code of ours runs; a test that
# fails is therefore run up to twice more, and fails only if it fails each time.
retry="--repeat until-pass:3"

# Every part runs; the run fails if one of them did.
status=0
for dir in "$win32" "$win64"; do
  echo "== unit tests of $(basename "$dir") under Wine =="
  (cd "$dir" && ctest --output-on-failure $retry -j "$jobs") || status=1
  "$skips" "$dir"
done

echo "== end-to-end and fault tables against $(basename "$win32")/fixer.exe under Wine =="
(cd "$build" &&
  FIXER_E2E_LAUNCHER=wine FIXER_E2E_PROGRAM="$win32/fixer.exe" FIXER_E2E_SEAM_PROGRAM="$win32/fixer_seam.exe" \
    FIXER_E2E_CONSOLE_DRIVER="$win32/tests/windows/console_driver.exe" \
    ctest --output-on-failure $retry -j "$jobs" -R '^(e2e|faults)\.') || status=1
"$skips" "$build"
exit $status
