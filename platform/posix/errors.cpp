// The one errno -> Win32 code table.
#include <cerrno>

#include "platform/posix/posix.h"

namespace plat {

namespace posix {

// Several errno values share one code, so the mapping can't be reversed: EFBIG reads as a full
// disk, just like ENOSPC. Anything unlisted, even 0, falls to kIoDevice, so the result means
// something only after a call has failed.
uint32_t Win32CodeForErrno(int errnoValue) {
  switch (errnoValue) {
    case ENOENT: return err::kFileNotFound;
    case ENOTDIR: return err::kPathNotFound;
    case ENXIO:
    case ENODEV: return err::kFileNotFound;
    case EACCES:
    case EPERM:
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
    default: return err::kIoDevice;
  }
}

}  // namespace posix

namespace detail {

// Reads errno at the moment of the call, so it must run before any cleanup that could overwrite
// it; TakeSide, for one, calls it ahead of close(fd).
bool FailFromErrno() { return FailWith(posix::Win32CodeForErrno(errno)); }

}  // namespace detail
}  // namespace plat
