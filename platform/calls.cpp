// The services the fault seam can fail: open, file type, read, write, file
// pointer, cut, identity and allocation. Each asks the seam first (test builds only), then calls the
// backend through the table of OS calls; reads and writes are traced.
//
// WriteFile completes partial writes here, once for both backends: the
// system may take fewer bytes than asked (a pipe, a signal, a file-size
// limit), and the caller is promised all of them, a failure, or the count
// taken when a system write succeeds without taking any byte.
#include "platform/fault_seam.h"
#include "platform/os_calls.h"
#include "platform/platform.h"

namespace plat {

using detail::FailWith;

#ifdef FIXER_FAULT_SEAM
namespace seam {
os::Calls& OsCalls() {
  static os::Calls calls = os::kBackendCalls;
  return calls;
}
}  // namespace seam
#define PLAT_OS seam::OsCalls()
#else
#define PLAT_OS os::kBackendCalls
#endif

Handle OpenFile(const char* name, Access access, Disposition disposition, NameFrom from) {
  uint32_t code = 0;
  if (PLAT_SEAM_FAIL(seam::Call::kOpen, kInvalidHandle, &code)) {
    FailWith(code);
    return kInvalidHandle;
  }
  return PLAT_OS.open(name, access, disposition, from);
}

FileType GetFileType(Handle h) {
  uint32_t code = 0;
  if (PLAT_SEAM_FAIL(seam::Call::kFileType, h, &code)) {
    FailWith(code);
    return FileType::kUnknown;
  }
  return PLAT_OS.typeOf(h);
}

bool ReadFile(Handle h, void* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  uint32_t code = 0;
  if (PLAT_SEAM_FAIL(seam::Call::kRead, h, &code)) {
    PLAT_SEAM_TRACE("read", h, count, -1);
    return FailWith(code);
  }
  bool ok = PLAT_OS.read(h, buffer, count, got);
  PLAT_SEAM_TRACE("read", h, count, ok ? static_cast<int64_t>(*got) : -1);
  return ok;
}

bool WriteFile(Handle h, const void* data, uint32_t n, uint32_t* written) {
  uint32_t done = 0;
  if (written) *written = 0;
  uint32_t code = 0;
  if (PLAT_SEAM_FAIL(seam::Call::kWrite, h, &code)) {
    PLAT_SEAM_TRACE("write", h, n, -1);
    return FailWith(code);
  }

  // At least one system write, so that a zero-byte write to a bad handle fails.
  const char* bytes = static_cast<const char*>(data);
  bool ok = true;
  do {
    uint32_t k = 0;
    if (!PLAT_OS.write(h, bytes + done, n - done, &k)) {
      ok = false;
    } else if (k == 0) {
      break;  // took nothing (a port's write timeout, a full pipe that does not wait): the caller judges it
    } else {
      done += k;
    }
  } while (ok && done < n);

  if (written) *written = done;
  PLAT_SEAM_TRACE("write", h, n, ok ? static_cast<int64_t>(done) : -1);
  return ok;
}

bool SetFilePointer(Handle h, int64_t offset, Whence whence, int64_t* position) {
  uint32_t code = 0;
  if (PLAT_SEAM_FAIL(seam::Call::kSeek, h, &code)) return FailWith(code);
  return PLAT_OS.setPointer(h, offset, whence, position);
}

bool SetEndOfFile(Handle h) {
  uint32_t code = 0;
  if (PLAT_SEAM_FAIL(seam::Call::kSetLength, h, &code)) return FailWith(code);
  return PLAT_OS.setLength(h);
}

bool IdentityOfName(const char* name, FileIdentity* id, NameFrom from) {
  uint32_t code = 0;
  if (PLAT_SEAM_FAIL(seam::Call::kIdentity, kInvalidHandle, &code)) return FailWith(code);
  return PLAT_OS.identityOfName(name, id, from);
}

bool IdentityOfHandle(Handle h, FileIdentity* id) {
  uint32_t code = 0;
  if (PLAT_SEAM_FAIL(seam::Call::kIdentity, h, &code)) return FailWith(code);
  return PLAT_OS.identityOfHandle(h, id);
}

// A request for 0 bytes still gets a block of its own, so nullptr always
// means that no memory could be had (LastError 8, or the injected code).
void* Allocate(size_t size) {
  uint32_t code = 0;
  if (PLAT_SEAM_FAIL(seam::Call::kAlloc, kInvalidHandle, &code)) {
    FailWith(code);
    return nullptr;
  }
  return PLAT_OS.allocate(size ? size : 1);
}

// On failure the old block is left as it was.
void* Reallocate(void* block, size_t size) {
  if (!block) return Allocate(size);
  uint32_t code = 0;
  if (PLAT_SEAM_FAIL(seam::Call::kAlloc, kInvalidHandle, &code)) {
    FailWith(code);
    return nullptr;
  }
  return PLAT_OS.reallocate(block, size ? size : 1);
}

}  // namespace plat
