#!/usr/bin/env bash
# The generated code of the copy loop: for each function that a record runs
# through, its size in instructions (the hot part, and the part the compiler
# moved out of line as cold) and the functions it calls. An inlining change
# shows here as a function that grows or shrinks by tens of instructions, or
# as a call that appears in the loop (bench/README.md).
#
#   bash bench/hot_code.sh BUILD_DIR      (a Release build: make count builds one)
set -euo pipefail
export LC_ALL=C
[ $# -ge 1 ] || { echo "usage: bash bench/hot_code.sh BUILD_DIR" >&2; exit 2; }
program=$1/fixer
[ -x "$program" ] || { echo "hot_code: no program $program" >&2; exit 1; }
command -v objdump >/dev/null || { echo "hot_code: no objdump (binutils)" >&2; exit 1; }

# The functions of the record path, by the start of their names.
hot='fixer::CopyAllRecords|fixer::BuildLayoutText|fixer::FindTrimmedLength|recio::ReadStatement\(recio::PreparedStatement|recio::WriteStatement\(recio::PreparedStatement|recio::InternalWrite\(recio::PreparedStatement'
objdump -d --no-show-raw-insn -C "$program" |
  awk -v hot="$hot" '
    /^[0-9a-f]+ <.*>:$/ {
      name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name)
      inside = name ~ "^(" hot ")"
      if (inside) { order[++n] = name; size[name] = 0 }
      next
    }
    inside && /^ +[0-9a-f]+:\t/ {
      size[name]++
      if ($0 ~ /\tcall /) {
        target = $0; sub(/^[^<]*</, "", target); sub(/>[^>]*$/, "", target); sub(/\+0x[0-9a-f]+$/, "", target)
        if ($0 !~ /</) target = "(indirect)"
        calls[name] = calls[name] (index(calls[name], "[" target "]") ? "" : "[" target "]")
      }
    }
    END {
      for (i = 1; i <= n; ++i) {
        f = order[i]
        printf "%5d  %s\n", size[f], f
        c = calls[f]; gsub(/\]\[/, "\n         calls ", c); gsub(/^\[|\]$/, "", c)
        if (c != "") printf "         calls %s\n", c
      }
    }'
