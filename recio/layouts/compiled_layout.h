// The compiled form of a layout text: its elements, which the walk takes in
// order, and the plan chosen for it when it was compiled.
#pragma once

#include <cstdint>

namespace recio {

struct LayoutElement {
  enum Kind : uint8_t { kText, kBreak, kData, kMarker, kEnd };
  int32_t width;       // kData: 0 when no width was written
  int32_t repeat;      // kData: 1 when no count was written
  const char* text;    // kText: characters of the text the form was compiled from
  union {
    int32_t textLength;  // kText
    int32_t number;      // kMarker: the printed failure number
  };
  Kind kind;
  char descriptor;  // kData: 'A' or 'I'
};

// The most characters that the template of an internal write holds, the most
// I fields in it, and the most character items that a plan checks.
inline constexpr int32_t kTemplateLength = 32;
inline constexpr int32_t kTemplateSlots = 4;
inline constexpr int32_t kPlanItems = 8;

// A width or length and a repeat count or count of fields as one word.
inline uint64_t ItemSignature(int32_t length, int32_t count) {
  return static_cast<uint64_t>(static_cast<uint32_t>(count)) << 32 | static_cast<uint32_t>(length);
}

// How the statements carry out a layout, chosen once when it is compiled.
// Each plan other than the walk names a shape whose items the statement may
// move without walking the elements; the statement checks its items against
// the plan and walks whenever they do not match.
struct LayoutPlan {
  enum Kind : uint8_t {
    kWalk,        // every statement walks the elements
    kCharItems,   // up to kPlanItems A descriptors alone up to the end,
                  // each with a width that its repeat count times fits into
                  // 32 bits: one straight character item of that width and
                  // count for each
    kTemplate,    // quoted text and up to kTemplateSlots I fields of 1 to 16
                  // columns, each I once, up to the end, placing 1 to
                  // kTemplateLength characters: an internal write of one
                  // integer item for each I field fills the template's slots
  };
  Kind kind = kWalk;
  int32_t items = 0;  // kCharItems: A descriptors; kTemplate: I fields
  // kCharItems: for each A descriptor, ItemSignature(width, repeat), and the
  // characters it moves in all (width times repeat).
  uint64_t signatures[kPlanItems] = {};
  int32_t lengths[kPlanItems] = {};
  // kTemplate: the characters placed (placed of them; blanks in the slots
  // and after them), and where each I field goes.
  int32_t placed = 0;
  struct Slot {
    uint8_t at;
    uint8_t width;
  } slots[kTemplateSlots] = {};
  char text[kTemplateLength] = {};
};

// A compiled layout: `count` elements, the last a kEnd or a kMarker. The
// elements live in room that the form's owner provides (see LayoutRoom);
// quoted text points into the text compiled, which must outlive the form.
struct CompiledLayout {
  LayoutPlan plan;
  // A number of its own for each compile in the run (never 0 once compiled):
  // two forms with the same serial are one compile of one text.
  uint64_t serial = 0;
  int32_t count = 0;
  bool hasData = false;  // holds at least one data descriptor
  int32_t capacity = 0;  // elements there is room for
  LayoutElement* elements = nullptr;
};

// The most elements of any compiled form; a text that needs more fails
// with F6700.
inline constexpr int32_t kLayoutCapacity = 48;

// A compiled form with room for `N` elements.
template <int32_t N>
struct LayoutRoom {
  CompiledLayout form;
  LayoutElement room[N];
  LayoutRoom() {
    form.capacity = N;
    form.elements = room;
  }
  LayoutRoom(const LayoutRoom&) = delete;
  LayoutRoom& operator=(const LayoutRoom&) = delete;
};
using FullLayoutRoom = LayoutRoom<kLayoutCapacity>;

}  // namespace recio
