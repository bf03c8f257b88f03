// The transfer statements: ReadStatement, WriteStatement and InternalWrite,
// prepared or not. Each takes the one route that every statement takes:
//
//   1. set-up: the statement state (kind, end-of-file branch), the unit, the
//      layout, the start of the transfer on the unit. A prepared statement
//      finds its unit and its layout's compiled form by what it keeps
//      (prepared_statement.h); that is all that preparing changes.
//   2. plan: the plan chosen when the layout was compiled, against the items.
//   3. the straight path of the plan when the items match it
//      (straight_paths.h), the walk over the layout otherwise (walk_items.cpp);
//      the straight path leaves exactly what the walk would.
//   4. finish: the end of the record, and what the statement hands back.
//
// A failure raised anywhere abandons the statement (RunStatement): no later
// step runs; the items already transferred keep what they received.
#include <algorithm>
#include <climits>

#include "recio/statements/prepared_statement.h"
#include "recio/statements/straight_paths.h"

namespace recio {

ReadMark g_readMark;

namespace {

// The internal unit with the field as its record, from its first character.
Unit* StartInternalRecord(char* field, int32_t fieldLength) {
  Unit* u = Table().internal;
  Statement& s = Current();
  s.unit = u;
  s.placed = 0;
  s.pendingBlanks = 0;
  u->buffer = field;
  u->bufferSize = fieldLength;
  u->next = 0;
  u->last = fieldLength - 1;
  return u;
}

}  // namespace

int32_t ReadStatement(PreparedStatement& prepared, int32_t unit, Layout layout, const TransferItem* items,
                      int itemCount, bool hasEndOfFileBranch, int32_t* taken) {
  return RunStatement([&]() __attribute__((always_inline)) {
    // 1. Set-up. Every read takes the mark: it is cleared from here on. Its
    // positions stay in place until this statement sets it again.
    ReadMark& mark = LastReadMark();
    const int marked = PreparedLookup::TrustedMark(prepared, mark.items);
    mark.items = 0;
    BeginUnitStatement(frame::StatementKind::kRead, hasEndOfFileBranch);
    Unit* u = PreparedLookup::UnitOf(prepared, unit, Direction::kInput);
    StatementLayoutRoom room;
    const CompiledLayout* c = PreparedLookup::LayoutOf(prepared, layout, &room);
    StartReadStatement(u);
    // 2. Plan, 3. straight path or walk.
    const LayoutPlan& plan = c->plan;
    bool isStraight = false;
    bool named = false;
    int32_t lineFeed = -1;
    const int64_t stored = WithItemCount(itemCount, [&](int n) __attribute__((always_inline)) {
      isStraight = StraightCharItems(plan, items, n);
      if (!isStraight) return WalkItems<TransferKind::kRead>(u, c, items, n);
      // The mark's blank positions are used and replaced item by item; a
      // failure leaves the mark cleared, so that they count no more.
      named = MarkNames(marked, items, plan, n);
      return ReadStraightItems(u, items, plan, n, mark.blankFrom, named, &lineFeed);
    });
    // 4. Finish.
    EndInputRecord(u, lineFeed);
    if (isStraight && itemCount > 0) SetReadMark(items, plan, itemCount, named);
    if (taken) *taken = static_cast<int32_t>(std::min<int64_t>(stored, INT32_MAX));
  });
}

void WriteStatement(PreparedStatement& prepared, int32_t unit, Layout layout, const TransferItem* items,
                    int itemCount) {
  RunStatement([&]() __attribute__((always_inline)) {
    // 1. Set-up.
    BeginUnitStatement(frame::StatementKind::kWrite, false);
    Unit* u = PreparedLookup::UnitOf(prepared, unit, Direction::kOutput);
    StatementLayoutRoom room;
    const CompiledLayout* c = PreparedLookup::LayoutOf(prepared, layout, &room);
    StartWrite(u);
    // 2. Plan, 3. straight path or walk.
    WithItemCount(itemCount, [&](int n) __attribute__((always_inline)) {
      if (StraightCharItems(c->plan, items, n))
        PutStraightItems(u, items, c->plan, n);
      else
        WalkItems<TransferKind::kWrite>(u, c, items, n);
    });
    // 4. Finish.
    EndOutputRecord(u);
  });
}

void InternalWrite(PreparedStatement& prepared, char* field, int32_t fieldLength, const Layout& layout,
                   const TransferItem* items, int itemCount) {
  RunStatement([&]() __attribute__((always_inline)) {
    // 1. Set-up.
    ForgetReadMarkOver(field, fieldLength);
    BeginUnitStatement(frame::StatementKind::kWrite, false);
    Unit* u = StartInternalRecord(field, fieldLength);
    StatementLayoutRoom room;
    const CompiledLayout* c = PreparedLookup::LayoutOf(prepared, layout, &room);
    // 2. Plan, 3. straight path or walk.
    WithItemCount(itemCount, [&](int n) __attribute__((always_inline)) {
      if (StraightTemplate(c->plan, fieldLength, items, n)) {
        FillTemplate(u, *c, items, n, field, fieldLength);
        return;
      }
      LastTemplateFill() = {nullptr, NoTemplateText()};
      WalkItems<TransferKind::kInternalWrite>(u, c, items, n);
    });
    // 4. Finish.
    EndInternalRecord(u);
  });
}

// A statement that is not prepared: the same route, with a record made for
// the occasion.
int32_t ReadStatement(int32_t unit, Layout layout, const TransferItem* items, int itemCount,
                      bool hasEndOfFileBranch, int32_t* taken) {
  PreparedStatement once;
  return ReadStatement(once, unit, layout, items, itemCount, hasEndOfFileBranch, taken);
}

void WriteStatement(int32_t unit, Layout layout, const TransferItem* items, int itemCount) {
  PreparedStatement once;
  WriteStatement(once, unit, layout, items, itemCount);
}

void InternalWrite(char* field, int32_t fieldLength, Layout layout, const TransferItem* items,
                   int itemCount) {
  PreparedStatement once;
  InternalWrite(once, field, fieldLength, layout, items, itemCount);
}

}  // namespace recio
