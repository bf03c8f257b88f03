// Units of the record layer: the unit record, the unit table and the
// selection of a statement's unit.
//
// A unit connects a unit number to the console, a disk file, a device or the
// internal record. Its buffer state is two indices: `next` (the next byte to
// take or to fill) and `last` (the last valid byte on input, the last byte
// that may be filled on output; -1 when empty).
//
// Map of the record layer, one folder to a concern; each folder owns its
// header, and a folder uses only those below it:
//   recio.h      the program's interface
//   byte_runs.h  copies and blank fills of byte runs, used by every folder
//   units/       unit.h: the unit table and the selection;
//                statement_state.h: the state of the statement under way,
//                the raise
//   input/       input.h: record input: reading, refilling, fields, the
//                record end, the integer scan and conversion; line_end.h
//   output/      output.h: record output: placing, ending and writing out
//                records, the integer edit; beside input, neither uses the
//                other
//   layouts/     layout.h: compiling layout texts, their plans, the constant
//                layouts, keeping them (kept_layouts.h); above the units only
//   statements/  statement.h: the read, write and internal write statements,
//                the walk, the close and the stop; what a prepared statement
//                keeps: prepared_statement.h; the read mark: read_mark.h; the
//                template fill: template_fill.h; which path each takes:
//                straight_paths.h
//   connection/  names.h: names, connection and inquiry
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "recio/units/statement_state.h"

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
  // Counts every slot taken or freed by a connection or a close (64 bits:
  // it never comes round), the ticket of a unit found in a slot; from 1, so
  // that a ticket of 0 holds for no unit.
  uint64_t slotChanges = 1;
};
// The one unit table of the process. The table and the other state below are
// declared only inside their accessors (and defined in create_unit.cpp), so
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

enum class Direction { kInput, kOutput };

// The selection of a statement's unit, made current; null: no unit. A
// prepared statement keeps the unit it found (statements/prepared_statement.h).
Unit* SelectUnit(int32_t number, Direction direction);
// Closes a handle opened by name and frees its entry; 0, 1 and 2 stay open.
void CloseHandleEntry(int32_t entry);
// A unit record with a buffer of `bufferSize` bytes and a copy of `name`;
// raises F6700 when memory cannot be had. ReleaseUnit frees all of it.
Unit* CreateUnit(const char* name, size_t nameLength, int32_t kind, int32_t bufferSize);
void ReleaseUnit(Unit* unit);

}  // namespace recio
