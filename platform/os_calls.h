// Private to platform/: the table of the backend's calls that the fault seam
// stands in front of, and the failure helpers every backend shares.
//
// Each backend (posix/, win32/) defines the functions of plat::os. The
// layer's open, type, read, write, pointer, cut, identity and allocation
// services (calls.cpp) check the seam and then call the backend through the
// one table below; in the shipped program the table is a constant and the
// calls are direct.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace plat::os {

// Opens by name as OpenFile describes.
Handle Open(const char* name, Access access, Disposition disposition, NameFrom from);
// The handle's type, as GetFileType describes.
FileType TypeOf(Handle h);
// One read of up to `count` bytes, as ReadFile describes.
bool Read(Handle h, void* buffer, uint32_t count, uint32_t* got);
// One system write of up to `n` bytes; *written may be less than `n` on
// success. WriteFile goes on with the rest.
bool Write(Handle h, const void* data, uint32_t n, uint32_t* written);
// SetFilePointer, as the interface describes.
bool SetPointer(Handle h, int64_t offset, Whence whence, int64_t* position);
// SetEndOfFile at the current pointer.
bool SetLength(Handle h);
// The identity of the file a name leads to, and of an open handle's file.
bool IdentityOfName(const char* name, FileIdentity* id, NameFrom from);
bool IdentityOfHandle(Handle h, FileIdentity* id);
// A block of `size` bytes (at least 1), or nullptr with LastError 8.
void* Allocate(size_t size);
// `block` (never null) resized; nullptr with LastError 8 leaves it as it was.
void* Reallocate(void* block, size_t size);

struct Calls {
  Handle (*open)(const char* name, Access access, Disposition disposition, NameFrom from);
  FileType (*typeOf)(Handle h);
  bool (*read)(Handle h, void* buffer, uint32_t count, uint32_t* got);
  bool (*write)(Handle h, const void* data, uint32_t n, uint32_t* written);
  bool (*setPointer)(Handle h, int64_t offset, Whence whence, int64_t* position);
  bool (*setLength)(Handle h);
  bool (*identityOfName)(const char* name, FileIdentity* id, NameFrom from);
  bool (*identityOfHandle)(Handle h, FileIdentity* id);
  void* (*allocate)(size_t size);
  void* (*reallocate)(void* block, size_t size);
};

inline constexpr Calls kBackendCalls = {
    .open = Open,
    .typeOf = TypeOf,
    .read = Read,
    .write = Write,
    .setPointer = SetPointer,
    .setLength = SetLength,
    .identityOfName = IdentityOfName,
    .identityOfHandle = IdentityOfHandle,
    .allocate = Allocate,
    .reallocate = Reallocate,
};

}  // namespace plat::os

namespace plat::detail {

// Leaves `code` for LastError and returns false, so that a failing path reads
// `return FailWith(code);`.
bool FailWith(uint32_t code);
// The same for calls that return a length, 0 meaning failure.
inline uint32_t FailLength(uint32_t code) {
  FailWith(code);
  return 0;
}

// Test builds: arms FIXER_FAULTS and FIXER_RENAME and opens the FIXER_TRACE
// file (fault_seam.cpp); each backend's InitProcess calls it.
void StartSeamFromEnvironment();
// Test builds: opens the trace file for appending, out of the way of the
// handles the program under test opens (backend).
Handle OpenTraceFile(const char* path);

}  // namespace plat::detail
