// The layout-text compiler and interpreter on arbitrary 20-character fields.
//
// Input: the first 20 bytes are the layout text (blanks when the input is
// shorter); each further byte adds one item of an internal write: an even
// byte a character item of 1 to 32 characters, an odd byte an integer item
// whose value is the next four bytes. The write is driven as the internal
// write statement drives it: the compiled layout walked by AdvanceLayout, the
// fields put with PutOutputChars, the record ended by EndOutputRecord.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "recio/statements/statement.h"
#include "recio/recio.h"
#include "support.h"

namespace {

constexpr int32_t kField = 20;
constexpr int kMaxItems = 8;

bool LayoutFailure(int n) {
  switch (n) {
    case 6205: case 6207: case 6509: case 6600: case 6700: case 6100: case 6101: case 6302:
    case 6303: case 6980: case 6981: case 6982: case 6983: case 6984: case 6985: case 6986:
    case 6987: case 6988: case 6989:
      return true;
  }
  return false;
}

bool CompileMarker(int n) { return n >= 6980 && n <= 6989; }

// The compiled form's own invariants: one terminal element, at the end;
// descriptors of A or I with a repeat of at least 1; text pieces inside the
// layout text.
void CheckCompiled(const recio::CompiledLayout& c, const char* text) {
  using E = recio::LayoutElement;
  fuzz::Check(c.count >= 1 && c.count <= recio::kLayoutCapacity, "element count in range");
  bool data = false;
  for (int32_t i = 0; i < c.count; ++i) {
    const E& e = c.elements[i];
    bool terminal = e.kind == E::kEnd || e.kind == E::kMarker;
    fuzz::Check(terminal == (i == c.count - 1), "exactly the last element ends the layout");
    switch (e.kind) {
      case E::kData:
        fuzz::Check(e.descriptor == 'A' || e.descriptor == 'I', "descriptor is A or I");
        fuzz::Check(e.repeat >= 1 && e.width >= 0, "repeat >= 1, width >= 0");
        data = true;
        break;
      case E::kText:
        fuzz::Check(e.textLength > 0 && e.text >= text && e.text + e.textLength <= text + kField,
                    "quoted text lies inside the layout text");
        break;
      case E::kMarker:
        fuzz::Check(CompileMarker(e.number), "a compile marker is one of 6980-6989");
        break;
      case E::kBreak:
      case E::kEnd:
        break;
    }
  }
  fuzz::Check(data == c.hasData, "hasData matches the elements");
}

struct Item {
  bool integer;
  int32_t length;
  int32_t value;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartUnitsOnce();
  static const char kSource[] = "abcdefghijklmnopqrstuvwxyz012345";

  // Exactly 20 bytes each, so that a step past either end is caught.
  std::unique_ptr<char[]> text(new char[kField]);
  std::unique_ptr<char[]> field(new char[kField]);
  std::memset(text.get(), ' ', kField);
  std::memcpy(text.get(), data, size < kField ? size : kField);
  std::memset(field.get(), '\x01', kField);

  std::vector<Item> items;
  for (size_t i = kField; i < size && items.size() < kMaxItems; ++i) {
    uint8_t b = data[i];
    if (b & 1) {
      uint32_t v = 0;
      for (int k = 0; k < 4 && i + 1 < size; ++k) v = v << 8 | data[++i];
      items.push_back({true, 0, static_cast<int32_t>(v)});
    } else {
      items.push_back({false, ((b >> 1) & 31) + 1, 0});
    }
  }

  recio::Current().kind = frame::StatementKind::kWrite;
  recio::Unit* u = recio::Table().internal;
  recio::Statement& s = recio::Current();
  s.unit = u;
  s.hasEndOfFileBranch = false;
  u->buffer = field.get();
  u->bufferSize = kField;
  u->next = 0;
  u->last = kField - 1;
  s.placed = 0;
  s.pendingBlanks = 0;

  int failure = 0;
  recio::FullLayoutRoom room;
  const recio::CompiledLayout& compiled = room.form;
  try {
    recio::CompileLayoutText(text.get(), kField, &room.form);
    CheckCompiled(compiled, text.get());
    recio::LayoutWalk walk{&compiled};
    for (const Item& item : items) {
      if (item.integer)
        fuzz::WalkPutInteger(walk, recio::TransferKind::kInternalWrite, u, item.value);
      else
        fuzz::WalkPutChars(walk, recio::TransferKind::kInternalWrite, u, kSource,
                           std::min<int32_t>(item.length, sizeof kSource - 1));
    }
    recio::AdvanceLayout(walk, recio::TransferKind::kInternalWrite, false);
    recio::EndOutputRecord(u);
  } catch (const recio::RunErrorRaised& raised) {
    failure = raised.number;
    if (!LayoutFailure(raised.number) || raised.endOfFile) {
      fuzz::Dump("layout", text.get(), kField);
      fuzz::Fail("failure F%d (end of file %d) is no layout or transfer failure", raised.number,
                 raised.endOfFile);
    }
  }
  if (!failure) {
    if (u->next != kField || u->last != kField - 1) {
      fuzz::Dump("layout", text.get(), kField);
      fuzz::Fail("internal write ended at %d of %d", u->next, kField);
    }
    for (int32_t i = 0; i < kField; ++i)
      if (field[i] == '\x01' && std::memchr(text.get(), '\x01', kField) == nullptr) {
        fuzz::Dump("layout", text.get(), kField);
        fuzz::Fail("field position %d was not filled", i + 1);
      }
  }
  u->buffer = nullptr;
  u->bufferSize = 0;
  s.unit = nullptr;
  return 0;
}
