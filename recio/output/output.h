// Record output: the characters of a statement placed into the unit's
// record, the record's end, the pieces written through the handle, the
// writing out of a unit's buffer, the cut of a file at its first write, and
// the edit of integers for I fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recio/byte_runs.h"
#include "recio/units/unit.h"

namespace recio {

// The records of the last failed platform write or length change.
struct PlatformFailure {
  bool lackOfSpace = false;
  uint32_t code = 0;
};
inline PlatformFailure& LastPlatformFailure() {
  extern PlatformFailure g_platformFailure;
  return g_platformFailure;
}

void StartWrite(Unit* u);
[[gnu::cold]] void PutOutputCharsInRuns(Unit* u, int64_t count, const char* chars);
// Places the pending blanks, then `count` characters. The common case, no
// blanks owed and room enough, is one copy; everything else goes in runs.
inline void PutOutputChars(Unit* u, int64_t count, const char* chars) {
  Statement& s = Current();
  if (s.pendingBlanks == 0 && count > 0 && count <= u->last - u->next + 1) {
    CopyChars(u->buffer + u->next, chars, static_cast<size_t>(count));
    u->next += static_cast<int32_t>(count);
    s.placed += count;
    u->flags |= flag::kDataPending;
    return;
  }
  PutOutputCharsInRuns(u, count, chars);
}
[[gnu::cold]] void EndConsoleOutputRecord(Unit* u);
// Ends the current record. A disk record ends with CR LF, which stays in the
// buffer like its characters; the internal record receives blanks to the end
// of its field, so that a further character finds no room; a console record
// is written now (EndConsoleOutputRecord).
inline void EndInternalRecord(Unit* u) {
  const int32_t end = u->last + 1;
  if (u->next < end) FillBlanks(u->buffer + u->next, static_cast<size_t>(end - u->next));
  u->next = end;
  Current().placed = 0;
}
inline void EndOutputRecord(Unit* u) {
  if (u->kind == kInternal) return EndInternalRecord(u);
  if (u->kind == kDisk)
    PutOutputChars(u, 2, "\r\n");
  else
    EndConsoleOutputRecord(u);
  Current().placed = 0;
}
[[gnu::cold]] void WriteRecordPiece(Unit* u, int32_t n);
// Judges a failed write or cut by the records of the platform failure: F6422
// for a lack of space, F6421 for a refused access or a locked region, and
// F6423 for any other error when `otherErrorsFail`; otherwise it returns.
void RaiseWriteFailure(bool otherErrorsFail);
struct Prefix {
  const char* bytes;
  uint32_t length;
};
Prefix CarriageControlPrefix(char first, bool lineEndPending);
int64_t RawWrite(plat::Handle h, bool isChar, const char* bytes, uint32_t n);
// RawWrite to standard output.
inline int64_t RawWriteStdOutput(const char* bytes, uint32_t n) {
  return RawWrite(StdOutput().handle, StdOutput().isChar, bytes, n);
}
void FlushOutput(Unit* u);
// What a read statement finds of output on its unit, ended before it reads:
// a disk unit in writing state is written out (FlushOutput); the shared
// console ends the open line of a prompt, with CR LF unless the line was
// continued. True when the unit held output, so that its buffer starts
// empty for input.
[[gnu::cold]] bool EndConsoleOutputForRead(Unit* u);
inline bool EndOutputForRead(Unit* u) {
  if (u->kind != kDisk) return EndConsoleOutputForRead(u);
  if (!(u->flags & flag::kWriting)) return false;
  FlushOutput(u);
  return true;
}
[[gnu::cold]] void CutFileAtFirstWrite(Unit* u);
int SetFileLength(plat::Handle h, int64_t length);

// "00" to "99": the digits of a value are taken two at a time. One table for
// the program, defined in format_integer_field.cpp: as an inline variable each
// file would carry a copy of its own for the linker to merge, which MinGW's
// link-time optimiser cannot place.
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
extern const DigitPairs kDigitPairs;

// The characters of an I output field: w characters into `out`, right-
// justified; w asterisks when the text does not fit.
void FormatIntegerFieldInFull(int32_t value, int32_t width, char* out);
// The digits of a value of one or two digits that fits into w columns, to
// the right of them; false for any other value.
inline bool PutShortDigits(int32_t value, int32_t width, char* out) {
  if (value < 0 || value >= 100 || width < (value < 10 ? 1 : 2)) return false;
  if (value < 10)
    out[width - 1] = static_cast<char>('0' + value);
  else
    CopyChars(out + width - 2, kDigitPairs.text + 2 * value, 2);
  return true;
}
inline void FormatIntegerField(int32_t value, int32_t width, char* out) {
  // One or two digits that fit (the numbers of layout texts): blanks, then
  // the digits.
  if (value >= 0 && value < 100 && width >= (value < 10 ? 1 : 2)) {
    for (int32_t i = 0; i < width - (value < 10 ? 1 : 2); ++i) out[i] = ' ';
    PutShortDigits(value, width, out);
    return;
  }
  FormatIntegerFieldInFull(value, width, out);
}
// The same into w columns that hold blanks already, which stay where the
// field has blanks.
inline void FormatIntegerFieldOverBlanks(int32_t value, int32_t width, char* out) {
  if (!PutShortDigits(value, width, out)) FormatIntegerFieldInFull(value, width, out);
}

}  // namespace recio
