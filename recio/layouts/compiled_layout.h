// The compiled form of a layout text: what the statements walk, and what the
// program keeps of its constant layouts.
#pragma once

#include <cstdint>

namespace recio {

struct LayoutElement {
  enum Kind : uint8_t { kText, kBreak, kData, kMarker, kEnd };
  Kind kind;
  char descriptor;     // kData: 'A' or 'I'
  int32_t width;       // kData: 0 when no width was written
  int32_t repeat;      // kData: 1 when no count was written
  const char* text;    // kText: characters of the layout's own text
  int32_t textLength;  // kText
  int32_t number;      // kMarker: the printed failure number
};

// A small fixed-capacity compiled layout; the walk stops at kEnd or a marker.
// Quoted text points into the layout text, which must outlive the statement.
struct CompiledLayout {
  static constexpr int kCapacity = 48;
  LayoutElement elements[kCapacity];
  int32_t count = 0;
  bool hasData = false;  // holds at least one data descriptor
  // Quoted text and I fields of 1 to 16 columns alone, each I once, up to
  // the end: the characters that such a layout places, and its I fields.
  // straightLength is -1 for every other layout.
  int32_t straightLength = -1;
  int32_t integerFields = 0;
  // A descriptors alone up to the end: how many; -1 for every other layout.
  int32_t characterFields = -1;
};

}  // namespace recio
