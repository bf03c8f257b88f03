#!/usr/bin/env bash
# The copy benchmark: the fixer against the tools a user would pick for the
# same job, on one generated file, in one run.
#
#   make bench                       configures BUILD with -DFIXER_BENCH=ON, builds, runs this
#   bash bench/run.sh BUILD_DIR      the same, on a build directory already built
#
# Environment:
#   BENCH_MB=200     size of the generated old file in MB (10^6 bytes); 20 for a quick run
#   BENCH_REPS=5     timed repetitions of every command (interleaved)
#   BENCH_DIR=...    where the data, the outputs and the table go (default: BUILD_DIR/bench/run)
#   BENCH_MICRO=1    0 skips the microbenchmarks of the record path
#   FIXER=...        the program to time (default: the fixer of BUILD_DIR)
#   BENCH_COUNT=1    0 skips the instruction counts
#   BENCH_TIMING=1   0 skips the timing and the microbenchmarks: only the checks
#                    and the instruction counts run, and no table is written
#   BENCH_TMPFS=/dev/shm   a tmpfs directory for the timing against the floor program
#
# The tools it measures against come from `tools/install-deps bench` (make bench
# runs it); this script installs nothing.
#
# Steps: generate the old file (or reuse it when its checksum is the
# generator's), check that the mawk and perl one-liners and the floor program
# (bench/floor) give byte-identical output to the fixer for N = 80, 5 and
# 10000, then time every command BENCH_REPS times, interleaved, and write the
# medians, the peak resident memory and the ratios to BENCH_DIR/results.md;
# then time the fixer against the floor program, interleaved, with the old and
# the new file on tmpfs; with valgrind installed, count the instructions per
# record of the copy for N = 80, 5 and 10000 (bench/count.sh), the floor
# program's too, and write them beside the times.
set -euo pipefail
export LC_ALL=C

die() { echo "bench: $*" >&2; exit 1; }

[ $# -ge 1 ] || die "usage: bash bench/run.sh BUILD_DIR"
BUILD=$(cd "$1" && pwd) || die "no build directory $1"
HERE=$(cd "$(dirname "$0")" && pwd)
MB=${BENCH_MB:-200}
REPS=${BENCH_REPS:-5}
DATA=${BENCH_DIR:-$BUILD/bench/run}
RESULTS=$DATA/results.md
GEN=$BUILD/bench/gen_data
MICRO=$BUILD/bench/record_path_bench
FLOOR=$BUILD/bench/floor
TMPFS=${BENCH_TMPFS:-/dev/shm}

[[ $MB =~ ^[0-9]+$ && $MB -ge 1 ]] || die "BENCH_MB must be a whole number of MB"
[[ $REPS =~ ^[0-9]+$ && $REPS -ge 1 ]] || die "BENCH_REPS must be 1 or more"

if [ -z "${FIXER:-}" ]; then
  for candidate in "$BUILD/fixer" "$BUILD/bin/fixer" "$BUILD/fixer/fixer"; do
    if [ -f "$candidate" ] && [ -x "$candidate" ]; then FIXER=$candidate; break; fi
  done
fi
[ -n "${FIXER:-}" ] && [ -x "$FIXER" ] || die "no fixer program in $BUILD (build it first, or set FIXER=)"
[ -x "$GEN" ] || die "no $GEN: configure $BUILD with -DFIXER_BENCH=ON and build it"
[ -x "$FLOOR" ] || die "no $FLOOR: configure $BUILD with -DFIXER_BENCH=ON and build it"

# ---- tools -------------------------------------------------------------------
for tool in /usr/bin/time mawk perl; do
  command -v "$tool" >/dev/null || die "no $tool: run tools/install-deps bench (make bench does)"
done
GNU_TIME=/usr/bin/time
"$GNU_TIME" -f %M true 2>/dev/null >/dev/null || die "/usr/bin/time is not GNU time"

# The one-liners: each line's data up to its first CR or LF, cut to N, without
# trailing blanks (0x20 only), one blank when nothing is left, CR LF after it;
# stop at a line whose first character is Ctrl-Z. A last line without a line
# end counts as a line.
MAWK_PROG='BEGIN { ORS = "\r\n" } { s = $0; i = index(s, "\r"); if (i) s = substr(s, 1, i - 1); if (substr(s, 1, 1) == "\032") exit; if (length(s) > N) s = substr(s, 1, N); sub(/ +$/, "", s); if (s == "") s = " "; print s }'
PERL_PROG='BEGIN { $N = shift } s/[\r\n].*//s; exit if /^\x1a/; $_ = substr($_, 0, $N) if length > $N; s/ +\z//; print length ? $_ : " ", "\r\n"'

mkdir -p "$DATA"
cd "$DATA"
OLD=old-${MB}MB.txt   # names stay short: the fixer takes names of up to 60 characters
SMALL=old-2MB.txt
NEW=new.txt
TIMEFILE=time.out
FAST=  # the directory on tmpfs, made for the timing against the floor program
trap 'rm -f "$DATA/$NEW" "$DATA/$TIMEFILE" "$DATA"/check-*.txt "$DATA"/answers-*.txt; [ -z "$FAST" ] || rm -rf "$FAST"' EXIT

# ---- data ------------------------------------------------------------------------
make_data() {  # FILE SIZE
  local file=$1 size=$2 want have=
  want=$("$GEN" "$size" | sha256sum | cut -d' ' -f1)
  [ -f "$file" ] && have=$(sha256sum "$file" | cut -d' ' -f1)
  if [ "$have" != "$want" ]; then
    echo "bench: generating $file"
    "$GEN" "$size" > "$file.part"
    mv "$file.part" "$file"
    have=$(sha256sum "$file" | cut -d' ' -f1)
    [ "$have" = "$want" ] || die "the generator is not deterministic ($file)"
  fi
}
make_data "$OLD" "${MB}MB"
make_data "$SMALL" 2MB
SIZE=$(stat -c %s "$OLD")
LINES=$(wc -l < "$OLD")
cat "$OLD" > /dev/null  # into the page cache: every command reads from memory

answers() {  # OLDNAME N -> the name of a file with the replies of one run
  local file=answers-$2-${1%.txt}.txt
  printf '%s\n%s\n%s\n' "$1" "$NEW" "$2" > "$file"
  echo "$file"
}

# ---- byte-identical output -------------------------------------------------------
for n in 80 5 10000; do
  rm -f "$NEW" mismatch-*.txt
  "$FIXER" < "$(answers "$OLD" "$n")" > /dev/null || die "fixer N=$n failed (status $?)"
  [ -f "$NEW" ] || : > "$NEW"
  mawk -v N="$n" "$MAWK_PROG" "$OLD" > check-mawk.txt
  perl -ne "$PERL_PROG" "$n" "$OLD" > check-perl.txt
  "$FLOOR" "$n" "$OLD" check-floor.txt || die "the floor program N=$n failed (status $?)"
  for tool in mawk perl floor; do
    if ! cmp "$NEW" check-$tool.txt >/dev/null; then
      difference=$(cmp "$NEW" check-$tool.txt 2>&1 | head -1 || true)
      mv "$NEW" "mismatch-N$n-fixer.txt"
      mv "check-$tool.txt" "mismatch-N$n-$tool.txt"
      die "N=$n: the $tool one-liner and the fixer differ ($difference); outputs kept as $DATA/mismatch-N$n-*.txt"
    fi
  done
  echo "bench: N=$n: fixer, mawk, perl and the floor program give identical output ($(stat -c %s "$NEW") bytes)"
done
rm -f "$NEW" check-*.txt

# ---- instructions per record ---------------------------------------------------------
# bench/count.sh counts them (the same script and files as the cost guard of
# CI, make count): callgrind on two small generated files, the difference of
# the totals over the difference in records, its split into the steps of the
# loop (or each function's own share, without debug information), and the
# floor program's count.
declare -A PER_RECORD FLOOR_RECORD
if [ "${BENCH_COUNT:-1}" != 0 ] && command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null; then
  echo "bench: counting instructions (bench/count.sh)"
  COUNT_FILE=$DATA/counts.tsv
  COUNT_LOG=$(COUNT_OUT=$COUNT_FILE COUNT_DIR=$DATA/count FIXER=$FIXER bash "$HERE/count.sh" "$BUILD") ||
    die "bench/count.sh failed: $COUNT_LOG"
  while IFS=$'\t' read -r n count floor; do PER_RECORD[$n]=$count; FLOOR_RECORD[$n]=$floor; done < "$COUNT_FILE"
  rm -f "$COUNT_FILE"
  COUNTS_TEXT=$(
    echo "## Instructions per record"
    echo
    echo "\`bench/count.sh\` (the cost guard of CI, \`make count\`): callgrind, the copy alone, as the"
    echo "difference of the instructions of two runs on generated files of 1 MB and 3 MB over the"
    echo "difference in records. Deterministic for a given build and compiler. Valgrind counts each"
    echo "step of a repeated string instruction as one instruction, so the library's fills and"
    echo "copies of large blocks weigh more here than in the wall times."
    echo
    echo "| Record length | Instructions per record | The floor program's | / floor |"
    echo "|---|---:|---:|---:|"
    for n in 80 5 10000; do
      echo "| N=$n | ${PER_RECORD[$n]} | ${FLOOR_RECORD[$n]} | $(awk -v a="${PER_RECORD[$n]}" -v b="${FLOOR_RECORD[$n]}" 'BEGIN { if (b > 0) printf "%.2f", a / b }') |"
    done
    echo
    echo "Where they go (per record: the steps of the copy loop and the source files within each,"
    echo "from 0.5 up; or each function's own instructions, for a build without debug information):"
    echo
    echo '```'
    echo "$COUNT_LOG"
    echo '```'
  )
elif [ "${BENCH_COUNT:-1}" != 0 ]; then
  COUNTS_TEXT="Instructions per record: not counted (valgrind is not installed; \`tools/install-deps bench\` installs it)."
else
  COUNTS_TEXT="Instructions per record: not counted (BENCH_COUNT=0)."
fi
echo "$COUNTS_TEXT"
if [ "${BENCH_TIMING:-1}" = 0 ]; then exit 0; fi

# ---- timing ---------------------------------------------------------------------------
LABELS=("fixer N=80" "fixer N=5" "fixer N=10000" "dd bs=1024" "cat" "mawk N=80" "perl N=80")
declare -A WALL RSS
A80=$(answers "$OLD" 80)
A5=$(answers "$OLD" 5)
A10000=$(answers "$OLD" 10000)
ASMALL=$(answers "$SMALL" 80)

run_one() {  # LABEL -> appends "seconds" to WALL[LABEL], "KiB" to RSS[LABEL]
  local label=$1 start end status=0
  rm -f "$NEW"
  start=$EPOCHREALTIME
  case $label in
    "fixer N=80") "$GNU_TIME" -f %M -o "$TIMEFILE" "$FIXER" < "$A80" > /dev/null || status=$? ;;
    "fixer N=5") "$GNU_TIME" -f %M -o "$TIMEFILE" "$FIXER" < "$A5" > /dev/null || status=$? ;;
    "fixer N=10000") "$GNU_TIME" -f %M -o "$TIMEFILE" "$FIXER" < "$A10000" > /dev/null || status=$? ;;
    "fixer 2 MB N=80") "$GNU_TIME" -f %M -o "$TIMEFILE" "$FIXER" < "$ASMALL" > /dev/null || status=$? ;;
    "dd bs=1024") "$GNU_TIME" -f %M -o "$TIMEFILE" dd if="$OLD" of="$NEW" bs=1024 status=none || status=$? ;;
    "cat") "$GNU_TIME" -f %M -o "$TIMEFILE" cat "$OLD" > "$NEW" || status=$? ;;
    "mawk N=80") "$GNU_TIME" -f %M -o "$TIMEFILE" mawk -v N=80 "$MAWK_PROG" "$OLD" > "$NEW" || status=$? ;;
    "perl N=80") "$GNU_TIME" -f %M -o "$TIMEFILE" perl -ne "$PERL_PROG" 80 "$OLD" > "$NEW" || status=$? ;;
    # in the directory on tmpfs, which holds the same names
    "tmpfs fixer N="*) "$GNU_TIME" -f %M -o "$TIMEFILE" "$FIXER" < "answers-${label#tmpfs fixer N=}-${OLD%.txt}.txt" > /dev/null || status=$? ;;
    "tmpfs floor N="*) "$GNU_TIME" -f %M -o "$TIMEFILE" "$FLOOR" "${label#tmpfs floor N=}" "$OLD" "$NEW" || status=$? ;;
    "tmpfs dd bs=1024") "$GNU_TIME" -f %M -o "$TIMEFILE" dd if="$OLD" of="$NEW" bs=1024 status=none || status=$? ;;
    *) die "no command for $label" ;;
  esac
  end=$EPOCHREALTIME
  [ "$status" = 0 ] || die "$label failed with status $status"
  rm -f "$NEW"
  WALL[$label]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') "
  RSS[$label]+="$(tail -1 "$TIMEFILE") "
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
largest() { tr ' ' '\n' | grep . | sort -g | tail -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
holds() { awk "BEGIN { exit !($1) }" && echo met || echo "**not met**"; }

echo "bench: timing $REPS repetitions of ${#LABELS[@]} commands on $OLD ($SIZE bytes)"
for ((rep = 1; rep <= REPS; rep++)); do
  for label in "${LABELS[@]}"; do run_one "$label"; done
  run_one "fixer 2 MB N=80"
  echo "bench: repetition $rep of $REPS done"
done

declare -A MED PEAK
for label in "${LABELS[@]}" "fixer 2 MB N=80"; do
  MED[$label]=$(median <<< "${WALL[$label]}")
  PEAK[$label]=$(largest <<< "${RSS[$label]}")
done
DD=${MED[dd bs=1024]}
MAWK=${MED[mawk N=80]}
PERL=${MED[perl N=80]}

# ---- against the floor program, on tmpfs -------------------------------------------
# The old and the new file in memory: what is left is the work per record and
# the system calls of the 1024-byte loads, which the floor program makes too.
FLOOR_LABELS=("tmpfs fixer N=80" "tmpfs floor N=80" "tmpfs fixer N=10000" "tmpfs floor N=10000"
              "tmpfs fixer N=5" "tmpfs floor N=5" "tmpfs dd bs=1024")
FAST=$(mktemp -d "$TMPFS/fixer-bench.XXXXXX") || die "no directory in $TMPFS (BENCH_TMPFS)"
FAST_TYPE=$(stat -f -c %T "$FAST")
[ "$FAST_TYPE" = tmpfs ] || echo "bench: $TMPFS is $FAST_TYPE, not tmpfs; the floor timing runs there all the same"
cp "$OLD" "$FAST/$OLD"
cd "$FAST"
for n in 80 10000 5; do answers "$OLD" "$n" > /dev/null; done
echo "bench: timing $REPS repetitions of the fixer and the floor program in $FAST ($FAST_TYPE)"
for ((rep = 1; rep <= REPS; rep++)); do
  for label in "${FLOOR_LABELS[@]}"; do run_one "$label"; done
done
cd "$DATA"
rm -rf "$FAST"
FAST=
for label in "${FLOOR_LABELS[@]}"; do
  MED[$label]=$(median <<< "${WALL[$label]}")
  PEAK[$label]=$(largest <<< "${RSS[$label]}")
done

{
  echo "# Copy benchmark"
  echo
  echo "Written by \`bench/run.sh\` (\`make bench\`). Whole-process wall times on a possibly shared"
  echo "machine: compare the ratios of one run, not absolute times."
  echo
  echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "- Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo) memory"
  echo "- Old file: \`$OLD\`, $SIZE bytes, $LINES lines (\`gen_data ${MB}MB\`), read from the page cache"
  echo "- Repetitions: $REPS, interleaved; median wall time; peak RSS is the largest of the repetitions (GNU time %M)"
  echo "- Tools: $(mawk -W version 2>&1 | head -1), perl $(perl -e 'print substr($^V, 1)'), $(dd --version | head -1)"
  echo
  echo "| Command | Median wall (s) | All runs (s) | Peak RSS (KiB) | / dd bs=1024 | / mawk N=80 | / perl N=80 | Instructions per record |"
  echo "|---|---:|---|---:|---:|---:|---:|---:|"
  for label in "${LABELS[@]}"; do
    m=${MED[$label]}
    count=
    case $label in "fixer N="*) count=${PER_RECORD[${label#fixer N=}]:-} ;; esac
    echo "| $label | $(printf %.3f "$m") | ${WALL[$label]% } | ${PEAK[$label]} | $(ratio "$m" "$DD") | $(ratio "$m" "$MAWK") | $(ratio "$m" "$PERL") | $count |"
  done
  echo
  echo "Fixer N=80 on a 2 MB input (\`$SMALL\`): median $(printf %.3f "${MED[fixer 2 MB N=80]}") s, peak RSS ${PEAK[fixer 2 MB N=80]} KiB."
  echo
  echo "## Against the floor program"
  echo
  echo "\`bench/floor\` applies the same record rule in one plain loop (SSE2, 1024-byte reads and"
  echo "writes, nothing else); its output is byte-identical to the fixer's (checked above). Timed"
  echo "$REPS times, interleaved, with the old and the new file in $TMPFS ($FAST_TYPE); median wall time."
  echo
  echo "| Record length | Fixer (s) | Floor (s) | Fixer / floor | Fixer instructions per record | Floor's | / floor |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  for n in 80 10000 5; do
    fm=${MED[tmpfs fixer N=$n]}
    lm=${MED[tmpfs floor N=$n]}
    ci=${PER_RECORD[$n]:-}
    li=${FLOOR_RECORD[$n]:-}
    echo "| N=$n | $(printf %.3f "$fm") | $(printf %.3f "$lm") | $(ratio "$fm" "$lm") | $ci | $li | $( [ -n "$li" ] && ratio "$ci" "$li") |"
  done
  echo
  echo "dd bs=1024 in the same directory: median $(printf %.3f "${MED[tmpfs dd bs=1024]}") s."
  echo
  F80=${MED[fixer N=80]}
  F5=${MED[fixer N=5]}
  F10000=${MED[fixer N=10000]}
  RSS_LARGE=0
  for label in "fixer N=80" "fixer N=5" "fixer N=10000"; do
    if [ "${PEAK[$label]}" -gt "$RSS_LARGE" ]; then RSS_LARGE=${PEAK[$label]}; fi
  done
  RSS_SMALL=${PEAK[fixer 2 MB N=80]}
  RSS_80=${PEAK[fixer N=80]}
  BSS=$(size -A "$FIXER" 2>/dev/null | awk '$1 == ".bss" { print $2 }')
  echo "## Goals"
  echo
  echo "What the program aims at on this data. A goal not met is a figure to work on, not a"
  echo "failure of the run: the run fails only when the outputs differ or a command fails."
  echo
  echo "| Goal | Measured | |"
  echo "|---|---|---|"
  for n in 80 5 10000; do
    if [ -n "${PER_RECORD[$n]:-}" ]; then
      echo "| fixer N=$n at most 300 instructions per record | ${PER_RECORD[$n]} | $(holds "${PER_RECORD[$n]} <= 300") |"
    fi
  done
  echo "| fixer N=80 at most 1.40 x dd bs=1024 | $(ratio "$F80" "$DD") x | $(holds "$F80 <= 1.40 * $DD") |"
  echo "| fixer N=10000 at most 1.50 x dd bs=1024 | $(ratio "$F10000" "$DD") x | $(holds "$F10000 <= 1.50 * $DD") |"
  echo "| fixer N=5 at most 1.05 x dd bs=1024 | $(ratio "$F5" "$DD") x | $(holds "$F5 <= 1.05 * $DD") |"
  for n in 80 10000; do
    fm=${MED[tmpfs fixer N=$n]}
    lm=${MED[tmpfs floor N=$n]}
    echo "| fixer N=$n at most 1.20 x the floor program (tmpfs) | $(ratio "$fm" "$lm") x | $(holds "$fm <= 1.20 * $lm") |"
  done
  echo "| fixer N=80 at least 3.5 x faster than mawk | $(ratio "$MAWK" "$F80") x faster | $(holds "$MAWK >= 3.5 * $F80") |"
  echo "| fixer peak RSS at most 4 MiB (4096 KiB) | $RSS_LARGE KiB (largest of N=80, 5, 10000) | $(holds "$RSS_LARGE <= 4096") |"
  echo "| fixer peak RSS the same for 2 MB and $MB MB (within 128 KiB) | $RSS_SMALL KiB and $RSS_80 KiB (N=80) | $(holds "($RSS_80 - $RSS_SMALL) <= 128 && ($RSS_SMALL - $RSS_80) <= 128") |"
  if [ -n "$BSS" ]; then
    echo "| fixer bss under 64 KiB (65536 bytes) | $BSS bytes | $(holds "$BSS < 65536") |"
  fi
  echo
  echo "The 2 GB case of the memory goal is covered by \`bench/large_file_test.sh\` (opt-in), which"
  echo "reports the fixer's peak RSS for a file of more than 4 GiB."
  echo
  echo "$COUNTS_TEXT"
  echo
  echo "## Commands"
  echo
  echo '```sh'
  echo "printf '$OLD\\n$NEW\\n80\\n' | fixer > /dev/null"
  echo "dd if=$OLD of=$NEW bs=1024 status=none"
  echo "bench/floor 80 $OLD $NEW"
  echo "cat $OLD > $NEW"
  echo "LC_ALL=C mawk -v N=80 '$MAWK_PROG' $OLD > $NEW"
  echo "LC_ALL=C perl -ne '$PERL_PROG' 80 $OLD > $NEW"
  echo '```'
} > "$RESULTS.part"
mv "$RESULTS.part" "$RESULTS"

# ---- microbenchmarks of the record path -------------------------------------------------
if [ "${BENCH_MICRO:-1}" != 0 ]; then
  [ -x "$MICRO" ] || die "no $MICRO: configure $BUILD with -DFIXER_BENCH=ON and build it"
  echo "bench: microbenchmarks of the record path"
  MICRO_OUT=$(TMPDIR=$DATA "$MICRO" --benchmark_min_time=0.2 2>&1) || die "record_path_bench failed: $MICRO_OUT"
  {
    echo
    echo "## Record path (Google Benchmark, \`record_path_bench --benchmark_min_time=0.2\`)"
    echo
    echo "One iteration of BM_Record* is one record of the copy loop through the real statements:"
    echo "read under the input layout, trimmed length, output layout built by an internal write,"
    echo "write. Short: lines of 50 to 85 characters; long: lines of 9,900 to 10,399 characters."
    echo
    echo '```'
    # The library's note that it was built without optimisation concerns the library, not the code measured.
    grep -v '^\*\*\*WARNING\*\*\* Library was built as DEBUG' <<< "$MICRO_OUT"
    echo '```'
  } >> "$RESULTS"
fi

cat "$RESULTS"
echo "bench: the table is in $RESULTS, the data in $DATA"
