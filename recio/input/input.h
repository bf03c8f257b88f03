// Record input: the buffer refilled from the handle, the characters taken
// from it, the character and integer fields of a record, its end, and the
// conversion of integer tokens.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "recio/byte_runs.h"
#include "recio/input/line_end.h"
#include "recio/units/unit.h"

namespace recio {

int64_t RawRead(plat::Handle h, char* buffer, uint32_t count);
int64_t ReadPipePiece(Unit* u, int64_t n);
int64_t ReadPipeLine(Unit* u);
[[gnu::cold]] char RefillInput(Unit* u);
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
  int32_t stored;     // characters of the record stored, before the blanks
  bool ended;
  int32_t lineFeed;   // when it ended on a disk unit: the buffer index of the
                      // LF that ends the record, if the copy saw it; else -1
};
// The characters of the variable from `blankFrom` to its end are blanks
// already, unless the field's copy reaches them: only the others are filled
// (blankFrom = length when nothing is known).
FieldRead ReadCharField(Unit* u, char* variable, int32_t length, int32_t width, int32_t blankFrom);
size_t ReadNameReply(char* buffer, size_t capacity);
inline constexpr size_t kNameReplyCapacity = 260;


// The read start on the input side, once the output that the unit held has
// been ended (EndOutputForRead, which says whether it held any): a disk unit
// at its end refuses the read (F6405), and a buffer that held output starts
// empty for input.
inline void StartRead(Unit* u, bool heldOutput) {
  if (u->kind == kDisk && (u->flags & flag::kEndOfFile)) RaiseRunError(6405, true);
  if (heldOutput) {
    u->next = 0;
    u->last = -1;
  }
}

// The blank fill of a character field of `length` characters that received
// `stored` characters of the record: the rest of the variable receives
// blanks, except where it holds blanks already (from `blankFrom` on) and the
// copy, which may have stored up to `reached`, did not reach.
inline void FillFieldBlanks(char* variable, int32_t stored, int32_t reached, int32_t blankFrom, int32_t length) {
  const int32_t fillTo = std::max(reached, std::min(blankFrom, length));
  if (fillTo <= stored) return;
  const int32_t n = fillTo - stored;
#if defined(RECIO_SSE2)
  // Up to 32 blanks as two blocks of 16 from the first, when the field has
  // room for both: what they cover past the fill is to hold blanks too.
  if (n <= 32 && stored + 32 <= length) {
    const __m128i blanks = _mm_set1_epi8(' ');
    _mm_storeu_si128(reinterpret_cast<__m128i*>(variable + stored), blanks);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(variable + stored + 16), blanks);
    return;
  }
#endif
  FillBlanks(variable + stored, static_cast<size_t>(n));
}

// The first LF of the data from `at` on (at most the last index) when it is
// one of their first two bytes: the LF at a record's data end, or the one
// after its CR; -1 otherwise. Looks only.
inline int32_t NearLineFeed(const Unit* u, int32_t at) {
  const char* b = u->buffer;
  if (b[at] == '\n') return at;
  if (at < u->last && b[at + 1] == '\n') return at + 1;
  return -1;
}

// The record end in the buffer, for a record whose data end at `at`: the
// index of the next LF in the buffer; -1 when the buffer holds none from
// `at` on. Looks only.
inline int32_t RecordEndInBuffer(const Unit* u, int32_t at) {
  if (at > u->last) return -1;
  const int32_t near = NearLineFeed(u, at);
  if (near >= 0) return near;
  const char* b = u->buffer;
  const char* lf = FindLineFeed(b + at, static_cast<size_t>(u->last - at + 1), static_cast<size_t>(u->bufferSize + 1 - at));
  return lf ? static_cast<int32_t>(lf - b) : -1;
}

// Ends the record at the end of a read statement: the bytes up to and past
// the LF that ends it are taken, refilling as needed. `lineFeed` is that LF's
// index when the statement's last field found it on a disk unit (FieldRead),
// or -1. A disk record whose LF is in the buffer is ended in line; when there
// is none, the rest of the buffer is passed and EndInputRecordInFull goes on
// with the next loads, as it ends every other record.
[[gnu::cold]] void EndInputRecordInFull(Unit* u);
inline void EndInputRecord(Unit* u, int32_t lineFeed = -1) {
  if (lineFeed >= 0) {
    u->next = lineFeed + 1;
    return;
  }
  if (u->kind == kDisk) {
    const int32_t lf = RecordEndInBuffer(u, u->next);
    if (lf >= 0) {
      u->next = lf + 1;
      return;
    }
    u->next = u->last + 1;
  }
  EndInputRecordInFull(u);
}

// Integer input: feed the token's characters in order; Finish gives the value
// or raises the first failure met (F6100, F6101, F6302, F6303).
class IntegerConverter {
 public:
  void Feed(char c);
  int32_t Finish();

 private:
  int failure_ = 0;
  bool started_ = false;
  bool negative_ = false;
  bool based_ = false;
  uint32_t base_ = 10;
  uint64_t value_ = 0;
};
int32_t ConvertIntegerToken(const char* token, int32_t length);

// Scans an integer field of at most `width` characters and converts it.
int32_t ScanNumericField(Unit* u, int32_t width);

}  // namespace recio
