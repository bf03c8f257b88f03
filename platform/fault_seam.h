// Test-only fault injection and call trace of the platform layer.
//
// Built into test binaries only (FIXER_FAULT_SEAM defined); the shipped
// program has none of it and reads no setting for it. Code above the layer
// cannot tell an injected failure from a real one: the call fails with the
// chosen Win32 code left for LastError(), exactly as a real failure would.
#pragma once

#include <cstdint>

#include "platform/os_calls.h"
#include "platform/platform.h"

namespace plat::seam {

// kIdentity counts both forms, by name and by handle; a rule that names a
// handle counts only the calls on that handle.
enum class Call { kOpen, kRead, kWrite, kSetLength, kAlloc, kFileType, kSeek, kIdentity };

// From now on, the k-th call of this kind (1 = the next one) fails with `code`,
// and so do the `repeat` - 1 calls after it (repeat 0: every call from the
// k-th on). `handle` limits the count to calls on that handle (-1: any
// handle; ignored for open and allocation). Several rules may be armed.
// Rules and trace lines name the standard handles 0, 1 and 2 on every
// backend, and a file's handle by its value.
void FailCall(Call call, uint64_t k, uint32_t code, uint32_t repeat = 1, Handle handle = kInvalidHandle);

// Disarms every rule and sets every count back to 0.
void Reset();

// Calls of a kind made since the last Reset (failed ones included).
uint64_t CallCount(Call call);

// Arms rules from a text such as "write:3:112,read@3:2:1117,alloc:5:8:0"
// (kind[@handle]:k:code[:repeat]; the kinds open, read, write, set-length,
// alloc, file-type, seek and identity). Returns false for a malformed text.
bool ArmFromText(const char* text);

// Just before the k-th open from now on (1 = the next one), renames the system
// path `from` to `to`: a name that changes under the program between its
// checks and its open. One such rename can be armed; paths of 256 bytes or
// more are refused.
bool RenameBeforeOpen(uint64_t k, const char* from, const char* to);

// Test binaries: InitProcess arms the rules in the environment variable
// FIXER_FAULTS, the rename in FIXER_RENAME ("k:from:to"), and, when
// FIXER_TRACE names a file, appends one line per read
// and write to it: "read H ASKED GOT" or "write H ASKED WRITTEN" (GOT and
// WRITTEN are -1 for a failed call).

// The table of OS calls behind the faultable services (calls.cpp). A test may
// put a call of its own into it to make the system behave as it wants (a
// write that takes fewer bytes than asked, say) and must put the backend's
// call back afterwards (os::kBackendCalls).
os::Calls& OsCalls();

// Hook called by the layer at the start of each call of a kind. Returns true
// when the call must fail; the code to fail with is then in *code.
bool ShouldFail(Call call, Handle handle, uint32_t* code);
void Trace(const char* what, Handle handle, uint32_t asked, int64_t result);

}  // namespace plat::seam

#ifdef FIXER_FAULT_SEAM
#define PLAT_SEAM_FAIL(call, handle, code) ::plat::seam::ShouldFail((call), (handle), (code))
#define PLAT_SEAM_TRACE(what, handle, asked, result) ::plat::seam::Trace((what), (handle), (asked), (result))
#else
#define PLAT_SEAM_FAIL(call, handle, code) false
#define PLAT_SEAM_TRACE(what, handle, asked, result) ((void)0)
#endif
