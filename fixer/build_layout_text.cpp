#include "fixer/fixer.h"
#include "recio/recio.h"

namespace fixer {

namespace {

struct LayoutBuilders {
  recio::Layout below10 = recio::PrepareLayout("('(a',I1,')')");
  recio::Layout below100 = recio::PrepareLayout("('(a',I2,')')");
  recio::Layout wholeChunks = recio::PrepareLayout("('(',I3,'a100)')");
  recio::Layout shortTail = recio::PrepareLayout("('(',I3,'a100,a',I1,')')");
  recio::Layout longTail = recio::PrepareLayout("('(',I3,'a100,a',I2,')')");
};

// The texts built: (aM) up to (a99), and (nnnA100,aRR) at the longest, which
// the field must hold; the count of whole fields n is written in three columns.
static_assert(kChunkLength == 100, "the layouts above write A fields of 100 characters (a100, I2 for the tail)");
static_assert(kMaxRecordLength / kChunkLength <= 999, "the count of whole fields fits its I3 field");
static_assert(sizeof "(999a100,a99)" - 1 <= kLayoutFieldLength, "the longest layout text fits its field");

// Prepared when the program starts, so that a record pays no check of a
// first use: preparing only compiles the constant texts into the layer's
// static block, which needs nothing set up before it.
const LayoutBuilders g_builders;

}  // namespace

// (aM) for M below 100; otherwise (nA100) or (nA100,aR), n = M / 100 whole
// fields in three columns and R = M - 100 n. The internal write fills the
// field up with blanks.
[[gnu::flatten]] void BuildLayoutText(int32_t m, char* field) {
  static recio::PreparedStatement build;
  if (m < 100) {
    const recio::TransferItem length = recio::IntegerOut(m);
    recio::InternalWrite(build, field, kLayoutFieldLength, m < 10 ? g_builders.below10 : g_builders.below100, &length,
                         1);
    return;
  }
  const int32_t q = m / kChunkLength;
  const int32_t r = m - kChunkLength * q;
  if (r == 0) {
    const recio::TransferItem fields = recio::IntegerOut(q);
    recio::InternalWrite(build, field, kLayoutFieldLength, g_builders.wholeChunks, &fields, 1);
    return;
  }
  const recio::TransferItem items[2] = {recio::IntegerOut(q), recio::IntegerOut(r)};
  recio::InternalWrite(build, field, kLayoutFieldLength, r < 10 ? g_builders.shortTail : g_builders.longTail, items,
                       2);
}

}  // namespace fixer
