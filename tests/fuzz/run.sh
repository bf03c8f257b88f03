#!/usr/bin/env bash
# Runs every fuzz target for a bounded time over a working copy of its seed
# corpus, all targets at once. Fails when a target finds anything; prints the
# number of executions of each target.
#
#   tests/fuzz/run.sh BUILD_DIR [SECONDS]
#
# BUILD_DIR is a build configured with -DFIXER_FUZZ=ON (clang). SECONDS is
# the time per target, 30 by default. FUZZ_TARGETS limits the targets run
# (e.g. FUZZ_TARGETS="layout names"). Findings are kept in
# BUILD_DIR/fuzz-findings/<target>/ with the target's log.
set -u

build=${1:?usage: run.sh BUILD_DIR [SECONDS]}
seconds=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
targets=${FUZZ_TARGETS:-layout integer names copy dialogue statement}
build=$(cd "$build" && pwd) || exit 2

# The largest input of each target: a layout field with its items, a name of
# up to 300 bytes, several 1024-byte loads of an old file, 1 KiB of replies,
# a layout with its items and a file of two loads and more.
max_len() {
  case $1 in
    layout) echo 64 ;;
    integer) echo 256 ;;
    names) echo 300 ;;
    copy) echo 8192 ;;
    dialogue) echo 1024 ;;
    statement) echo 2400 ;;
  esac
}

work=$(mktemp -d "${TMPDIR:-/tmp}/fixer-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

pids=()
for t in $targets; do
  binary=$build/tests/fuzz/fuzz_$t
  if [ ! -x "$binary" ]; then
    echo "run.sh: no fuzz target $binary (configure with -DFIXER_FUZZ=ON and build)" >&2
    exit 2
  fi
  mkdir -p "$work/$t/corpus" "$work/$t/findings"
  cp "$here/corpus/$t/"* "$work/$t/corpus/"
  extra=()
  # Each run of the dialogue is a child process: let the inputs grow faster.
  [ "$t" = dialogue ] && extra=(-len_control=1)
  "$binary" "${extra[@]}" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=60 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$work/$t/findings/" "$work/$t/corpus" \
    >"$work/$t/log" 2>&1 &
  pids+=($!)
done

status=0
i=0
for t in $targets; do
  wait "${pids[$i]}"
  rc=$?
  i=$((i + 1))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log" | tail -1)
  found=$(find "$work/$t/findings" -type f | wc -l)
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
    status=1
    keep=$build/fuzz-findings/$t
    mkdir -p "$keep"
    cp "$work/$t/findings/"* "$keep/" 2>/dev/null
    cp "$work/$t/log" "$keep/log"
    printf '%-9s FAILED after %s executions (exit %s); findings and log in %s\n' "$t" "${runs:-?}" "$rc" "$keep"
    grep -m1 -A3 -E 'FUZZ FINDING|ERROR: (AddressSanitizer|libFuzzer)|runtime error' "$work/$t/log" | sed 's/^/    /'
  else
    printf '%-9s ok, %s executions in %s s\n' "$t" "${runs:-?}" "$seconds"
  fi
done
exit $status
