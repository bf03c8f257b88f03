// The transfer statements against the same transfer driven by hand, one field
// at a time over a freshly compiled layout (the walk of layout_fuzz.cpp). Each
// statement may take a shorter way for layouts it recognises; the bytes, the
// failure and, on input, the items and the characters taken must be the same.
//
// Input: byte 0 chooses the statement (b0 % 3: internal write, write to a
// disk file, read from one), whether the layout is a constant one or a text
// held in a field ((b0 / 3) % 2) and the text's length (34 - (b0 / 6) % 34:
// texts of up to 32 bytes are kept compiled, longer ones are not); byte 1
// chooses a byte of that text (b1 % the length) and the length of an
// internal write's field (2 + 3 * (b1 / 20), 2 to 38). Then 34 bytes that hold the
// text (blanks when the input is shorter, the bytes past its length unused),
// then the items: a byte b with b % 3 of 0 is a character item of
// 1 + (b >> 2) % 24 characters, 1 a run of fields of 1 + (b >> 2) % 8
// characters whose count is the next byte % 8, 2 an integer whose output
// value is the next four bytes. A read takes what follows as the file. Each
// statement runs three times: twice on the text as it is, then with the
// chosen byte changed, so that a kept layout is used again and then must not
// be.
//
// A read's call site may keep its items from one read to the next, and a
// prepared read's may promise never to write them (ItemsSinceLastRead,
// given when it is prepared); byte 1 chooses what it does between the reads
// ((b1 / 20) % 4): builds the items afresh; keeps them and promises; writes a
// character into them and promises nothing; or makes an internal write over
// the first character item and promises all the same. The walk is given the
// same items after the same stores, and blanks every field whole, so that a
// read that trusted a mark it should not have differs.
// With (b1 / 80) % 2, the second platform read of each file fails, which
// can end a read part-way through a field; the reads after it go on.
//
// The real statements are prepared ones when b1 is odd: one record serves
// the three runs, as a call site's would. Before the second run, (b1 / 2) % 3
// chooses what may make what the record keeps stale: nothing; the unit
// closed and connected again (the walk's unit too, so that both files see
// the same); or the kept form of the layout text replaced, by texts that
// share its home slot compiled until its slot holds another.
//
// A constant layout is compiled once for the first two runs, so that an
// internal write under a template finds there the texts that the first run
// made, as the runs of one layout would, and again for the changed text.
//
// With (b1 / 6) % 2, the field of a text held in a field is written by the
// layer itself: before each run an internal write under a template of
// quoted text fills it with its text (when the text has no apostrophe and
// fits a template), and the change before the last run is stored into it by
// a read statement, from a file that holds the changed text. The walk
// compiles what the read stored.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fault_seam.h"

#include "recio/statements/statement.h"
#include "recio/recio.h"
#include "support.h"

namespace {

constexpr int32_t kText = 34;
constexpr int kMaxItems = 8;
constexpr int kRuns = 3;

// A statement that fails reports before it ends the run; the target is linked
// so that the report comes here instead, and ends the statement with this.
struct Reported {
  int number;
};

}  // namespace

extern "C" __attribute__((used)) void __wrap__ZN5frame14ReportRunErrorEiNS_13StatementKindEPKcm(int number, frame::StatementKind,
                                                                                    const char*, size_t) {
  throw Reported{number};
}

namespace {

enum class Kind { kInternal, kWrite, kRead };

// The reads and writes of the platform, each handle's in order: their sizes
// asked and what they moved.
std::map<plat::Handle, std::string>& CallsMade() {
  static std::map<plat::Handle, std::string> calls;
  return calls;
}

// The read calls of each handle, and the one that fails (0: none).
std::map<plat::Handle, int>& ReadsMade() {
  static std::map<plat::Handle, int> reads;
  return reads;
}
int g_failingRead = 0;

bool TracedRead(plat::Handle h, void* buffer, uint32_t count, uint32_t* got) {
  if (++ReadsMade()[h] == g_failingRead) {
    CallsMade()[h] += "read " + std::to_string(count) + " made to fail\n";
    plat::SetLastError(plat::err::kAccessDenied);
    return false;
  }
  const bool ok = plat::os::kBackendCalls.read(h, buffer, count, got);
  CallsMade()[h] += "read " + std::to_string(count) + " " + (ok ? std::to_string(*got) : "failed") + "\n";
  return ok;
}

bool TracedWrite(plat::Handle h, const void* data, uint32_t n, uint32_t* written) {
  const bool ok = plat::os::kBackendCalls.write(h, data, n, written);
  CallsMade()[h] += "write " + std::to_string(n) + " " + (ok ? std::to_string(*written) : "failed") + "\n";
  return ok;
}

struct Item {
  recio::TransferItem::Kind kind;
  int32_t length;
  int32_t count;
  int32_t value;
};

// What a statement left: its failure (0 none, -1 an end of file), the items
// it read and the characters it took.
struct Outcome {
  int failure = 0;
  std::string chars;
  std::vector<int32_t> integers;
  int32_t taken = 0;
};

// The items' storage: every character item and run lies in one buffer, with
// a guard byte after each, so that a field moved too far shows.
struct Items {
  std::vector<Item> items;
  std::vector<size_t> at;  // offset of each item's characters
  std::string chars;
  std::vector<int32_t> integers;
  std::vector<recio::TransferItem> list;

  void Build(const std::vector<Item>& from, bool input) {
    static const char kSource[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    items = from;
    at.clear();
    chars.clear();
    for (const Item& item : items) {
      at.push_back(chars.size());
      size_t n = item.kind == recio::TransferItem::kInteger ? 0 : static_cast<size_t>(item.length) * item.count;
      for (size_t i = 0; i < n; ++i) chars += input ? '\x01' : kSource[(chars.size() * 7) % 62];
      chars += '\x02';
    }
    integers.assign(items.size(), -12345);
    list.clear();
    for (size_t i = 0; i < items.size(); ++i) {
      const Item& item = items[i];
      switch (item.kind) {
        case recio::TransferItem::kChars:
          list.push_back(recio::Chars(&chars[at[i]], item.length));
          break;
        case recio::TransferItem::kCharRun:
          list.push_back(recio::CharRun(&chars[at[i]], item.length, item.count));
          break;
        case recio::TransferItem::kInteger:
          list.push_back(input ? recio::IntegerIn(&integers[i]) : recio::IntegerOut(item.value));
          break;
      }
    }
  }
};

// The layout text as the statement sees it: a constant one, compiled once,
// ends at its first zero byte.
int32_t ConstantLength(const char* text, int32_t length) {
  return static_cast<int32_t>(strnlen(text, static_cast<size_t>(length)));
}

// The transfer of one statement by hand, after its start; the items one field
// at a time, then what the layout holds before its next descriptor or end.
int32_t WalkItems(recio::LayoutWalk& walk, recio::TransferKind transfer, recio::Unit* u, Items& items) {
  int32_t taken = 0;
  for (size_t i = 0; i < items.items.size(); ++i) {
    const Item& item = items.items[i];
    if (item.kind == recio::TransferItem::kInteger) {
      if (transfer == recio::TransferKind::kRead)
        items.integers[i] = fuzz::WalkGetInteger(walk, u);
      else
        fuzz::WalkPutInteger(walk, transfer, u, item.value);
      continue;
    }
    int32_t count = item.kind == recio::TransferItem::kChars ? 1 : item.count;
    for (int32_t j = 0; j < count; ++j) {
      char* field = &items.chars[items.at[i] + static_cast<size_t>(j) * item.length];
      if (transfer == recio::TransferKind::kRead)
        taken += fuzz::WalkGetChars(walk, u, field, item.length);
      else
        fuzz::WalkPutChars(walk, transfer, u, field, item.length);
    }
  }
  recio::AdvanceLayout(walk, transfer, false);
  return taken;
}

// A field of millions of columns moves as the walk would move it, at a cost
// that would only slow the search: a write whose text, before or after the
// change, has a field wider than a few loads is not run.
bool HasHugeField(const char* text, int32_t length) {
  recio::FullLayoutRoom room;
  const recio::CompiledLayout& compiled = room.form;
  recio::CompileLayoutText(text, length, &room.form);
  for (int32_t i = 0; i < compiled.count; ++i)
    if (compiled.elements[i].kind == recio::LayoutElement::kData && compiled.elements[i].width > 4096) return true;
  return false;
}

int FailureOf(const recio::RunErrorRaised& raised) { return raised.endOfFile ? -1 : raised.number; }

Outcome ReferenceStatement(Kind kind, const char* text, int32_t length, char* field, int32_t fieldLength,
                           Items& items) {
  Outcome out;
  recio::FullLayoutRoom compiled;
  try {
    recio::Unit* u;
    recio::TransferKind transfer;
    if (kind == Kind::kInternal) {
      recio::BeginStatement(frame::StatementKind::kWrite, false);
      u = recio::Table().internal;
      recio::Current().unit = u;
      u->buffer = field;
      u->bufferSize = fieldLength;
      u->next = 0;
      u->last = fieldLength - 1;
      recio::Current().placed = 0;
      recio::Current().pendingBlanks = 0;
      transfer = recio::TransferKind::kInternalWrite;
    } else if (kind == Kind::kWrite) {
      recio::BeginStatement(frame::StatementKind::kWrite, false);
      u = recio::SelectUnit(31, recio::Direction::kOutput);
      recio::StartWrite(u);
      transfer = recio::TransferKind::kWrite;
    } else {
      recio::BeginStatement(frame::StatementKind::kRead, true);
      u = recio::SelectUnit(31, recio::Direction::kInput);
      if (u->flags & recio::flag::kEndOfFile) recio::RaiseRunError(6405, true);
      transfer = recio::TransferKind::kRead;
    }
    recio::CompileLayoutText(text, length, &compiled.form);
    recio::LayoutWalk walk{&compiled.form};
    out.taken = WalkItems(walk, transfer, u, items);
    if (kind == Kind::kRead)
      recio::EndInputRecord(u);
    else
      recio::EndOutputRecord(u);
  } catch (const recio::RunErrorRaised& raised) {
    out.failure = FailureOf(raised);
    out.taken = 0;
  }
  out.chars = items.chars;
  out.integers = items.integers;
  return out;
}

// The real statement, prepared with `prepared` or not prepared (null).
Outcome RealStatement(Kind kind, const recio::Layout& layout, char* field, int32_t fieldLength, Items& items,
                      recio::PreparedStatement* prepared) {
  Outcome out;
  const int n = static_cast<int>(items.list.size());
  try {
    if (kind == Kind::kInternal) {
      if (prepared)
        recio::InternalWrite(*prepared, field, fieldLength, layout, items.list.data(), n);
      else
        recio::InternalWrite(field, fieldLength, layout, items.list.data(), n);
    } else if (kind == Kind::kWrite) {
      if (prepared)
        recio::WriteStatement(*prepared, 30, layout, items.list.data(), n);
      else
        recio::WriteStatement(30, layout, items.list.data(), n);
    } else {
      out.taken = -7;
      const int32_t status =
          prepared ? recio::ReadStatement(*prepared, 30, layout, items.list.data(), n, true, &out.taken)
                   : recio::ReadStatement(30, layout, items.list.data(), n, true, &out.taken);
      if (status < 0) {
        out.failure = -1;
        out.taken = 0;
      }
    }
  } catch (const Reported& reported) {
    out.failure = reported.number;
    out.taken = 0;
  }
  out.chars = items.chars;
  out.integers = items.integers;
  return out;
}

[[noreturn]] void Differ(const char* what, int run, const char* text, int32_t length, const std::string& real,
                         const std::string& reference) {
  fuzz::Dump("layout text", text, static_cast<size_t>(length));
  fuzz::Dump("statement", real.data(), real.size());
  fuzz::Dump("walk", reference.data(), reference.size());
  fuzz::Fail("statement %d: %s differs from the walk", run + 1, what);
}

// What may make a prepared statement's record stale before the second run.
enum class Stale { kNothing, kUnitConnectedAgain, kKeptFormReplaced };

// Texts of the same length that share the home slot of `text`, compiled
// until the slot where `text` was kept holds another text: a prepared
// statement that kept its form finds the entry replaced.
void ReplaceKeptForm(const char* text, int32_t length) {
  if (length < 16 || length > recio::kKeptTextLength || !recio::Kept()) return;
  const auto* head = reinterpret_cast<const unsigned char*>(text);
  const size_t home = recio::HomeOf(head, head + length - 16);
  static uint32_t serial = 0;
  std::string other(static_cast<size_t>(length), 'x');
  std::memcpy(&other[0], "(A5)", 4);
  for (int compiled = 0, tries = 0; compiled < 3 * static_cast<int>(recio::kKeptProbes) && tries < 400000; ++tries) {
    uint32_t v = ++serial;
    for (int32_t i = 4; i < length; ++i, v = v * 2654435761u + 1) other[static_cast<size_t>(i)] = static_cast<char>('0' + (v >> 26));
    const auto* h = reinterpret_cast<const unsigned char*>(other.data());
    if (recio::HomeOf(h, h + length - 16) != home) continue;
    recio::StatementLayoutRoom room;
    recio::CompileFieldLayout(other.data(), length, &room);
    ++compiled;
  }
}

// Unit `number` closed and connected again to `name`, which exists now.
void ConnectAgain(int32_t number, const std::string& name) {
  recio::CloseUnit(number);
  recio::ConnectUnit(number, name.data(), static_cast<int32_t>(name.size()), recio::OpenStatus::kUnknown);
}

// What a read's caller does with its items between two reads.
enum class Between { kBuiltAfresh, kKeptUntouched, kCharacterWritten, kInternalWrite };

// The caller's stores into its kept items before a read, the same on both
// sides.
void Touch(Between between, Items& items, uint8_t where) {
  switch (between) {
    case Between::kBuiltAfresh:
    case Between::kKeptUntouched:
      break;
    case Between::kCharacterWritten:
      for (size_t i = 0; i < items.items.size(); ++i) {
        const Item& item = items.items[i];
        const size_t n = item.kind == recio::TransferItem::kInteger ? 0 : static_cast<size_t>(item.length) * item.count;
        if (n > 0) {
          items.chars[items.at[i] + where % n] = '#';
          break;
        }
      }
      break;
    case Between::kInternalWrite:
      // The first character item's characters, all of them '#' by an
      // internal write; its field is the item.
      for (size_t i = 0; i < items.items.size(); ++i) {
        const Item& item = items.items[i];
        const int32_t n = item.kind == recio::TransferItem::kInteger ? 0 : item.length * item.count;
        if (n > 0) {
          static char hashes[64];
          std::memset(hashes, '#', sizeof hashes);
          recio::TransferItem source = recio::Chars(hashes, n);
          recio::InternalWrite(&items.chars[items.at[i]], n, recio::LayoutField("(a)", 3), &source, 1);
          break;
        }
      }
      break;
  }
}

// The promise that a read's call site that does `between` may give.
recio::ItemsSinceLastRead PromiseOf(Between between) {
  return between == Between::kKeptUntouched || between == Between::kInternalWrite
             ? recio::ItemsSinceLastRead::kUntouched
             : recio::ItemsSinceLastRead::kUnknown;
}

// A field of `length` bytes filled with its own bytes by an internal write
// under a constant template of quoted text, compiled into `room` at the
// first fill; nothing when the text cannot be such a template (an apostrophe
// in it, or longer than a template holds).
void FillWithTemplate(recio::PreparedStatement& fill, recio::FullLayoutRoom& room, char* field, int32_t length) {
  if (length > recio::kTemplateLength || std::memchr(field, '\'', static_cast<size_t>(length))) return;
  if (room.form.count == 0) {
    const std::string text = "('" + std::string(field, static_cast<size_t>(length)) + "')";
    recio::CompileLayoutText(text.data(), static_cast<int32_t>(text.size()), &room.form);
  }
  if (room.form.plan.kind != recio::LayoutPlan::kTemplate) return;
  try {
    recio::InternalWrite(fill, field, length, recio::CompiledLayoutOf(room.form), nullptr, 0);
  } catch (const Reported& reported) {
    fuzz::Fail("the fill of a layout field with its own text failed with F%d", reported.number);
  }
}

// `text` (of `length` bytes) replaced by what a read statement stores there
// from a file that holds `changed` and a line end.
void ReadIntoField(char* text, int32_t length, const std::string& changed, const std::string& name) {
  fuzz::WriteWholeFile(name, changed + "\n");
  static recio::FullLayoutRoom room;
  const std::string layout = "(a" + std::to_string(length) + ")";
  recio::CompileLayoutText(layout.data(), static_cast<int32_t>(layout.size()), &room.form);
  recio::ConnectUnit(32, name.data(), static_cast<int32_t>(name.size()), recio::OpenStatus::kOld);
  const recio::TransferItem item = recio::Chars(text, length);
  try {
    recio::ReadStatement(32, recio::CompiledLayoutOf(room.form), &item, 1, false);
  } catch (const Reported& reported) {
    fuzz::Fail("the read of a layout field failed with F%d", reported.number);
  }
  recio::CloseUnit(32);
  unlink(name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzz::StartUnitsOnce();
  const fuzz::ScratchFiles& scratch = fuzz::Scratch("statement");
  const Kind kind = static_cast<Kind>(data[0] % 3);
  const bool constant = (data[0] / 3) % 2 == 1;
  const int32_t length = kText - (data[0] / 6) % kText;
  const size_t changed = data[1] % length;
  const int32_t fieldLength = 2 + 3 * (data[1] / 20);
  const Between between = kind == Kind::kRead ? static_cast<Between>((data[1] / 20) % 4) : Between::kBuiltAfresh;
  g_failingRead = kind == Kind::kRead && (data[1] / 80) % 2 == 1 ? 2 : 0;
  const bool prepare = data[1] % 2 == 1;
  Stale stale = prepare ? static_cast<Stale>((data[1] / 2) % 3) : Stale::kNothing;
  if (kind == Kind::kInternal && stale == Stale::kUnitConnectedAgain) stale = Stale::kNothing;
  const bool storedByTheLayer = !constant && (data[1] / 6) % 2 == 1;

  // The layout text in a field of exactly its length (a constant one with
  // room for its end), so that a step past it is caught.
  std::unique_ptr<char[]> text(new char[length + 1]);
  std::memset(text.get(), ' ', length);
  text[length] = '\0';
  size_t offset = 2;
  for (int32_t i = 0; i < kText && offset < size; ++i, ++offset)
    if (i < length) text[i] = static_cast<char>(data[offset]);

  std::vector<Item> items;
  while (offset < size && items.size() < kMaxItems) {
    uint8_t b = data[offset++];
    switch (b % 3) {
      case 0:
        items.push_back({recio::TransferItem::kChars, 1 + (b >> 2) % 24, 1, 0});
        break;
      case 1: {
        int32_t count = offset < size ? data[offset++] % 8 : 1;
        items.push_back({recio::TransferItem::kCharRun, 1 + (b >> 2) % 8, count, 0});
        break;
      }
      default: {
        uint32_t v = 0;
        for (int k = 0; k < 4 && offset < size; ++k) v = v << 8 | data[offset++];
        items.push_back({recio::TransferItem::kInteger, 0, 1, static_cast<int32_t>(v)});
        break;
      }
    }
  }
  if (kind == Kind::kWrite) {
    std::string changedText(text.get(), length);
    changedText[changed] = static_cast<char>(changedText[changed] ^ 0x20);
    if (HasHugeField(text.get(), constant ? ConstantLength(text.get(), length) : length) ||
        HasHugeField(changedText.data(), constant ? ConstantLength(changedText.c_str(), length) : length))
      return 0;
  }
  if (kind != Kind::kRead) offset = size;
  const std::string file(reinterpret_cast<const char*>(data + offset), size - offset);

  if (kind != Kind::kInternal) {
    const recio::OpenStatus status = kind == Kind::kRead ? recio::OpenStatus::kOld : recio::OpenStatus::kUnknown;
    if (kind == Kind::kRead) {
      fuzz::WriteWholeFile(scratch.first, file);
      fuzz::WriteWholeFile(scratch.second, file);
    } else {
      unlink(scratch.first.c_str());
      unlink(scratch.second.c_str());
    }
    CallsMade().clear();
    ReadsMade().clear();
    plat::seam::OsCalls().read = TracedRead;
    plat::seam::OsCalls().write = TracedWrite;
    recio::ConnectUnit(30, scratch.first.data(), static_cast<int32_t>(scratch.first.size()), status);
    recio::ConnectUnit(31, scratch.second.data(), static_cast<int32_t>(scratch.second.size()), status);
  }

  // The real statements first, in a row, then the walk's; the layout text
  // changes between the second run and the third.
  std::unique_ptr<char[]> realText(new char[length + 1]);
  std::memcpy(realText.get(), text.get(), static_cast<size_t>(length) + 1);
  std::unique_ptr<char[]> realField(new char[fieldLength]);
  std::unique_ptr<char[]> referenceField(new char[fieldLength]);
  std::string realFields[kRuns], referenceFields[kRuns];
  Outcome real[kRuns], reference[kRuns];
  Items realItems, referenceItems;
  int realRuns = 0;
  recio::PreparedStatement prepared(PromiseOf(between));
  recio::PreparedStatement fill;
  recio::FullLayoutRoom fillLayout;
  // The text of the last run, as the read stored it when the layer stores it.
  std::string lastText(text.get(), static_cast<size_t>(length));
  lastText[changed] = static_cast<char>(lastText[changed] ^ 0x20);
  recio::FullLayoutRoom compiled;
  for (int run = 0; run < kRuns; ++run) {
    if (run == kRuns - 1) {
      if (storedByTheLayer) {
        ReadIntoField(realText.get(), length, lastText, scratch.dir + "/text");
        lastText.assign(realText.get(), static_cast<size_t>(length));
      } else {
        realText[changed] = static_cast<char>(realText[changed] ^ 0x20);
      }
    } else if (storedByTheLayer) {
      FillWithTemplate(fill, fillLayout, realText.get(), length);
    }
    if (run == 1 && stale == Stale::kUnitConnectedAgain) ConnectAgain(30, scratch.first);
    if (run == 1 && stale == Stale::kKeptFormReplaced) ReplaceKeptForm(realText.get(), length);
    recio::Layout layout = recio::LayoutField(realText.get(), length);
    if (constant) {
      if (run != 1) recio::CompileLayoutText(realText.get(), ConstantLength(realText.get(), length), &compiled.form);
      layout = recio::CompiledLayoutOf(compiled.form);
    }
    if (run == 0 || between == Between::kBuiltAfresh)
      realItems.Build(items, kind == Kind::kRead);
    else
      Touch(between, realItems, data[1]);
    std::memset(realField.get(), '\x01', fieldLength);
    real[run] = RealStatement(kind, layout, realField.get(), fieldLength, realItems, prepare ? &prepared : nullptr);
    realFields[run].assign(realField.get(), fieldLength);
    ++realRuns;
    // Kept items are read again after a failure: the read after it must not
    // count on what the failed one left.
    if (real[run].failure > 0 && between == Between::kBuiltAfresh) break;
  }
  recio::Table().internal->buffer = nullptr;
  recio::Table().internal->bufferSize = 0;
  for (int run = 0; run < realRuns; ++run) {
    if (run == kRuns - 1) std::memcpy(text.get(), lastText.data(), static_cast<size_t>(length));
    if (run == 1 && stale == Stale::kUnitConnectedAgain) ConnectAgain(31, scratch.second);
    if (run == 0 || between == Between::kBuiltAfresh)
      referenceItems.Build(items, kind == Kind::kRead);
    else
      Touch(between, referenceItems, data[1]);
    std::memset(referenceField.get(), '\x01', fieldLength);
    reference[run] = ReferenceStatement(kind, text.get(), constant ? ConstantLength(text.get(), length) : length,
                                        referenceField.get(), fieldLength, referenceItems);
    referenceFields[run].assign(referenceField.get(), fieldLength);
  }
  recio::Table().internal->buffer = nullptr;
  recio::Table().internal->bufferSize = 0;
  recio::Current().unit = nullptr;

  std::string realFile, referenceFile;
  if (kind != Kind::kInternal) {
    const plat::Handle realHandle = recio::PlatformHandle(recio::SelectUnit(30, recio::Direction::kInput));
    const plat::Handle referenceHandle = recio::PlatformHandle(recio::SelectUnit(31, recio::Direction::kInput));
    if (kind == Kind::kRead) {
      const recio::Unit* a = recio::SelectUnit(30, recio::Direction::kInput);
      const recio::Unit* b = recio::SelectUnit(31, recio::Direction::kInput);
      // Where each unit stands in the file: what the reads took.
      const std::string at = std::to_string(a->filePosition) + "/" + std::to_string(a->next) + "/" +
                             std::to_string(a->last) + "/" + std::to_string(a->flags);
      const std::string bt = std::to_string(b->filePosition) + "/" + std::to_string(b->next) + "/" +
                             std::to_string(b->last) + "/" + std::to_string(b->flags);
      if (at != bt) Differ("the place in the file", realRuns - 1, text.get(), length, at, bt);
    }
    recio::CloseUnit(30);
    recio::CloseUnit(31);
    plat::seam::OsCalls() = plat::os::kBackendCalls;
    if (CallsMade()[realHandle] != CallsMade()[referenceHandle])
      Differ("the platform reads and writes", realRuns - 1, text.get(), length, CallsMade()[realHandle],
             CallsMade()[referenceHandle]);
    if (kind == Kind::kWrite) {
      realFile = fuzz::ReadWholeFile(scratch.first, "the real statement left no file");
      referenceFile = fuzz::ReadWholeFile(scratch.second, "the reference left no file");
    }
  }

  for (int run = 0; run < realRuns; ++run) {
    const Outcome& a = real[run];
    const Outcome& b = reference[run];
    if (a.failure != b.failure)
      Differ("the failure", run, text.get(), length, std::to_string(a.failure), std::to_string(b.failure));
    if (kind == Kind::kInternal && realFields[run] != referenceFields[run])
      Differ("the field written", run, text.get(), length, realFields[run], referenceFields[run]);
    if (kind == Kind::kRead) {
      if (a.chars != b.chars) Differ("the characters read", run, text.get(), length, a.chars, b.chars);
      if (a.integers != b.integers) Differ("the integers read", run, text.get(), length, "", "");
      if (a.failure == 0 && a.taken != b.taken)
        Differ("the characters taken", run, text.get(), length, std::to_string(a.taken), std::to_string(b.taken));
    }
  }
  if (realFile != referenceFile) Differ("the file written", realRuns - 1, text.get(), length, realFile, referenceFile);
  return 0;
}
