// The record trimming loop.
#include <cstring>

#include "fixer/fixer.h"
#include "recio/recio.h"

namespace fixer {

namespace {

constexpr int32_t kOldUnit = 10;
constexpr int32_t kNewUnit = 20;
constexpr char kEndOfFileMark = 0x1A;

// The items that cover the first 100 q + r characters of the record buffer:
// fields 1 to q, then the first r characters of field q + 1.
int ChunkItems(int32_t q, int32_t r, recio::TransferItem* items) {
  char (*chunks)[kChunkLength] = Data().recordChunks;
  if (q == 0) {
    items[0] = recio::Chars(chunks[0], r);
    return 1;
  }
  items[0] = recio::CharRun(chunks[0], kChunkLength, q);
  if (r == 0) return 1;
  items[1] = recio::Chars(chunks[q], r);
  return 2;
}

}  // namespace

// The loop takes its statements and the layout build in line (where the build
// inlines across files), so that no call per record saves and restores
// registers.
[[gnu::flatten]] void CopyAllRecords() {
  FixerData& d = Data();
  const int32_t n = d.recordLength;
  const int32_t q = n / kChunkLength;
  const int32_t r = n - kChunkLength * q;
  BuildLayoutText(n, q, r, d.inputLayout);
  recio::TransferItem readItems[2];
  const int readCount = ChunkItems(q, r, readItems);
  // The two statements of the loop, each prepared once for its call site.
  static recio::PreparedStatement read, write;
  // The read's word that its layout text is unchanged holds for this copy,
  // whose n built it: a record made afresh for each copy.
  read = recio::PreparedStatement();

  for (;;) {
    // The read fills the rest of the n characters behind what it took from
    // the record with blanks, so the scan for trailing blanks starts there.
    // Nothing here writes the record buffer between two reads, which the
    // read may count on: it leaves alone what it blanked before; nor the
    // input layout text, built once above.
    int32_t taken = n;
    int32_t status = recio::ReadStatement(read, kOldUnit, recio::LayoutFieldUnchanged(d.inputLayout, kLayoutFieldLength),
                                          readItems, readCount, true, &taken,
                                          recio::ItemsSinceLastRead::kUntouched);
    if (status < 0) break;
    if (d.recordChunks[0][0] == kEndOfFileMark) break;
    const int32_t trimmed = FindTrimmedLength(taken);
    const int32_t q2 = trimmed / kChunkLength;
    const int32_t r2 = trimmed - kChunkLength * q2;
    BuildLayoutText(trimmed, q2, r2, d.outputLayout);
    recio::TransferItem writeItems[2];
    const int writeCount = ChunkItems(q2, r2, writeItems);
    // The output layout text is what the internal write just made, and
    // nothing writes into its field before the write.
    recio::WriteStatement(write, kNewUnit, recio::LayoutFieldJustFilled(d.outputLayout, kLayoutFieldLength),
                          writeItems, writeCount);
  }
}

void CopyAllRecordsAndStop() {
  CopyAllRecords();
  // The new file holds the copy also when no record was written.
  recio::CutFileIfUnwritten(kNewUnit);
  recio::StopRun();
}

}  // namespace fixer
