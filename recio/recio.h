// The record layer as the program sees it: transfer statements under layout
// texts, connection and inquiry by name, and the stop. The units, their
// buffers and flags and the compiled forms of layouts stay behind it.
#pragma once

#include <cstdint>

namespace recio {

struct CompiledLayout;  // the layer's own
struct Unit;            // the layer's own

// One entry of a statement's item list.
struct TransferItem {
  enum Kind : uint8_t { kChars, kCharRun, kInteger };
  union {
    char* chars;        // kChars, kCharRun: first character
    int32_t* variable;  // kInteger on input
  };
  int32_t length;     // kChars: length; kCharRun: length of each field
  int32_t count;      // kCharRun: number of fields (below 1: nothing moves)
  int32_t value;      // kInteger on output
  Kind kind;
};
inline TransferItem Chars(char* first, int32_t length) {
  return {{first}, length, 1, 0, TransferItem::kChars};
}
inline TransferItem CharRun(char* first, int32_t length, int32_t count) {
  return {{first}, length, count, 0, TransferItem::kCharRun};
}
inline TransferItem IntegerIn(int32_t* variable) {
  TransferItem item{{nullptr}, 0, 1, 0, TransferItem::kInteger};
  item.variable = variable;
  return item;
}
inline TransferItem IntegerOut(int32_t value) {
  return {{nullptr}, 0, 1, value, TransferItem::kInteger};
}

// A layout: a constant one, compiled once, or a text held in a field, which
// a statement compiles when it starts unless the same text was compiled
// before and is kept.
struct Layout {
  const CompiledLayout* compiled;  // a constant layout; null for a text in a field
  const char* text;
  int32_t length;
  // The caller's word that the last internal write before this statement
  // filled the field, and that nothing has written into it since.
  bool filledJustBefore = false;
  // The caller's word that the field has held the same text since the
  // prepared statement first ran with its layout in this field.
  bool sameTextAsEver = false;
};
inline Layout LayoutField(const char* text, int32_t length) { return {nullptr, text, length}; }
// A text in a field that the internal write just before the statement made,
// the field untouched since: the statement may take the compiled form that
// the fill carries without comparing the field with the text it made.
inline Layout LayoutFieldJustFilled(const char* text, int32_t length) { return {nullptr, text, length, true}; }
// A text in a field that has not changed since the prepared statement first
// ran with it: the statement may take the form it kept for that field
// without comparing the field with the kept text. A statement that is not
// prepared, or that kept its form for another field, compares as usual.
inline Layout LayoutFieldUnchanged(const char* text, int32_t length) {
  return {nullptr, text, length, false, true};
}
// A constant layout from its text, which must live for the whole run and
// never change.
Layout PrepareLayout(const char* text);

// What the caller of a read statement knows of its items: nothing, or that
// it has not written them since its last read statement on the same items.
// With that word, the characters that the last read left blank and that this
// read would blank again are not written again.
enum class ItemsSinceLastRead { kUnknown, kUntouched };

// A statement prepared at its call site: a record of the call site's own,
// made once (static) and handed to each execution of the statement, which
// keeps in it what does not change between executions. The caller makes it
// and leaves it to the layer; the layer trusts nothing in it without its
// ticket. A statement that is not prepared runs the same way with a record
// made for the occasion.
struct PreparedStatement {
  // The unit that the number found, while the unit table's ticket is the one
  // it had then (no unit connected or closed since). Console units are found
  // again each time: their selection has steps of its own.
  Unit* unit = nullptr;
  int32_t number = 0;
  uint32_t unitTicket = 0;
  // The kept compiled form of the last text that the statement found in its
  // layout field, with the kept copy of that text, while the table of kept
  // forms has the ticket it had then (no form replaced or added since).
  const CompiledLayout* form = nullptr;
  const char* formText = nullptr;
  const char* formField = nullptr;  // the field that held the text then
  int32_t formLength = 0;
  uint32_t formTicket = 0;
  // The last form came with the text of the last template fill: a statement
  // whose field an internal write fills anew each time looks there first.
  bool formFromFill = false;
};

// Returns 0, or -1 when an end of file was met and hasEndOfFileBranch is set.
// When the statement completes, `taken` (if given) receives the number of
// characters that it stored from the record into its character items; the
// blanks that fill a field beyond the record's data do not count.
int32_t ReadStatement(int32_t unit, Layout layout, const TransferItem* items, int itemCount,
                      bool hasEndOfFileBranch, int32_t* taken = nullptr,
                      ItemsSinceLastRead since = ItemsSinceLastRead::kUnknown);
void WriteStatement(int32_t unit, Layout layout, const TransferItem* items, int itemCount);
void InternalWrite(char* field, int32_t fieldLength, Layout layout, const TransferItem* items,
                   int itemCount);
// The same statements, prepared at their call site. The internal write takes
// its layout by reference: a constant one is not copied for each execution.
int32_t ReadStatement(PreparedStatement& prepared, int32_t unit, Layout layout, const TransferItem* items,
                      int itemCount, bool hasEndOfFileBranch, int32_t* taken = nullptr,
                      ItemsSinceLastRead since = ItemsSinceLastRead::kUnknown);
void WriteStatement(PreparedStatement& prepared, int32_t unit, Layout layout, const TransferItem* items,
                    int itemCount);
void InternalWrite(PreparedStatement& prepared, char* field, int32_t fieldLength, const Layout& layout,
                   const TransferItem* items, int itemCount);

// The status of a connection: OLD, the file must exist; UNKNOWN, it is opened
// when it exists and created otherwise. NEW, create it, is what UNKNOWN
// becomes for a file that does not exist; the program never asks for it.
enum class OpenStatus { kOld, kNew, kUnknown };
void ConnectUnit(int32_t unit, const char* name, int32_t nameLength, OpenStatus status);
struct Inquiry {
  bool exists;
  bool connected;
};
Inquiry InquireByName(const char* name, int32_t nameLength);

// The end of the records for a unit: a disk file that no write statement
// has reached since its connection is cut where the first write would cut
// it, so that it holds what was written, nothing; a device, a pipe or a file
// written already is left as it is. Fails as that first write would (F6421
// for a file that may not be written).
void CutFileIfUnwritten(int32_t unit);

[[noreturn]] void StopRun();
void StartUnits();

}  // namespace recio
