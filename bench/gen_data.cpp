// Writes a deterministic text file of mixed lines to standard output, for the
// copy benchmark and the large-file test.
//
//   gen_data SIZE [SEED]
//
// SIZE is a byte count with an optional suffix K, M, G (powers of 1024) or
// KB, MB, GB (powers of 1000). Lines are written until at least SIZE bytes
// are out; the last line always ends with its line end. The same SIZE and
// SEED give the same bytes on every machine: the only source of variation is
// the xorshift generator below, whose state is 64-bit unsigned arithmetic.
//
// The mix (per line): about 3 % empty lines, 2 % lines of blanks only, 5 %
// lines of 81 to 300 characters, one line in 20,000 of 10,000 to 20,000
// characters, the rest 28 to 92 characters of words (60 on average), so about
// 68 bytes a line; a quarter of the non-empty lines carry 1 to 8 trailing
// blanks; about 1 line in 2,000 holds a CR in the middle of its text. Line
// ends are CR LF, and LF alone for about one line in ten. Bytes are printable
// ASCII, tab and a few bytes of 0x80 to 0xFF; never NUL, never Ctrl-Z (0x1A),
// so no line starts with the end-of-file mark.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Random {
  uint64_t state;
  uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Uniform enough for test data in [0, n).
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((Next() >> 32) % n); }
};

class Output {
 public:
  Output() : fill_(0), total_(0) {}
  ~Output() { Flush(); }
  void Put(char c) {
    if (fill_ == sizeof buffer_) Flush();
    buffer_[fill_++] = c;
  }
  void Flush() {
    if (fill_ && std::fwrite(buffer_, 1, fill_, stdout) != fill_) {
      std::perror("gen_data: write");
      std::exit(1);
    }
    total_ += fill_;
    fill_ = 0;
  }
  uint64_t Total() const { return total_ + fill_; }

 private:
  char buffer_[1 << 20];
  size_t fill_;
  uint64_t total_;
};

Output out;

constexpr char kWordChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:-_=+()/'\"!?*#";

// Text of exactly `length` characters: words separated by one blank, now and
// then two, with the odd tab or high byte. The first character is never a
// blank, so the layout of the lines is visible in the data.
void PutText(Random& rng, uint32_t length) {
  uint32_t wordLeft = 1 + rng.Below(10);
  for (uint32_t i = 0; i < length; ++i) {
    if (wordLeft == 0 && i > 0) {
      uint32_t r = rng.Below(100);
      out.Put(r < 2 ? '\t' : ' ');
      if (r >= 95 && i + 1 < length) {
        out.Put(' ');
        ++i;
      }
      wordLeft = 1 + rng.Below(10);
      continue;
    }
    uint32_t r = rng.Below(1000);
    if (r < 3)
      out.Put(static_cast<char>(0x80 + rng.Below(128)));
    else
      out.Put(kWordChars[r % (sizeof kWordChars - 1)]);
    if (wordLeft) --wordLeft;
  }
}

void PutLine(Random& rng) {
  uint32_t kind = rng.Below(1000);
  bool huge = rng.Below(20000) == 0;
  if (huge) {
    PutText(rng, 10000 + rng.Below(10001));
  } else if (kind < 30) {
    // empty line
  } else if (kind < 50) {
    for (uint32_t n = 1 + rng.Below(100); n; --n) out.Put(' ');
  } else if (kind < 100) {
    PutText(rng, 81 + rng.Below(220));
  } else {
    PutText(rng, 28 + rng.Below(33) + rng.Below(33));
  }
  if (kind >= 50) {
    if (rng.Below(4) == 0)
      for (uint32_t n = 1 + rng.Below(8); n; --n) out.Put(' ');
    if (rng.Below(2000) == 0) {
      out.Put('\r');
      PutText(rng, 1 + rng.Below(20));
    }
  }
  if (rng.Below(10) != 0) out.Put('\r');
  out.Put('\n');
}

bool ParseSize(const char* text, uint64_t* size) {
  char* end;
  unsigned long long n = std::strtoull(text, &end, 10);
  if (end == text) return false;
  uint64_t unit = 1;
  if (!std::strcmp(end, "K")) unit = 1ull << 10;
  else if (!std::strcmp(end, "M")) unit = 1ull << 20;
  else if (!std::strcmp(end, "G")) unit = 1ull << 30;
  else if (!std::strcmp(end, "KB")) unit = 1000ull;
  else if (!std::strcmp(end, "MB")) unit = 1000ull * 1000;
  else if (!std::strcmp(end, "GB")) unit = 1000ull * 1000 * 1000;
  else if (*end) return false;
  *size = n * unit;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t size;
  if (argc < 2 || argc > 3 || !ParseSize(argv[1], &size)) {
    std::fprintf(stderr, "usage: gen_data SIZE[K|M|G|KB|MB|GB] [SEED]\n");
    return 2;
  }
  Random rng{argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 0x9E3779B97F4A7C15ull};
  if (rng.state == 0) rng.state = 1;
  while (out.Total() < size) PutLine(rng);
  out.Flush();
  return std::fflush(stdout) == 0 ? 0 : 1;
}
