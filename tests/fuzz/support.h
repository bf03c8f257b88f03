// Shared pieces of the fuzz targets: the record layer started in-process, and
// the checks that end a run as a crash the fuzzer keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

// The bytes of [data, data + size) on standard error, escaped, for a report.
void Dump(const char* label, const void* data, size_t size);

}  // namespace fuzz
