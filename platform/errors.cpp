// The error code of the last failing call, and the one errno -> Win32 table.
#include <cerrno>

#include "platform/internal.h"
#include "platform/platform.h"

namespace plat {

namespace {
// Nothing here clears it on success, so it means something only after a call has failed.
uint32_t lastError = 0;  // the program is single-threaded
}  // namespace

uint32_t LastError() { return lastError; }
void SetLastError(uint32_t code) { lastError = code; }

// Several errno values share one code, so the errno cannot be recovered from it: ENOSPC, EDQUOT
// and EFBIG all give 112.
uint32_t Win32CodeForErrno(int errnoValue) {
  switch (errnoValue) {
    case ENOENT: return err::kFileNotFound;
    case ENOTDIR: return err::kPathNotFound;
    case ENXIO:
    case ENODEV: return err::kFileNotFound;
    case EACCES:
    case EPERM:
    // Gives 5 for a directory, as OpenFile promises.
    case EISDIR: return err::kAccessDenied;
    case EROFS: return err::kWriteProtect;
    case ETXTBSY:
    case EBUSY: return err::kSharingViolation;
    case EEXIST: return err::kFileExists;
    case EMFILE:
    case ENFILE: return err::kTooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return err::kDiskFull;
    case ENAMETOOLONG: return err::kFilenameTooLong;
    case EINVAL: return err::kInvalidParameter;
    case EBADF: return err::kInvalidHandle;
    case EPIPE: return err::kBrokenPipe;
    case ELOOP: return err::kCantResolveFilename;
    case ENOMEM: return err::kNotEnoughMemory;
    // Any errno not listed, 0 included, becomes 1117, so a failure never leaves code 0.
    default: return err::kIoDevice;
  }
}

namespace detail {

// Must run straight after the failing system call, before another call can overwrite errno.
bool FailFromErrno() {
  lastError = Win32CodeForErrno(errno);
  return false;
}

bool FailWith(uint32_t code) {
  lastError = code;
  return false;
}

}  // namespace detail
}  // namespace plat
