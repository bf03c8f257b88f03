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
// a statement compiles when it starts unless the same bytes were compiled
// before and are kept.
struct Layout {
  union {
    const CompiledLayout* compiled;  // a constant layout (kConstant)
    const char* text;                // a text in a field, of `length` characters
  };
  int32_t length;  // kConstant for a constant layout
  static constexpr int32_t kConstant = -1;
};
// A field of `length` characters; a negative length is an empty text.
inline Layout LayoutField(const char* text, int32_t length) {
  Layout layout;
  layout.text = text;
  layout.length = length < 0 ? 0 : length;
  return layout;
}
// A constant layout from its text, which must live for the whole run and
// never change.
Layout PrepareLayout(const char* text);

// What the call site of a prepared read statement promises about its items
// between two of its executions: nothing, or that it never writes them
// (kUntouched: the characters of its items change only by read statements).
// With that promise, the characters that the last read left blank and that
// this read would blank again are not written again. Internal writes into
// the items are the layer's own and need no promise.
enum class ItemsSinceLastRead { kUnknown, kUntouched };

// A statement prepared at its call site: a record of the call site's own,
// made once (static) and handed to each execution of the statement, in which
// the layer keeps what it found: the unit of the number and the compiled form
// of the layout text. The layer trusts nothing in it without its ticket, and
// finds a layout text by its bytes. A statement that is not prepared runs the
// same way with a record made for the occasion. The fields are the layer's
// own (PreparedLookup, recio/statements/prepared_statement.h).
class PreparedLookup;
class PreparedStatement {
 public:
  PreparedStatement() = default;
  // A read statement's record, with the promise of its call site about its
  // items (ItemsSinceLastRead), given once for every execution.
  explicit PreparedStatement(ItemsSinceLastRead itemsPromise)
      : itemsUntouched_(itemsPromise == ItemsSinceLastRead::kUntouched ? -1 : 0) {}

 private:
  friend class PreparedLookup;
  Unit* unit_ = nullptr;
  const CompiledLayout* form_ = nullptr;
  const char* formText_ = nullptr;
  uint64_t unitTicket_ = 0;
  uint64_t formTicket_ = 0;
  int32_t number_ = 0;
  int32_t formLength_ = 0;
  int32_t itemsUntouched_ = 0;
};

// Returns 0, or -1 when an end of file was met and hasEndOfFileBranch is set.
// When the statement completes, `taken` (if given) receives the number of
// characters that it stored from the record into its character items; the
// blanks that fill a field beyond the record's data do not count.
int32_t ReadStatement(int32_t unit, Layout layout, const TransferItem* items, int itemCount,
                      bool hasEndOfFileBranch, int32_t* taken = nullptr);
void WriteStatement(int32_t unit, Layout layout, const TransferItem* items, int itemCount);
void InternalWrite(char* field, int32_t fieldLength, Layout layout, const TransferItem* items,
                   int itemCount);
// The same statements, prepared at their call site. The internal write takes
// its layout by reference: a constant one is not copied for each execution.
int32_t ReadStatement(PreparedStatement& prepared, int32_t unit, Layout layout, const TransferItem* items,
                      int itemCount, bool hasEndOfFileBranch, int32_t* taken = nullptr);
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
