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
# Each count is split into the steps of the copy loop: the read statement, the
# write statement, the layout build, the loop's own work (the test for the
# end-of-file mark, the trim, the item lists) and "other" (whatever lies
# outside the loop), which sum to the count. The split comes from the debug
# information of the same build (make count builds with -g, which leaves the
# code as it is): every instruction that callgrind counts in the loop function,
# and every call made from it, is followed through its chain of inlined calls
# to the statement of the loop that it belongs to. Within each step the source
# files of the instructions, and the functions it calls, are listed. A build
# without debug information gets the list of functions instead.
#
# With the floor program (bench/floor, built with the benchmarks) in BUILD_DIR,
# its instructions per record are counted the same way and printed beside.
#
# Environment: COUNT_DIR (default BUILD_DIR/bench/count) for the data and the
# counts; COUNT_OUT, a file that receives "N<TAB>count<TAB>floor count" lines
# (the floor's empty when it was not counted); COUNT_TOP (default 4) source
# files or functions listed per step (12 functions without debug information);
# COUNT_LOOP (default fixer::CopyAllRecords()) the function of the copy loop.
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
FLOOR=${FLOOR:-$BUILD/bench/floor}
LOOP=${COUNT_LOOP:-fixer::CopyAllRecords()}

[ -x "$FIXER" ] || die "no fixer program $FIXER (build it first)"
[ -x "$GEN" ] || die "no $GEN: configure $BUILD with -DFIXER_BENCH=ON and build it"
command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null ||
  die "no valgrind: run tools/install-deps bench"
STEPS=no
if command -v addr2line >/dev/null && command -v readelf >/dev/null &&
   readelf -S "$FIXER" 2>/dev/null | grep '\.debug_info' >/dev/null; then
  STEPS=yes
fi
FIXER_OBJECT=$(readlink -f "$FIXER")

mkdir -p "$DIR"
cd "$DIR"
SMALL=count-$SMALL_SIZE.txt
LARGE=count-$LARGE_SIZE.txt
NEW=new.txt
trap 'rm -f "$DIR/$NEW" "$DIR"/answers-*.txt "$DIR"/callgrind* "$DIR"/costs-*.tsv' EXIT
[ -f "$SMALL" ] || "$GEN" "$SMALL_SIZE" > "$SMALL"
[ -f "$LARGE" ] || "$GEN" "$LARGE_SIZE" > "$LARGE"
records=$(($(wc -l < "$LARGE") - $(wc -l < "$SMALL")))

count_run() {  # OLDNAME N OUTFILE
  local answers=answers-$2.txt
  rm -f "$NEW"
  printf '%s\n%s\n%s\n' "$1" "$NEW" "$2" > "$answers"
  # Every instruction's own address: the steps follow it through the debug information.
  valgrind --tool=callgrind --dump-instr=yes --compress-strings=no --compress-pos=no \
    --callgrind-out-file="$3" "$FIXER" < "$answers" > /dev/null 2> callgrind.log ||
    die "callgrind run of the fixer (N=$2, $1) failed: $(tail -3 callgrind.log)"
  rm -f "$NEW"
}
total_of() { awk '/^(summary|totals):/ { print $2; exit }' "$1"; }
floor_run() {  # OLDNAME N -> the floor program's instructions
  valgrind --tool=callgrind --callgrind-out-file=callgrind-floor.out "$FLOOR" "$2" "$1" "$NEW" > /dev/null 2> callgrind.log ||
    die "callgrind run of the floor program (N=$2, $1) failed: $(tail -3 callgrind.log)"
  rm -f "$NEW"
  total_of callgrind-floor.out
}

# The loop function's costs in one callgrind output, times SIGN:
# "S<TAB>address<TAB>count" for its own instructions, "C<TAB>address<TAB>callee<TAB>count"
# for the calls it makes (the callee's instructions and all below it).
loop_costs() {  # CALLGRIND_OUT SIGN
  awk -v loop="$LOOP" -v object="$FIXER_OBJECT" -v sign="$2" -F ' ' '
    /^ob=/ { ob = substr($0, 4); next }
    /^fn=/ { inloop = ob == object && index(substr($0, 4), loop) == 1; call = 0; next }
    /^cfn=/ { callee = substr($0, 5); next }
    /^calls=/ { call = 1; next }
    /^0x/ {
      if (inloop) { if (call) c[$1 "\t" callee] += sign * $3; else s[$1] += sign * $3 }
      call = 0; next }
    END { for (k in s) print "S\t" k "\t" s[k]; for (k in c) print "C\t" k "\t" c[k] }' "$1"
}

# Reads the costs of loop_costs (both runs; they are summed by address) and
# the chains of addr2line for their addresses, and prints the steps per
# record. The step of an address: the statement of the loop's source that its
# outermost call site lies in (ReadStatement, WriteStatement, BuildLayoutText
# or InternalWrite by name; any other line of the loop is its own work); when
# the loop's line names none of them, the function inlined there or called
# from there by its name, then the innermost source file by its folder
# (recio/input/ the read, recio/output/ the write, fixer/build_layout_text the
# layout build, fixer/ the loop). What none of these places is "other".
steps_of() {  # COSTS CHAINS RECORDS TOTAL
  awk -F '\t' -v records="$3" -v total="$4" -v loop="$LOOP" -v root="$(dirname "$HERE")/" -v top="${COUNT_TOP:-4}" '
    function bare(name,   depth, i, ch) {  # the name without its parameters and clone suffix
      sub(/ \[clone [^]]*\]$/, "", name)
      if (name !~ /\)$/) return name
      depth = 0
      for (i = length(name); i > 0; i--) {
        ch = substr(name, i, 1)
        if (ch == ")") depth++
        else if (ch == "(" && --depth == 0) break
      }
      return i > 1 ? substr(name, 1, i - 1) : name
    }
    function by_name(name) {
      name = bare(name)
      if (name ~ /BuildLayoutText|InternalWrite/) return "layout"
      if (name ~ /ReadStatement/) return "read"
      if (name ~ /WriteStatement/) return "write"
      if (name ~ /^fixer::/) return "loop"
      return ""
    }
    function by_file(file) {
      if (file ~ /\/recio\/input\//) return "read"
      if (file ~ /\/recio\/output\//) return "write"
      if (file ~ /\/fixer\/build_layout_text/) return "layout"
      if (file ~ /\/fixer\//) return "loop"
      return ""
    }
    # The step of every line of a source file of the loop, by the statement
    # that the line is part of (from the end of the last statement or brace).
    function load(file,   line, n, text, i, first, step, code) {
      loaded[file] = 1
      n = 0; first = 1; text = ""
      while ((getline line < file) > 0) {
        n++
        code = line; sub(/\/\/.*/, "", code)
        text = text " " code
        if (code ~ /[;{}][ \t]*$/) {
          step = text ~ /BuildLayoutText|InternalWrite/ ? "layout" : text ~ /ReadStatement/ ? "read" : text ~ /WriteStatement/ ? "write" : ""
          for (i = first; i <= n; i++) line_step[file ":" i] = step
          first = n + 1; text = ""
        }
      }
      close(file)
    }
    function of_line(at,   file) {
      file = at; sub(/:[0-9]+( .*)?$/, "", file)
      if (!(file in loaded)) load(file)
      sub(/ .*$/, "", at)
      return line_step[at]
    }
    function short(file) { if (index(file, root) == 1) file = substr(file, length(root) + 1); sub(/:[0-9]+( .*)?$/, "", file); return file }
    FNR == 1 { part++ }
    part == 1 { cost[$1 "\t" $2 "\t" $3] += $NF; if ($1 == "C") callee[$1 "\t" $2 "\t" $3] = $3; next }
    # addr2line -p: "0xADDRESS: FUNCTION at FILE:LINE", then " (inlined by) FUNCTION at FILE:LINE"
    /^0x/ {
      address = $0; sub(/:.*/, "", address); sub(/^0x0*/, "0x", address)
      frames[address] = 0 }
    { frame = $0; sub(/^(0x[0-9a-f]+: | \(inlined by\) )/, "", frame)
      at = frame; sub(/^.* at /, "", at); name = frame; sub(/ at [^ ]*$/, "", name)
      k = ++frames[address]; fname[address, k] = name; fat[address, k] = at }
    END {
      for (key in cost) {
        split(key, f, "\t"); address = f[2]; sub(/^0x0*/, "0x", address)
        n = frames[address]; outer = 0
        for (k = n; k >= 1; k--) if (index(fname[address, k], loop) == 1) { outer = k; break }
        step = ""
        if (outer) {
          step = of_line(fat[address, outer])
          if (step == "" && outer > 1) step = by_name(fname[address, outer - 1])
          if (step == "" && f[1] == "C" && outer == 1) step = by_name(f[3])
          if (step == "" && outer > 1) step = by_file(fat[address, 1])
          if (step == "" && outer == 1) step = "loop"
        }
        if (step == "") step = "other"
        # The innermost frame in the sources of this tree (not a compiler header).
        inner = 1
        while (inner < n && index(fat[address, inner], root) != 1) inner++
        where = f[1] == "C" ? "calls " bare(f[3]) : short(fat[address, inner])
        sum[step] += cost[key]; part_of[step "\t" where] += cost[key]
        inside += cost[key]
      }
      sum["other"] += total - inside
      # Much outside the loop means that the loop function was not found (renamed?
      # see COUNT_LOOP) or that per-record work moved out of it.
      if (sum["other"] > 0.05 * total)
        printf "count: %.1f instructions per record are outside the four steps: see COUNT_LOOP and the patterns in bench/count.sh\n", sum["other"] / records > "/dev/stderr"
      split("read write layout loop other", order, " ")
      label["read"] = "read statement"; label["write"] = "write statement"
      label["layout"] = "layout build"; label["loop"] = "loop itself"; label["other"] = "other"
      for (i = 1; i <= 5; i++) {
        s = order[i]
        printf "  %-16s %6.1f\n", label[s], sum[s] / records
        m = 0
        for (pw in part_of) {
          split(pw, g, "\t")
          if (g[1] == s && part_of[pw] / records >= 0.5) list[++m] = sprintf("%.1f\t%s", part_of[pw] / records, g[2])
        }
        # the largest first
        for (a = 2; a <= m; a++) { v = list[a]; split(v, h, "\t"); for (b = a - 1; b >= 1; b--) { split(list[b], e, "\t"); if (e[1] + 0 >= h[1] + 0) break; list[b + 1] = list[b] } list[b + 1] = v }
        for (a = 1; a <= m && a <= top; a++) { split(list[a], h, "\t"); printf "  %22.1f  %s\n", h[1], h[2] }
        if (m > top) { rest = 0; for (a = top + 1; a <= m; a++) { split(list[a], h, "\t"); rest += h[1] } printf "  %22.1f  (%d more)\n", rest, m - top }
        delete list
      }
    }' "$1" "$2"
}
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
[ "$STEPS" = yes ] || echo "count: $FIXER has no debug information: the functions instead of the steps (make count builds with -g)"
for n in 80 5 10000; do
  count_run "$SMALL" "$n" callgrind-small.out
  count_run "$LARGE" "$n" callgrind-large.out
  small=$(total_of callgrind-small.out)
  large=$(total_of callgrind-large.out)
  PER_RECORD[$n]=$(awk -v a="$small" -v b="$large" -v r="$records" 'BEGIN { printf "%.0f", (b - a) / r }')
  floor=
  if [ -x "$FLOOR" ]; then
    floor=$(awk -v a="$(floor_run "$SMALL" "$n")" -v b="$(floor_run "$LARGE" "$n")" -v r="$records" 'BEGIN { printf "%.0f", (b - a) / r }')
    echo "N=$n: ${PER_RECORD[$n]} instructions per record (the floor program: $floor)"
  else
    echo "N=$n: ${PER_RECORD[$n]} instructions per record"
  fi
  if [ "$STEPS" = yes ]; then
    { loop_costs callgrind-small.out -1; loop_costs callgrind-large.out 1; } > costs-$n.tsv
    cut -f2 costs-$n.tsv | sort -u | addr2line -e "$FIXER" -i -f -C -p -a > costs-chains.tsv
    steps_of costs-$n.tsv costs-chains.tsv "$records" "$((large - small))"
  else
    { functions_of callgrind-small.out | sed 's/^/-/'; functions_of callgrind-large.out; } |
      awk -F '\t' -v r="$records" '{ d[$2] += $1 }
                                   END { for (f in d) if (d[f] / r >= 0.5) printf "%.1f\t%s\n", d[f] / r, f }' |
      sort -t "$(printf '\t')" -k1,1gr | head -"${COUNT_TOP:-12}" | sed 's/^/  /'
  fi
  [ -z "${COUNT_OUT:-}" ] || printf '%s\t%s\t%s\n' "$n" "${PER_RECORD[$n]}" "$floor" >> "$COUNT_OUT"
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
