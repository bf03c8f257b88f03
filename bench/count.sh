#!/usr/bin/env bash
# Instructions per record of the copy, counted by callgrind, at N = 80, 5 and
# 10000: the figures that the README and the benchmark's table give, and the
# cost guard of CI.
#
#   bash bench/count.sh BUILD_DIR            prints the counts and where they go
#   bash bench/count.sh BUILD_DIR --check    the same, then fails (status 1) when a
#                                            count is more than 5% above the figure
#                                            in bench/instruction_counts
#
# BUILD_DIR holds the program (fixer) and the data generator (bench/gen_data;
# configure with -DFIXER_BENCH=ON, or build the gen_data target). Callgrind
# runs the program on two generated files (COUNT_SMALL=1MB, COUNT_LARGE=3MB);
# the difference of the two totals divided by the difference in records is the
# copy alone, without the start-up, the dialogue and the stop. A count is the
# same on every run of one build with one compiler: this judges a change where
# wall times cannot, and it is no timed test.
#
# Environment: COUNT_DIR (default BUILD_DIR/bench/count) for the data and the
# counts; COUNT_OUT, a file that receives "N<TAB>count" lines; COUNT_TOP
# (default 12) functions listed per record length.
set -euo pipefail
export LC_ALL=C

die() { echo "count: $*" >&2; exit 1; }

[ $# -ge 1 ] || die "usage: bash bench/count.sh BUILD_DIR [--check]"
BUILD=$(cd "$1" && pwd) || die "no build directory $1"
CHECK=${2:-}
HERE=$(cd "$(dirname "$0")" && pwd)
FIGURES=$HERE/instruction_counts
SMALL_SIZE=${COUNT_SMALL:-1MB}
LARGE_SIZE=${COUNT_LARGE:-3MB}
DIR=${COUNT_DIR:-$BUILD/bench/count}
FIXER=${FIXER:-$BUILD/fixer}
GEN=$BUILD/bench/gen_data

[ -x "$FIXER" ] || die "no fixer program $FIXER (build it first)"
[ -x "$GEN" ] || die "no $GEN: configure $BUILD with -DFIXER_BENCH=ON and build it"
command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null ||
  die "no valgrind: run tools/install-deps bench"

mkdir -p "$DIR"
cd "$DIR"
SMALL=count-$SMALL_SIZE.txt
LARGE=count-$LARGE_SIZE.txt
NEW=new.txt
trap 'rm -f "$DIR/$NEW" "$DIR"/answers-*.txt "$DIR"/callgrind*' EXIT
[ -f "$SMALL" ] || "$GEN" "$SMALL_SIZE" > "$SMALL"
[ -f "$LARGE" ] || "$GEN" "$LARGE_SIZE" > "$LARGE"
records=$(($(wc -l < "$LARGE") - $(wc -l < "$SMALL")))

count_run() {  # OLDNAME N OUTFILE
  local answers=answers-$2.txt
  rm -f "$NEW"
  printf '%s\n%s\n%s\n' "$1" "$NEW" "$2" > "$answers"
  valgrind --tool=callgrind --callgrind-out-file="$3" "$FIXER" < "$answers" > /dev/null 2> callgrind.log ||
    die "callgrind run of the fixer (N=$2, $1) failed: $(tail -3 callgrind.log)"
  rm -f "$NEW"
}
total_of() { awk '/^(summary|totals):/ { print $2; exit }' "$1"; }
# "count<TAB>name" per function (its own instructions), the name without its
# file and object parts.
functions_of() {
  callgrind_annotate --threshold=100 "$1" 2>/dev/null |
    awk '/PROGRAM TOTALS/ { next }
         match($0, /^ *[0-9,]+ \([ 0-9.]+%\) +/) {
           count = $1; gsub(/,/, "", count)
           name = substr($0, RLENGTH + 1)
           sub(/ \[[^]]*\]$/, "", name); sub(/^[^:]*:/, "", name)
           print count "\t" name }'
}

declare -A PER_RECORD
[ -z "${COUNT_OUT:-}" ] || : > "$COUNT_OUT"
for n in 80 5 10000; do
  count_run "$SMALL" "$n" callgrind-small.out
  count_run "$LARGE" "$n" callgrind-large.out
  small=$(total_of callgrind-small.out)
  large=$(total_of callgrind-large.out)
  PER_RECORD[$n]=$(awk -v a="$small" -v b="$large" -v r="$records" 'BEGIN { printf "%.0f", (b - a) / r }')
  echo "N=$n: ${PER_RECORD[$n]} instructions per record"
  { functions_of callgrind-small.out | sed 's/^/-/'; functions_of callgrind-large.out; } |
    awk -F '\t' -v r="$records" '{ d[$2] += $1 }
                                 END { for (f in d) if (d[f] / r >= 0.5) printf "%.1f\t%s\n", d[f] / r, f }' |
    sort -t "$(printf '\t')" -k1,1gr | head -"${COUNT_TOP:-12}" | sed 's/^/  /'
  [ -z "${COUNT_OUT:-}" ] || printf '%s\t%s\n' "$n" "${PER_RECORD[$n]}" >> "$COUNT_OUT"
done

[ "$CHECK" = --check ] || exit 0
[ -f "$FIGURES" ] || die "no committed figures in $FIGURES"
over=0
while read -r n figure _; do
  case $n in ''|'#'*) continue ;; esac
  have=${PER_RECORD[$n]:-}
  [ -n "$have" ] || die "$FIGURES names N=$n, which is not counted"
  if awk -v h="$have" -v f="$figure" 'BEGIN { exit !(h > f * 1.05) }'; then
    echo "count: N=$n: $have instructions per record, more than 5% above the committed $figure" >&2
    over=1
  else
    echo "count: N=$n: $have instructions per record, within 5% of the committed $figure"
  fi
done < "$FIGURES"
[ "$over" = 0 ] || die "a record costs more than the committed figures allow: find the cause (bench/README.md), or commit new figures in $FIGURES with the reason"
