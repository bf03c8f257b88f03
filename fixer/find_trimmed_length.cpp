#include <cstdint>
#include <cstring>

#include "fixer/fixer.h"

namespace fixer {

// Scans back from position `length` for the last byte that is not a blank;
// only 0x20 counts as a blank. Whole blocks of blanks are passed by one
// comparison each, then eight bytes at a time, then single bytes.
int32_t FindTrimmedLength(int32_t length) {
  const char* record = &Data().recordChunks[0][0];
  if (length > 0 && record[length - 1] != ' ') return length;  // most records end in data
  int32_t n = length;
  static constexpr int32_t kBlock = 256;
  static const char* const kBlankBlock = [] {
    static char block[kBlock];
    std::memset(block, ' ', sizeof block);
    return block;
  }();
  while (n >= kBlock && std::memcmp(record + n - kBlock, kBlankBlock, kBlock) == 0) n -= kBlock;
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, record + n - 8, sizeof word);
    if (word != kBlanks) break;
    n -= 8;
  }
  while (n > 0 && record[n - 1] == ' ') --n;
  return n > 0 ? n : 1;
}

}  // namespace fixer
