// The fixer: the dialogue that names the two files and the record length,
// and the loop that copies and trims the records.
#pragma once

#include <cstdint>

namespace fixer {

// The largest record length accepted. The record buffer and the layout
// texts follow from it; the compiler checks the places that cannot (the
// question's text, the width of the answer, the layout texts' fields), and
// the README lists the texts outside the program that name it.
inline constexpr int32_t kMaxRecordLength = 10000;
// The record buffer: fields of kChunkLength characters, as many as the
// longest record fills.
inline constexpr int32_t kChunkLength = 100;
inline constexpr int32_t kChunkCount = (kMaxRecordLength + kChunkLength - 1) / kChunkLength;
inline constexpr int32_t kLayoutFieldLength = 20;
inline constexpr int32_t kNameLength = 60;

static_assert(kMaxRecordLength >= 1, "a record length of 1 is always accepted");
static_assert(int64_t{kChunkCount} * kChunkLength >= kMaxRecordLength,
              "the record buffer holds the longest record");
// The answer is read with the layout (I6): six characters hold the largest length.
static_assert(kMaxRecordLength <= 999999, "the record length answer (I6) can hold the largest length");

// The program's data; they live for the whole run, reached through Data().
struct FixerData {
  char oldFileName[kNameLength];
  char newFileName[kNameLength];
  char overwriteAnswer[1];
  bool newFileExists;
  bool newFileOpened;
  int32_t recordLength;
  char recordChunks[kChunkCount][kChunkLength];  // the record buffer
  char inputLayout[kLayoutFieldLength];
  char outputLayout[kLayoutFieldLength];
};
// Declared only here (and defined in dialogue.cpp), so that Data() is the one
// way to the data.
inline FixerData& Data() {
  extern FixerData g_data;
  return g_data;
}

// The entry the run-time calls once; it never returns.
[[noreturn]] void FixerMain();

// Copies the old file (unit 10) to the new file (unit 20) with records of
// Data().recordLength characters, up to the end of the old file or a record
// that starts with Ctrl-Z.
void CopyAllRecords();
// The copy, then the stop: the second half of the program's entry.
[[noreturn]] void CopyAllRecordsAndStop();

// Writes the layout text for m characters (1 to kMaxRecordLength) into a
// 20-character field.
void BuildLayoutText(int32_t m, char* field);

// The length of the first `length` characters of the record buffer without
// their trailing blanks; 1 when they are blank throughout.
int32_t FindTrimmedLength(int32_t length);

}  // namespace fixer
