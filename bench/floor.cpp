// The floor of the copy: the fixer's record rule as one plain loop, with the
// same 1024-byte reads of the old file and 1024-byte writes of the new one,
// and nothing else (no units, no statements, no layouts). bench/run.sh checks
// that its output is byte-identical to the fixer's and times the fixer
// against it; bench/count.sh counts its instructions per record.
//
//   floor N OLD NEW
//
// A record is the bytes of the old file up to the next LF (a last line
// without one counts too); its data ends at its first CR or LF. The data is
// cut to N characters (a shorter record counts as extended with blanks),
// trailing blanks (0x20 only) are removed, an empty result becomes one blank,
// and CR LF follows. The copy stops at the end of the file, or at a record
// whose first character is Ctrl-Z (0x1A), which is not written.
//
// Sixteen bytes at a time with SSE2. A record that lies whole in the input
// buffer is copied behind the output's data and searched for its line end in
// one pass, then trimmed there, scanning back from N or the line end. A
// record that reaches past the input buffer is gathered in a record buffer
// first, in the same kind of pass, and then copied.
#include <emmintrin.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr int kBlock = 1024;
constexpr int kMaxLength = 10000;
constexpr int kWide = 16;

// Every buffer has slack behind its end, so that a wide load or store that
// starts inside it stays inside the array. The byte behind the data read is
// an LF, which ends every search for a line end within the buffer. In front
// of the input buffer and of the record lie kWide non-blanks, which stop the
// trim's last wide load; a record in the input buffer that does not start it
// has the LF of the one before in front of it; so has one in the output.
char g_inSpace[kWide + kBlock + kWide];
char* const g_in = g_inSpace + kWide;
// The output holds less than a load between two records; a record copied
// from the input buffer may add up to a load more (and kWide), and the load
// is written before the next record.
char g_outSpace[kWide + 2 * kBlock + 2 * kWide];
char* const g_out = g_outSpace + kWide;
// The record's characters start at g_record + kWide. The copy into the
// record may run a buffer's length past N, and the output's wide copy 16
// bytes past the record's end and CR LF.
char g_record[kWide + kMaxLength + kBlock + 2 * kWide];
char* const g_recordData = g_record + kWide;
int g_oldFd, g_newFd;
// The positions in the buffers are the copy loop's locals, passed and
// returned, so that they stay in registers: the byte stores of the copy may
// alias any variable in memory.

[[noreturn]] void Fail(const char* what) {
  perror(what);
  exit(1);
}

// Reads the next load of the old file; returns its length, 0 at the end.
int Refill() {
  for (;;) {
    const ssize_t got = read(g_oldFd, g_in, kBlock);
    if (got > 0) {
      g_in[got] = '\n';
      return static_cast<int>(got);
    }
    if (got == 0) return 0;
    if (errno != EINTR) Fail("floor: read");
  }
}

void WriteOut(const char* bytes, int length) {
  while (length > 0) {
    const ssize_t put = write(g_newFd, bytes, length);
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail("floor: write");
    }
    bytes += put;
    length -= static_cast<int>(put);
  }
}

// Appends bytes to the output behind `outEnd`, writing each 1024-byte load
// when it is full; returns the new end.
int PutSlow(const char* bytes, int length, int outEnd) {
  while (length > 0) {
    int room = kBlock - outEnd;
    if (room > length) room = length;
    memcpy(g_out + outEnd, bytes, room);
    outEnd += room;
    bytes += room;
    length -= room;
    if (outEnd == kBlock) {
      WriteOut(g_out, kBlock);
      outEnd = 0;
    }
  }
  return outEnd;
}

// Copies the bytes from `from` in the input buffer to `to` and searches them
// for CR or LF in the same pass. Returns the offset of the first CR or LF; the
// LF behind the data read gives the bytes left in the buffer when the data
// holds none.
inline int CopyToLineEnd(const char* from, char* to) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (int i = 0;; i += kWide) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), bytes);
    const unsigned ends = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
    if (ends) return i + __builtin_ctz(ends);
  }
}

// The length of the first `length` characters at `record` without trailing
// blanks, one at least: an all-blank record gets one blank in front. The
// non-blank in front of the characters ends the scan.
inline int Trimmed(char* record, int length) {
  const __m128i blanks = _mm_set1_epi8(' ');
  int n = length;
  for (;;) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + n - kWide));
    const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blanks))) & 0xFFFFu;
    if (others) {
      const int end = n - kWide + (31 - __builtin_clz(others)) + 1;
      if (end > 0) return end;
      record[0] = ' ';
      return 1;
    }
    n -= kWide;
  }
}

// Writes the first `length` characters of the record buffer and CR LF behind
// `outEnd`; returns the new end.
int PutRecord(int length, int outEnd) {
  const char* record = g_recordData;
  if (outEnd + length + 2 > kBlock) return PutSlow("\r\n", 2, PutSlow(record, length, outEnd));
  char* to = g_out + outEnd;
  for (int i = 0; i < length; i += kWide) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + i)));
  }
  to[length] = '\r';
  to[length + 1] = '\n';
  outEnd += length + 2;
  if (outEnd == kBlock) {
    WriteOut(g_out, kBlock);
    outEnd = 0;
  }
  return outEnd;
}

// Copies the records; returns the length of the last, partial load.
int Copy(int n) {
  memset(g_inSpace, 'x', kWide);
  memset(g_outSpace, 'x', kWide);
  memset(g_record, 'x', kWide);
  int inPos = 0, inEnd = 0, outEnd = 0;
  bool atEnd = false;
  for (;;) {
    // A record whose line end lies in the input buffer: LF, or CR LF.
    if (inPos < inEnd) {
      const char* from = g_in + inPos;
      char* to = g_out + outEnd;
      const int stop = CopyToLineEnd(from, to);
      const int left = inEnd - inPos;
      int end = 0;
      if (stop < left) {
        if (from[stop] == '\n') {
          end = stop + 1;
        } else if (stop + 1 < left && from[stop + 1] == '\n') {
          end = stop + 2;
        }
      }
      if (end) {
        const int length = stop < n ? stop : n;
        if (length > 0 && from[0] == 0x1A) return outEnd;
        const int trimmed = Trimmed(to, length);
        to[trimmed] = '\r';
        to[trimmed + 1] = '\n';
        outEnd += trimmed + 2;
        while (outEnd >= kBlock) {
          WriteOut(g_out, kBlock);
          outEnd -= kBlock;
          memmove(g_out, g_out + kBlock, outEnd);
        }
        inPos += end;
        continue;
      }
    }
    // Any other: its data, then the rest of its line up to the LF.
    int taken = 0;
    bool started = false;
    bool inData = true;
    for (;;) {
      if (inPos == inEnd) {
        inPos = inEnd = 0;
        if (atEnd || (inEnd = Refill()) == 0) {
          atEnd = true;
          break;
        }
      }
      started = true;
      if (inData) {
        const int stop = CopyToLineEnd(g_in + inPos, g_recordData + taken);
        const int room = n - taken;
        taken += stop < room ? stop : room;
        inPos += stop;
        if (inPos == inEnd) continue;
        inData = false;
        // The data ends at LF, or at the CR of a CR LF (the usual ends).
        if (g_in[inPos] == '\n') {
          ++inPos;
          break;
        }
        if (inPos + 1 < inEnd && g_in[inPos + 1] == '\n') {
          inPos += 2;
          break;
        }
      }
      const char* lf = static_cast<const char*>(memchr(g_in + inPos, '\n', inEnd - inPos));
      if (lf) {
        inPos = static_cast<int>(lf - g_in) + 1;
        break;
      }
      inPos = inEnd;
    }
    if (!started) return outEnd;
    if (taken > 0 && g_recordData[0] == 0x1A) return outEnd;
    outEnd = PutRecord(Trimmed(g_recordData, taken), outEnd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: floor N OLD NEW\n");
    return 2;
  }
  const int n = atoi(argv[1]);
  if (n < 1 || n > kMaxLength) {
    fprintf(stderr, "floor: N must be 1 to %d\n", kMaxLength);
    return 2;
  }
  g_oldFd = open(argv[2], O_RDONLY);
  if (g_oldFd < 0) Fail(argv[2]);
  g_newFd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (g_newFd < 0) Fail(argv[3]);
  WriteOut(g_out, Copy(n));
  if (close(g_newFd) != 0) Fail("floor: close");
  return 0;
}
