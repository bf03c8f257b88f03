#!/usr/bin/env bash
# Opt-in test, not part of CI's run: the copy of a file larger than 4 GiB.
#
#   cmake -S . -B build -DFIXER_BENCH=ON && cmake --build build -j
#   bash bench/large_file_test.sh build
#
# Generates an old file of LARGE_SIZE (default 5G = 5 GiB, so that the new
# file is past 4 GiB as well), copies it with the fixer at N = 80, and checks
# the new file's size and SHA-256 against the mawk one-liner's output for the
# same bytes (streamed, never stored). Also prints the fixer's peak resident
# memory, which must not grow with the file. Takes a few minutes and about
# twice LARGE_SIZE of free disk in LARGE_DIR (default: a fresh directory under
# BUILD_DIR/bench, removed at the end unless KEEP=1).
#
# Environment: LARGE_SIZE (a gen_data size: 5G, 4500M ...), LARGE_N (80),
# LARGE_DIR, KEEP, FIXER (the program to test).
set -euo pipefail
export LC_ALL=C

die() { echo "large_file_test: FAIL: $*" >&2; exit 1; }

[ $# -ge 1 ] || die "usage: bash bench/large_file_test.sh BUILD_DIR"
BUILD=$(cd "$1" && pwd) || die "no build directory $1"
GEN=$BUILD/bench/gen_data
SIZE=${LARGE_SIZE:-5G}
N=${LARGE_N:-80}
if [ -z "${FIXER:-}" ]; then
  for candidate in "$BUILD/fixer" "$BUILD/bin/fixer" "$BUILD/fixer/fixer"; do
    if [ -f "$candidate" ] && [ -x "$candidate" ]; then FIXER=$candidate; break; fi
  done
fi
[ -n "${FIXER:-}" ] && [ -x "$FIXER" ] || die "no fixer program in $BUILD (or set FIXER=)"
[ -x "$GEN" ] || die "no $GEN: configure $BUILD with -DFIXER_BENCH=ON and build it"
[ -x /usr/bin/time ] || die "GNU time is missing (Debian package 'time')"
command -v mawk >/dev/null || die "mawk is missing"

if [ -n "${LARGE_DIR:-}" ]; then
  WORK=$LARGE_DIR
  mkdir -p "$WORK"
else
  mkdir -p "$BUILD/bench"
  WORK=$(mktemp -d "$BUILD/bench/large.XXXXXX")
fi
cleanup() { [ "${KEEP:-0}" = 1 ] || rm -f "$WORK/old.txt" "$WORK/new.txt" "$WORK"/expected.* "$WORK/answers.txt" "$WORK/time.out" "$WORK/fixer.out"; [ -n "${LARGE_DIR:-}" ] || [ "${KEEP:-0}" = 1 ] || rmdir "$WORK" 2>/dev/null || true; }
trap cleanup EXIT
cd "$WORK"

# Same transformation as the one-liner of bench/run.sh.
MAWK_PROG='BEGIN { ORS = "\r\n" } { s = $0; i = index(s, "\r"); if (i) s = substr(s, 1, i - 1); if (substr(s, 1, 1) == "\032") exit; if (length(s) > N) s = substr(s, 1, N); sub(/ +$/, "", s); if (s == "") s = " "; print s }'

echo "large_file_test: generating $SIZE in $WORK"
"$GEN" "$SIZE" > old.txt
OLD_SIZE=$(stat -c %s old.txt)
[ "$OLD_SIZE" -gt $((4 << 30)) ] || die "the old file has only $OLD_SIZE bytes; LARGE_SIZE must be above 4 GiB"

echo "large_file_test: copying $OLD_SIZE bytes with N=$N"
rm -f new.txt
printf 'old.txt\nnew.txt\n%s\n' "$N" > answers.txt
start=$EPOCHREALTIME
status=0
/usr/bin/time -f %M -o time.out "$FIXER" < answers.txt > fixer.out || status=$?
end=$EPOCHREALTIME
grep -q 'Stop - Program terminated.' fixer.out || die "no stop text from the fixer (status $status)"
rm -f fixer.out
[ "$status" = 0 ] || die "the fixer ended with status $status"
RSS=$(tail -1 time.out)

echo "large_file_test: computing the expected output with mawk"
rm -f expected.fifo
mkfifo expected.fifo
wc -c < expected.fifo > expected.size &
counter=$!
mawk -v N="$N" "$MAWK_PROG" old.txt | tee expected.fifo | sha256sum | cut -d' ' -f1 > expected.sha256
wait "$counter"

WANT_SIZE=$(cat expected.size)
WANT_SUM=$(cat expected.sha256)
HAVE_SIZE=$(stat -c %s new.txt)
HAVE_SUM=$(sha256sum new.txt | cut -d' ' -f1)
echo "large_file_test: old $OLD_SIZE bytes; new $HAVE_SIZE bytes (expected $WANT_SIZE)"
echo "large_file_test: fixer wall $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s, peak RSS $RSS KiB"
[ "$HAVE_SIZE" = "$WANT_SIZE" ] || die "the new file has $HAVE_SIZE bytes, expected $WANT_SIZE"
[ "$HAVE_SUM" = "$WANT_SUM" ] || die "the new file's SHA-256 is $HAVE_SUM, expected $WANT_SUM"
[ "$HAVE_SIZE" -gt $((4 << 30)) ] || echo "large_file_test: note: the new file is not above 4 GiB; raise LARGE_SIZE"
[ "$RSS" -le 4096 ] || die "peak RSS $RSS KiB is above 4 MiB"
echo "large_file_test: PASS"
