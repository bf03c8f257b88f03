// The record trimming loop.
#include <cstring>

#include "fixer/fixer.h"
#include "recio/recio.h"

namespace fixer {

namespace {

constexpr int32_t kOldUnit = 10;
constexpr int32_t kNewUnit = 20;
constexpr char kEndOfFileMark = 0x1A;

// The items that cover the first m characters of the record buffer: its
// whole fields (q = m / 100 of them), then the first r = m - 100 q
// characters of the next.
int ChunkItems(int32_t m, recio::TransferItem* items) {
  const int32_t q = m / kChunkLength;
  const int32_t r = m - kChunkLength * q;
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

// The one item of the first m characters of the record buffer when they are
// fewer than a field's, or whole fields.
recio::TransferItem SingleItem(int32_t m) {
  char (*chunks)[kChunkLength] = Data().recordChunks;
  if (m < kChunkLength) return recio::Chars(chunks[0], m);
  return recio::CharRun(chunks[0], kChunkLength, m / kChunkLength);
}

[[gnu::flatten]] void CopyAllRecords() {
  FixerData& d = Data();
  const int32_t n = d.recordLength;
  BuildLayoutText(n, d.inputLayout);
  recio::TransferItem readItems[2];
  const int readCount = ChunkItems(n, readItems);
  // The two statements of the loop, each prepared once for its call site.
  // The program only reads the record buffer: the read statements alone
  // store into it.
  static recio::PreparedStatement read(recio::ItemsSinceLastRead::kUntouched), write;

  for (;;) {
    // The read fills the rest of the n characters behind what it took from
    // the record with blanks, so the scan for trailing blanks starts there.
    int32_t taken = n;
    int32_t status = recio::ReadStatement(read, kOldUnit, recio::LayoutField(d.inputLayout, kLayoutFieldLength),
                                          readItems, readCount, true, &taken);
    if (status < 0) break;
    if (d.recordChunks[0][0] == kEndOfFileMark) break;
    const int32_t trimmed = FindTrimmedLength(taken);
    BuildLayoutText(trimmed, d.outputLayout);
    const recio::Layout outputLayout = recio::LayoutField(d.outputLayout, kLayoutFieldLength);
    // A record shorter than one field, or of whole fields, is one item.
    if (trimmed < kChunkLength || trimmed % kChunkLength == 0) {
      const recio::TransferItem item = SingleItem(trimmed);
      recio::WriteStatement(write, kNewUnit, outputLayout, &item, 1);
    } else {
      recio::TransferItem writeItems[2];
      ChunkItems(trimmed, writeItems);
      recio::WriteStatement(write, kNewUnit, outputLayout, writeItems, 2);
    }
  }
}

void CopyAllRecordsAndStop() {
  CopyAllRecords();
  // The new file holds the copy also when no record was written.
  recio::CutFileIfUnwritten(kNewUnit);
  recio::StopRun();
}

}  // namespace fixer
