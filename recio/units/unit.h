// Units of the record layer and the state that the operations on them share.
//
// A unit connects a unit number to the console, a disk file, a device or the
// internal record. Its buffer state is two indices: `next` (the next byte to
// take or to fill) and `last` (the last valid byte on input, the last byte
// that may be filled on output; -1 when empty).
//
// Map of the record layer, one folder to a concern:
//   recio.h      the program's interface
//   units/       unit.h (the layer's own: units, statements, output and input
//                steps), start, selection, close, the raise and the stop
//   output/      record output: placing, ending and writing out records
//   input/       record input: reading, refilling, fields, line_end.h
//   layouts/     layout.h: compiling layout texts, their plans, keeping them
//                (kept_layouts.h), the walk
//   statements/  the read, write and internal write statements; which path
//                each takes: straight_paths.h
//   connection/  names.h: names, connection and inquiry
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "frame/frame.h"
#include "platform/platform.h"

namespace recio {

enum UnitKind : int32_t { kInternal = 0, kConsole = 1, kDisk = 3 };

namespace flag {
inline constexpr uint32_t kDataPending = 0x01;       // buffer holds unwritten output
inline constexpr uint32_t kLineEndSuppressed = 0x02;  // console: record continues without prefix
// Console-type units: the last record written still owes its CR LF, which
// the next record's carriage control, a read of the shared console, the stop
// or the close writes. Only console-type units set it; a read clears it.
inline constexpr uint32_t kLineEndPending = 0x08;
inline constexpr uint32_t kEndOfFile = 0x20;
inline constexpr uint32_t kConsoleAlias = 0x40;  // connected to CON: statements go to the console
// Disk units: the unit is in writing state, its file already cut (or just
// created), so the next write cuts nothing and a read writes out the buffer
// first. FlushOutput and the close end the state. Only disk units set it.
inline constexpr uint32_t kWriting = 0x80;
// 0x04 (delete on close) and 0x10 (blanks count as zeros) stay free: only
// scratch connections and the blank mode ZERO would set them, and no
// connection here makes either. Every close keeps its file; numeric input
// ignores blanks.
}  // namespace flag

enum Action : int32_t { kActionRead = 1, kActionReadWrite = 2, kActionWrite = 3 };

inline constexpr int32_t kConsoleBufferSize = 132;
inline constexpr int32_t kDiskBufferSize = 1024;

struct Unit {
  char* name;            // owned, NUL terminated
  int32_t handleEntry;   // index of its entry in the handle table (Units::handles)
  int32_t kind;          // UnitKind
  uint32_t flags;        // flag::
  char* buffer;          // owned, bufferSize + 1 bytes (room for an added LF)
  int32_t next;          // index of the next byte to take or fill
  int32_t last;          // index of the last valid (input) or fillable (output) byte
  int32_t bufferSize;    // 132 console, 1024 disk, 0 internal
  int64_t filePosition;  // bytes moved through the handle since the connection
  // Console-type units reading a pipe: bytes that the last read brought after
  // the line of its piece, kept behind `last` for the next piece.
  int32_t waiting;
  // What the connection settled and which failure last met the unit. The
  // program reads none of them: the handle's own access decides what a
  // statement may do, and a failure goes to the report.
  int32_t action;        // Action of the open that succeeded; READWRITE for the console units
  int32_t share;         // 2: others may read and write
  int32_t lastFailure;   // printed number of the last failure while current; 0 at selection
  // No column, record length or record number: no layout here has position
  // descriptors and no connection is direct.
};

inline constexpr int kSlotCount = 64;
inline constexpr int32_t kDefaultUnit = INT32_MIN;  // the asterisk unit; also marks a free slot

struct Slot {
  int32_t number;  // kDefaultUnit when free
  Unit* unit;
};

struct HandleEntry {
  plat::Handle handle;
  bool inUse;
  bool isChar;
  bool isPipe;
};

struct Units {
  Slot slots[kSlotCount];            // slot 0: the console unit of the last console selection
  HandleEntry handles[kSlotCount];   // 0, 1, 2: the standard handles
  Unit* internal = nullptr;
  Unit* consoleInput = nullptr;
  Unit* consoleOutput = nullptr;  // the same unit as consoleInput when the console is shared
  int highestSlot = 0;            // no unit is connected in a slot above this one
  uint32_t slotChanges = 0;       // counts every slot taken or freed by a connection or a close
};
// The one unit table of the process. The table and the other state below are
// declared only inside their accessors (and defined in start_units.cpp), so
// that the accessor is the one way to them.
inline Units& Table() {
  extern Units g_units;
  return g_units;
}

inline bool SharedConsole() { return Table().consoleInput == Table().consoleOutput; }
inline plat::Handle PlatformHandle(const Unit* u) { return Table().handles[u->handleEntry].handle; }
inline bool HandleIsChar(const Unit* u) { return Table().handles[u->handleEntry].isChar; }
inline bool HandleIsPipe(const Unit* u) { return Table().handles[u->handleEntry].isPipe; }
// The standard handles are entries 0, 1 and 2 of the handle table, which
// StartUnits sets up from the frame's record of them; the layer reads their
// handles and marks there and nowhere else.
inline constexpr int32_t kStdInputEntry = 0;
inline constexpr int32_t kStdOutputEntry = 1;
inline const HandleEntry& StdInput() { return Table().handles[kStdInputEntry]; }
inline const HandleEntry& StdOutput() { return Table().handles[kStdOutputEntry]; }

// The state of the statement under way (one at a time).
struct Statement {
  Unit* unit = nullptr;       // the current unit, which a failure report names; null for none
  bool hasEndOfFileBranch = false;
  int64_t placed = 0;         // characters placed in the output record so far
  int64_t pendingBlanks = 0;  // blanks owed ahead of the next characters
};
inline Statement& Current() {
  extern Statement g_statement;
  return g_statement;
}

// The records of the last failed platform write or length change.
struct PlatformFailure {
  bool lackOfSpace = false;
  uint32_t code = 0;
};
inline PlatformFailure& LastPlatformFailure() {
  extern PlatformFailure g_platformFailure;
  return g_platformFailure;
}

enum class Direction { kInput, kOutput };

// ---- Units ----------------------------------------------------------------------
void StartUnits();
// The unit that the search of the slots last found for each direction, with
// the slot changes it saw: while no slot has been taken or freed since, the
// same number finds the same unit.
struct LastFound {
  Unit* unit;
  int32_t number;
  uint32_t slotChanges;
};
extern LastFound g_lastFound[2];
// The unit chosen for a number from what its search of the slots found (null
// for nothing): the unit found, unless it is an alias of the console; the
// console unit of the direction for an alias, for 0 and the asterisk unit;
// the console's input or output unit for 5 and 6. Null: no unit.
Unit* ChooseUnit(Unit* found, int32_t number, Direction direction);
// The selection with the search of the slots, without the shortcut below.
Unit* SelectUnitInFull(int32_t number, Direction direction);
// The unit that the last selection in the direction found, when `number` is
// its number and no slot has changed since; otherwise null. The one place
// that looks at the last-found units.
inline Unit* LastFoundUnit(int32_t number, Direction direction) {
  const LastFound& last = g_lastFound[direction == Direction::kInput ? 0 : 1];
  if (!last.unit || last.number != number || last.slotChanges != Table().slotChanges) return nullptr;
  return last.unit;
}
// The selection of a statement's unit; null: no unit. A number that finds
// the unit it found last takes it without a search, and a unit that is no
// alias of the console is chosen in line.
inline Unit* SelectUnit(int32_t number, Direction direction) {
  Unit* u = LastFoundUnit(number, direction);
  if (!u) return SelectUnitInFull(number, direction);
  if (u->flags & flag::kConsoleAlias) return ChooseUnit(u, number, direction);
  u->lastFailure = 0;
  Current().unit = u;
  return u;
}
void CloseUnit(int32_t number);
void CloseAllUnits();
// Closes a handle opened by name and frees its entry; 0, 1 and 2 stay open.
void CloseHandleEntry(int32_t entry);
// A unit record with a buffer of `bufferSize` bytes and a copy of `name`;
// raises F6700 when memory cannot be had. ReleaseUnit frees all of it.
Unit* CreateUnit(const char* name, size_t nameLength, int32_t kind, int32_t bufferSize);
void ReleaseUnit(Unit* unit);

// ---- Failures ----------------------------------------------------------------------
// Thrown by RaiseRunError to the entry of the statement under way.
struct RunErrorRaised {
  int number;
  bool endOfFile;
};
// Marks the current unit with the failure, then abandons the statement.
[[noreturn]] void RaiseRunError(int number, bool endOfFile = false);
// At a statement's entry: the end-of-file branch takes an end of file (-1);
// anything else is reported and ends the run.
int32_t ConcludeRaise(const RunErrorRaised& raised);

// Runs a statement body; returns 0, or -1 for an end of file taken by the
// statement's end-of-file branch. Other failures end the run.
template <class Body>
[[gnu::always_inline]] inline int32_t RunStatement(Body&& body) {
  try {
    body();
    return 0;
  } catch (const RunErrorRaised& raised) {
    return ConcludeRaise(raised);
  }
}

// Every statement starts here: its kind, no unit current yet, and whether it
// has an end-of-file branch.
void BeginStatement(frame::StatementKind kind, bool hasEndOfFileBranch);

// ---- Output ------------------------------------------------------------------------
void StartWrite(Unit* u);
void PutOutputCharsInRuns(Unit* u, int64_t count, const char* chars);
// The n bytes (N to 2N of them) as a block of N from their start and one
// that ends where they end, which overlap below 2N.
template <size_t N>
inline void CopyHeadAndTail(char* to, const char* from, size_t n) {
  char head[N], tail[N];
  __builtin_memcpy(head, from, N);
  __builtin_memcpy(tail, from + n - N, N);
  __builtin_memcpy(to, head, N);
  __builtin_memcpy(to + n - N, tail, N);
}
// More than 128 bytes, by the library's copy (put_output_chars.cpp).
void CopyLongChars(char* to, const char* from, size_t n);
// Copies n bytes; the short pieces of layout texts, digits, line ends and
// records (up to 128 bytes) without a library call.
[[gnu::always_inline]] inline void CopyChars(char* to, const char* from, size_t n) {
  if (n > 128) {
    CopyLongChars(to, from, n);
  } else if (n > 64) {
    // Blocks of 32 from the start, the last one ending where the n end.
    char block[32];
    for (size_t i = 0; i + 32 < n; i += 32) {
      __builtin_memcpy(block, from + i, 32);
      __builtin_memcpy(to + i, block, 32);
    }
    __builtin_memcpy(block, from + n - 32, 32);
    __builtin_memcpy(to + n - 32, block, 32);
  } else if (n > 32) {
    CopyHeadAndTail<32>(to, from, n);
  } else if (n >= 16) {
    CopyHeadAndTail<16>(to, from, n);
  } else if (n >= 8) {
    CopyHeadAndTail<8>(to, from, n);
  } else if (n >= 4) {
    CopyHeadAndTail<4>(to, from, n);
  } else if (n >= 2) {
    CopyHeadAndTail<2>(to, from, n);
  } else if (n == 1) {
    *to = *from;
  }
}
// n blanks; up to 32 of them by overlapping stores, without a library call.
inline void FillBlanks(char* to, size_t n) {
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  if (n == 0) return;
  if (n > 32) {
    __builtin_memset(to, ' ', n);
  } else if (n >= 8) {
    const size_t half = n >= 16 ? 8 : 0;
    __builtin_memcpy(to, &kBlanks, 8);
    __builtin_memcpy(to + half, &kBlanks, 8);
    __builtin_memcpy(to + n - 8 - half, &kBlanks, 8);
    __builtin_memcpy(to + n - 8, &kBlanks, 8);
  } else if (n >= 4) {
    __builtin_memcpy(to, &kBlanks, 4);
    __builtin_memcpy(to + n - 4, &kBlanks, 4);
  } else if (n >= 2) {
    __builtin_memcpy(to, &kBlanks, 2);
    __builtin_memcpy(to + n - 2, &kBlanks, 2);
  } else if (n == 1) {
    *to = ' ';
  }
}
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
void EndConsoleOutputRecord(Unit* u);
// Ends the current record. A disk record ends with CR LF, which stays in the
// buffer like its characters; the internal record receives blanks to the end
// of its field, so that a further character finds no room; a console record
// is written now (EndConsoleOutputRecord).
inline void EndInternalRecord(Unit* u) {
  FillBlanks(u->buffer + u->next, static_cast<size_t>(u->last + 1 - u->next));
  u->next = u->last + 1;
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
void WriteRecordPiece(Unit* u, int32_t n);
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
void CutFileAtFirstWrite(Unit* u);
int SetFileLength(plat::Handle h, int64_t length);

// ---- Input -------------------------------------------------------------------------
int64_t RawRead(plat::Handle h, char* buffer, uint32_t count);
int64_t ReadPipePiece(Unit* u, int64_t n);
int64_t ReadPipeLine(Unit* u);
char RefillInput(Unit* u);
inline char NextInputChar(Unit* u) {
  if (u->next > u->last) return RefillInput(u);
  return u->buffer[u->next++];
}
inline void UnreadInputChar(Unit* u) { --u->next; }
// For the code that moves runs of input: makes sure a byte is there to take,
// refilling when the buffer is used up; the refill's first byte stays untaken.
inline void EnsureInput(Unit* u) {
  if (u->next > u->last) {
    RefillInput(u);
    u->next = 0;
  }
}
// `ended`: the field ended at the record's CR or LF, which stays in the
// record, so every further field of the record receives only blanks.
struct FieldRead {
  int32_t stored;  // characters of the record stored, before the blanks
  bool ended;
};
// The characters of the variable from `blankFrom` to its end are blanks
// already, unless the field's copy reaches them: only the others are filled
// (blankFrom = length when nothing is known).
FieldRead ReadCharField(Unit* u, char* variable, int32_t length, int32_t width, int32_t blankFrom);
void EndInputRecord(Unit* u);
size_t ReadNameReply(char* buffer, size_t capacity);
inline constexpr size_t kNameReplyCapacity = 260;

}  // namespace recio
