// The byte-run helpers of the record layer (copies, fills, the line-end
// searches, the compare with a kept layout text) and the trim, each against
// a loop that takes one byte at a time: every length from 0 to past the
// widest step (the 128-byte copies and the 32-byte blocks), every source and
// destination offset within a block of 16, and for the searches a stop byte
// at every place. Each call works in an arena with guard bytes on both sides
// of what it may touch; the whole arena must come out as the loop leaves it,
// and the answer must be the loop's. Each case runs once more with the bytes
// that may be read ending where a page that may not be read begins.
//
// The same file is built a second time with FIXER_SCALAR, as the branches
// that a processor without SSE2 takes (recio.scalar.*).
//
// A helper is one row of kRows: how to call it and the loop it must agree with.
// The blank fill of a field's rest, which takes more than a length, has a
// table of its own (FieldBlanks).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fixer/fixer.h"
#include "recio/byte_runs.h"
#include "recio/input/input.h"
#include "recio/input/line_end.h"
#include "recio/layouts/kept_layouts.h"

// The record buffer that the trim scans; the program's own is defined with
// its dialogue, which this test does not link.
fixer::FixerData fixer::g_data;

namespace {

// Past the widest step: the copies above 128 bytes, and blocks of 32.
constexpr size_t kMaxLength = 144;
// Room on both sides of a call's bytes, wider than any block it moves.
constexpr size_t kGuard = 64;
// Offsets within a block of 16 for the source and the destination.
constexpr size_t kAlignments = 16;
// The bytes a helper may read past n (readable), at most.
constexpr size_t kMaxReadable = kMaxLength + 16;
constexpr size_t kArena = kGuard + kAlignments + kMaxReadable + kGuard;
constexpr size_t kNone = SIZE_MAX;  // a search that found nothing

// What a helper gave back: its answer (a length, an offset, or kNone), and
// how far it may have stored in `to` (a copy may store past what it counts).
struct Outcome {
  size_t answer;
  size_t stored;
};

// One call: n bytes at `from`, of which `readable` (n or more) may be read;
// `to` has room for n bytes.
struct Call {
  char* to;
  const char* from;
  size_t n;
  size_t readable;
};

struct Row {
  const char* name;
  Outcome (*helper)(const Call&);
  // The same by one byte at a time, on its own copy of the arena; `got` is
  // what the helper gave back, for the freedom a copy has past its answer.
  Outcome (*loop)(const Call&, const Outcome& got);
  // The bytes that end a search (none: the row only copies or fills), and
  // the byte that makes up the rest of a search's bytes at position i.
  const char* stops;
  size_t stopCount;
  char (*filler)(size_t i);
  // What the helper's work depends on besides n: the offset of `from`, that
  // of `to`, and `readable`.
  bool fromOffsets, toOffsets, readsAhead;
};

// Bytes that differ at every position up to kMaxLength, none a CR or LF, so
// that a byte moved to the wrong place shows.
char Distinct(size_t i) {
  const unsigned char c = static_cast<unsigned char>(i * 29 + 0x41);
  return static_cast<char>(c == '\r' || c == '\n' ? c | 0x80 : c);
}
char Blank(size_t) { return ' '; }

size_t FirstLineEnd(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] == '\r' || p[i] == '\n') return i;
  return kNone;
}
std::string Hex(char c) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned char>(c));
  return text;
}
size_t Offset(const char* found, const char* from) {
  return found ? static_cast<size_t>(found - from) : kNone;
}

const Row kRows[] = {
    {"CopyChars",
     [](const Call& c) {
       recio::CopyChars(c.to, c.from, c.n);
       return Outcome{c.n, c.n};
     },
     [](const Call& c, const Outcome&) {
       for (size_t i = 0; i < c.n; ++i) c.to[i] = c.from[i];
       return Outcome{c.n, c.n};
     },
     "", 0, Distinct, true, true, false},
    {"FillBlanks",
     [](const Call& c) {
       recio::FillBlanks(c.to, c.n);
       return Outcome{c.n, c.n};
     },
     [](const Call& c, const Outcome&) {
       for (size_t i = 0; i < c.n; ++i) c.to[i] = ' ';
       return Outcome{c.n, c.n};
     },
     "", 0, Distinct, false, true, false},
    {"FindDataEnd",
     [](const Call& c) { return Outcome{Offset(recio::FindDataEnd(c.from, c.n), c.from), 0}; },
     [](const Call& c, const Outcome&) { return Outcome{FirstLineEnd(c.from, c.n), 0}; },
     "\r\n", 2, Distinct, true, false, false},
    {"FindLineFeed",
     [](const Call& c) { return Outcome{Offset(recio::FindLineFeed(c.from, c.n, c.readable), c.from), 0}; },
     [](const Call& c, const Outcome&) {
       for (size_t i = 0; i < c.n; ++i)
         if (c.from[i] == '\n') return Outcome{i, 0};
       return Outcome{kNone, 0};
     },
     "\n\r", 2, Distinct, true, false, true},
    {"CopyToDataEnd",
     [](const Call& c) {
       const recio::DataCopy d = recio::CopyToDataEnd(c.to, c.from, c.n, c.readable);
       return Outcome{d.copied, d.reached};
     },
     [](const Call& c, const Outcome& got) {
       const size_t end = FirstLineEnd(c.from, c.n);
       const size_t copied = end == kNone ? c.n : end;
       for (size_t i = 0; i < copied; ++i) c.to[i] = c.from[i];
       // Past the line end it may have stored what follows in `from`, but
       // never past the n.
       if (got.stored < copied || got.stored > c.n) return Outcome{copied, copied};
       for (size_t i = copied; i < got.stored; ++i) c.to[i] = c.from[i];
       return Outcome{copied, got.stored};
     },
     "\r\n", 2, Distinct, true, true, true},
    // The compare of a field with a kept layout text: `from` against the
    // text that the row's filler alone makes, so a stop byte among the n
    // is a difference.
    {"SameText",
     [](const Call& c) {
       char kept[kMaxLength];
       for (size_t i = 0; i < c.n; ++i) kept[i] = Distinct(i);
       return Outcome{recio::SameText(c.from, kept, static_cast<int32_t>(c.n)) ? 1u : 0u, 0};
     },
     [](const Call& c, const Outcome&) {
       for (size_t i = 0; i < c.n; ++i)
         if (c.from[i] != Distinct(i)) return Outcome{0, 0};
       return Outcome{1, 0};
     },
     "\r\n", 2, Distinct, true, false, false},
    {"FindTrimmedLength",
     [](const Call& c) {
       std::memcpy(fixer::Data().recordChunks, c.from, c.readable);
       return Outcome{static_cast<size_t>(fixer::FindTrimmedLength(static_cast<int32_t>(c.n))), 0};
     },
     [](const Call& c, const Outcome&) {
       size_t n = c.n;
       while (n > 0 && c.from[n - 1] == ' ') --n;
       return Outcome{n > 0 ? n : 1, 0};
     },
     // Only 0x20 is a blank: a tab, a NUL and a no-break space in Latin-1 end it.
     "x\t\0\xa0", 4, Blank, false, false, false},
};

// The arenas of a row before a call: the source's and the destination's
// guard bytes, which no call may change and a search must not find (a stop
// byte of the row's where it searches, else a pattern).
struct Arenas {
  char source[kArena];
  char destination[kArena];
  explicit Arenas(const Row& row) {
    for (size_t i = 0; i < kArena; ++i) {
      source[i] = row.stopCount ? row.stops[i % row.stopCount] : static_cast<char>(0x80 | (i * 13));
      destination[i] = static_cast<char>(0x80 | (i * 7));
    }
  }
};

// One case: n bytes (with a stop byte at k, when k < n) at fromAt in the
// source arena, to be moved to toAt in the destination's. At the page end
// instead, the readable bytes end where a page that may not be read begins,
// so that a helper that reads past them ends the test.
struct Case {
  size_t n, readable, fromAt, toAt, k;
  char stop;
  bool atPageEnd = false;
};

// The end of a readable page that a page without access follows.
char* PageEnd() {
  static char* end = [] {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return static_cast<char*>(nullptr);
    char* first = static_cast<char*>(p);
    if (mprotect(first + page, page, PROT_NONE) != 0) return static_cast<char*>(nullptr);
    return first + page;
  }();
  return end;
}

// Runs the row's helper and its loop on one case; false, with the first
// difference reported, when they disagree.
bool AgreeOn(const Row& row, const Arenas& clean, const Case& c) {
  char source[kArena], mine[kArena], theirs[kArena];
  std::memcpy(source, clean.source, kArena);
  std::memcpy(mine, clean.destination, kArena);
  std::memcpy(theirs, clean.destination, kArena);
  char* from = source + kGuard + c.fromAt;
  if (c.atPageEnd) {
    from = PageEnd() - c.readable;
    std::memcpy(from - kGuard, clean.source, kGuard + c.readable);
  }
  for (size_t i = 0; i < c.n; ++i) from[i] = row.filler(i);
  if (c.k < c.n) from[c.k] = c.stop;
  const Outcome got = row.helper({theirs + kGuard + c.toAt, from, c.n, c.readable});
  const Outcome want = row.loop({mine + kGuard + c.toAt, from, c.n, c.readable}, got);
  const bool sameBytes = std::memcmp(mine, theirs, kArena) == 0;
  if (got.answer == want.answer && got.stored == want.stored && sameBytes) return true;

  std::string where = "n=" + std::to_string(c.n) + " readable=" + std::to_string(c.readable) + ", from at offset " +
                      std::to_string(c.fromAt) + ", to at offset " + std::to_string(c.toAt);
  if (c.k < c.n) where += ", stop byte " + Hex(c.stop) + " at " + std::to_string(c.k);
  if (c.atPageEnd) where += ", the readable bytes at a page end";
  std::string bytes;
  if (!sameBytes) {
    size_t at = 0;
    while (mine[at] == theirs[at]) ++at;
    const long relative = static_cast<long>(at) - static_cast<long>(kGuard + c.toAt);
    const char* part = relative < 0                            ? "in the guard before it"
                       : static_cast<size_t>(relative) >= c.n ? "past the n bytes"
                                                              : "within the n";
    bytes = "\n  first wrong byte at " + std::to_string(relative) + " from `to` (" + part + "): " + Hex(theirs[at]) +
            ", expected " + Hex(mine[at]);
  }
  auto answer = [](size_t a) { return a == kNone ? std::string("none") : std::to_string(a); };
  ADD_FAILURE() << row.name << " differs from the byte loop, " << where << "\n  answer " << answer(got.answer)
                << " stored " << got.stored << ", expected answer " << answer(want.answer) << " stored " << want.stored
                << bytes;
  return false;
}

// The readable lengths that the helpers tell apart for n bytes: exactly n,
// and either side of a whole block of 16 past the last block that n fills.
std::vector<size_t> ReadableLengths(const Row& row, size_t n) {
  std::vector<size_t> lengths{n};
  if (row.readsAhead)
    for (size_t r : {(n | 15), (n | 15) + 1, n + 16})
      if (r > lengths.back()) lengths.push_back(r);
  return lengths;
}

// The offsets of `from` and `to`: each that matters in turn, the other at 0
// (the helpers tell no pair apart beyond that).
std::vector<std::pair<size_t, size_t>> Offsets(const Row& row) {
  std::vector<std::pair<size_t, size_t>> offsets{{0, 0}};
  for (size_t a = 1; a < kAlignments; ++a) {
    if (row.fromOffsets) offsets.push_back({a, 0});
    if (row.toOffsets) offsets.push_back({0, a});
  }
  return offsets;
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class ByteRunTest : public ::testing::TestWithParam<Row> {};

// Every case of one placement: no stop byte among the n (k = n), then each
// stop byte at each place.
bool AgreeAtEveryStop(const Row& row, const Arenas& clean, Case c) {
  c.k = c.n;
  if (!AgreeOn(row, clean, c)) return false;
  for (size_t s = 0; s < row.stopCount; ++s)
    for (c.stop = row.stops[s], c.k = 0; c.k < c.n; ++c.k)
      if (!AgreeOn(row, clean, c)) return false;
  return true;
}

TEST_P(ByteRunTest, AgreesWithTheByteLoop) {
  const Row& row = GetParam();
  const Arenas clean(row);
  ASSERT_NE(PageEnd(), nullptr) << "no page without access to put the bytes before";
  for (size_t n = 0; n <= kMaxLength; ++n)
    for (size_t readable : ReadableLengths(row, n)) {
      for (auto [fromAt, toAt] : Offsets(row))
        if (!AgreeAtEveryStop(row, clean, {n, readable, fromAt, toAt, n, 0})) return;
      if (!AgreeAtEveryStop(row, clean, {n, readable, 0, 0, n, 0, true})) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Helpers, ByteRunTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The blanks after a field's characters take more than a length: the
// characters stored, how far the copy may have stored, and where the field
// holds blanks already, which a fill may store over. Every field of up to
// 80 characters (past two blocks of 32), each count stored, each place the
// known blanks begin and the places around them that the copy reached: the
// characters stay, the rest of the field is blank, and nothing past it
// changes.
TEST(FieldBlanks, FillTheRestOfTheField) {
  constexpr int32_t kLongest = 80;
  char field[kGuard + kLongest + kGuard];
  for (int32_t length = 0; length <= kLongest; ++length)
    for (int32_t stored = 0; stored <= length; ++stored)
      for (int32_t blankFrom = stored; blankFrom <= length; ++blankFrom)
        for (int32_t reached : {stored, stored + 1, blankFrom - 1, blankFrom, blankFrom + 1, length}) {
          if (reached < stored || reached > length) continue;
          // The characters, then what the copy or an earlier read left
          // (never blank), then the blanks from blankFrom on, which the copy
          // may have covered up to `reached`.
          for (size_t i = 0; i < sizeof field; ++i) field[i] = static_cast<char>(0x80 | (i * 7));
          char* variable = field + kGuard;
          for (int32_t i = 0; i < length; ++i)
            variable[i] = i < stored ? Distinct(static_cast<size_t>(i)) : i >= blankFrom && i >= reached ? ' ' : '#';
          char want[sizeof field];
          std::memcpy(want, field, sizeof field);
          for (int32_t i = stored; i < length; ++i) want[kGuard + static_cast<size_t>(i)] = ' ';
          recio::FillFieldBlanks(variable, stored, reached, blankFrom, length);
          if (std::memcmp(field, want, sizeof field) != 0) {
            size_t at = 0;
            while (field[at] == want[at]) ++at;
            FAIL() << "length " << length << ", stored " << stored << ", reached " << reached << ", blanks from "
                   << blankFrom << ": byte " << static_cast<long>(at) - static_cast<long>(kGuard) << " is "
                   << Hex(field[at]) << ", expected " << Hex(want[at]);
          }
        }
}

}  // namespace
