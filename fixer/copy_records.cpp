// The record trimming loop.
#include <cstring>

#include "fixer/fixer.h"
#include "recio/recio.h"

namespace fixer {

namespace {

constexpr int32_t kOldUnit = 10;
constexpr int32_t kNewUnit = 20;
constexpr char kEndOfFileMark = 0x1A;

}  // namespace

// Whether the first m characters of the record buffer are one item: fewer
// than a field's, or whole fields.
inline bool IsSingleItem(int32_t m) { return m < kChunkLength || m % kChunkLength == 0; }

// That one item.
recio::TransferItem SingleItem(int32_t m) {
  char (*chunks)[kChunkLength] = Data().recordChunks;
  if (m < kChunkLength) return recio::Chars(chunks[0], m);
  return recio::CharRun(chunks[0], kChunkLength, m / kChunkLength);
}

// The items that cover the first m characters of the record buffer: its
// whole fields (q = m / 100 of them), then the first r = m - 100 q
// characters of the next; their number.
int ChunkItems(int32_t m, recio::TransferItem* items) {
  if (IsSingleItem(m)) {
    items[0] = SingleItem(m);
    return 1;
  }
  const int32_t q = m / kChunkLength;
  char (*chunks)[kChunkLength] = Data().recordChunks;
  items[0] = recio::CharRun(chunks[0], kChunkLength, q);
  items[1] = recio::Chars(chunks[q], m - kChunkLength * q);
  return 2;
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
    if (IsSingleItem(trimmed)) {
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
