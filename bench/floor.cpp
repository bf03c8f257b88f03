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
int g_inEnd, g_inPos;
bool g_inAtEnd;
// The record's characters start at g_record + kWide. The copy into the
// record may run a buffer's length past N, and the output's wide copy 16
// bytes past the record's end and CR LF.
char g_record[kWide + kMaxLength + kBlock + 2 * kWide];
int g_outEnd;
int g_oldFd, g_newFd;

[[noreturn]] void Fail(const char* what) {
  perror(what);
  exit(1);
}

// Returns false at the end of the file.
bool Refill() {
  for (;;) {
    const ssize_t got = read(g_oldFd, g_in, kBlock);
    if (got > 0) {
      g_inEnd = static_cast<int>(got);
      g_inPos = 0;
      g_in[g_inEnd] = '\n';
      return true;
    }
    if (got == 0) return false;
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

// Appends bytes to the output, writing each 1024-byte load when it is full.
void PutSlow(const char* bytes, int length) {
  while (length > 0) {
    int room = kBlock - g_outEnd;
    if (room > length) room = length;
    memcpy(g_out + g_outEnd, bytes, room);
    g_outEnd += room;
    bytes += room;
    length -= room;
    if (g_outEnd == kBlock) {
      WriteOut(g_out, kBlock);
      g_outEnd = 0;
    }
  }
}

// Copies the bytes from `from` in the input buffer to `to` and searches them
// for CR or LF in the same pass. Returns the offset of the first CR or LF; the
// LF behind the data read gives the bytes left in the buffer when the data
// holds none.
int CopyToLineEnd(const char* from, char* to) {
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
// blanks; the non-blank in front of them ends the scan.
int Trimmed(const char* record, int length) {
  const __m128i blanks = _mm_set1_epi8(' ');
  int n = length;
  for (;;) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + n - kWide));
    const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blanks))) & 0xFFFFu;
    if (others) {
      const int end = n - kWide + (31 - __builtin_clz(others)) + 1;
      return end > 0 ? end : 0;
    }
    n -= kWide;
  }
}

// Writes the first `length` characters of the record buffer and CR LF.
void PutRecord(int length) {
  const char* record = g_record + kWide;
  if (g_outEnd + length + 2 > kBlock) {
    PutSlow(record, length);
    PutSlow("\r\n", 2);
    return;
  }
  char* to = g_out + g_outEnd;
  for (int i = 0; i < length; i += kWide) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + i)));
  }
  to[length] = '\r';
  to[length + 1] = '\n';
  g_outEnd += length + 2;
  if (g_outEnd == kBlock) {
    WriteOut(g_out, kBlock);
    g_outEnd = 0;
  }
}

void Copy(int n) {
  memset(g_inSpace, 'x', kWide);
  memset(g_outSpace, 'x', kWide);
  memset(g_record, 'x', kWide);
  for (;;) {
    // A record whose line end lies in the input buffer: LF, or CR LF.
    if (g_inPos < g_inEnd) {
      const char* from = g_in + g_inPos;
      char* to = g_out + g_outEnd;
      const int stop = CopyToLineEnd(from, to);
      const int left = g_inEnd - g_inPos;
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
        if (length > 0 && from[0] == 0x1A) return;
        int trimmed = Trimmed(to, length);
        if (trimmed == 0) to[trimmed++] = ' ';
        to[trimmed] = '\r';
        to[trimmed + 1] = '\n';
        g_outEnd += trimmed + 2;
        while (g_outEnd >= kBlock) {
          WriteOut(g_out, kBlock);
          g_outEnd -= kBlock;
          memmove(g_out, g_out + kBlock, g_outEnd);
        }
        g_inPos += end;
        continue;
      }
    }
    // Any other: its data, then the rest of its line up to the LF.
    int taken = 0;
    bool started = false;
    bool inData = true;
    for (;;) {
      if (g_inPos == g_inEnd) {
        if (g_inAtEnd || !Refill()) {
          g_inAtEnd = true;
          break;
        }
      }
      started = true;
      if (inData) {
        const int stop = CopyToLineEnd(g_in + g_inPos, g_record + kWide + taken);
        const int room = n - taken;
        taken += stop < room ? stop : room;
        g_inPos += stop;
        if (g_inPos == g_inEnd) continue;
        inData = false;
        // The data ends at LF, or at the CR of a CR LF (the usual ends).
        if (g_in[g_inPos] == '\n') {
          ++g_inPos;
          break;
        }
        if (g_inPos + 1 < g_inEnd && g_in[g_inPos + 1] == '\n') {
          g_inPos += 2;
          break;
        }
      }
      const char* lf = static_cast<const char*>(memchr(g_in + g_inPos, '\n', g_inEnd - g_inPos));
      if (lf) {
        g_inPos = static_cast<int>(lf - g_in) + 1;
        break;
      }
      g_inPos = g_inEnd;
    }
    if (!started) return;
    char* record = g_record + kWide;
    if (taken > 0 && record[0] == 0x1A) return;
    int trimmed = Trimmed(record, taken);
    if (trimmed == 0) record[trimmed++] = ' ';
    PutRecord(trimmed);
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
  Copy(n);
  WriteOut(g_out, g_outEnd);
  if (close(g_newFd) != 0) Fail("floor: close");
  return 0;
}
