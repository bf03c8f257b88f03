// Shared pieces of the fuzz targets: the record layer started in-process, and
// the checks that end a run as a crash the fuzzer keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "recio/statements/statement.h"

namespace fuzz {

// Starts the units once per process, without the frame's start-up: the
// internal unit and two console units (the standard handles are not set up,
// so none of them counts as a character device). The frame's exit-handler
// list does not exist, so nothing is registered, which the targets do not need.
void StartUnitsOnce();

// Ends the run as a finding: the message on standard error, then abort().
[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline void Check(bool condition, const char* what) {
  if (!condition) Fail("check failed: %s", what);
}

// Two file names in a scratch directory on /dev/shm (tmpfs), made at the
// first call (`tag` names the directory) and removed with the files at exit.
struct ScratchFiles {
  std::string dir, first, second;
};
const ScratchFiles& Scratch(const char* tag);

// A whole file written (created or cut first) or read; either ends the run as
// a finding when the file cannot be had, with `missing` for a read.
void WriteWholeFile(const std::string& name, const std::string& bytes);
std::string ReadWholeFile(const std::string& name, const char* missing);

// The bytes of [data, data + size) on standard error, escaped, for a report.
void Dump(const char* label, const void* data, size_t size);

// One item of a statement driven by hand: the next descriptor from the walk,
// then the item moved as one field under it, the way a statement moves a
// field on its own. F6205 or F6207 when the descriptor does not fit the item.
void WalkPutChars(recio::LayoutWalk& walk, recio::TransferKind transfer, recio::Unit* u, const char* chars,
                  int32_t length);
void WalkPutInteger(recio::LayoutWalk& walk, recio::TransferKind transfer, recio::Unit* u, int32_t value);
// Input: returns the characters stored from the record. The field is taken
// a byte at a time: it ends at a CR or LF, which stays in the record.
int32_t WalkGetChars(recio::LayoutWalk& walk, recio::Unit* u, char* chars, int32_t length);
int32_t WalkGetInteger(recio::LayoutWalk& walk, recio::Unit* u);

}  // namespace fuzz
