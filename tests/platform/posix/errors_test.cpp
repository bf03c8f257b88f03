// The errno values whose Win32 code a caller acts on: the connection sorts
// open failures into not found, denied, exists, too many files and other
// reasons; a write tells a full disk and a refused access from other
// failures; a read takes a broken pipe for the end of the data. Every other
// errno is a device error, which no caller tells apart. (EINVAL and ELOOP,
// whose codes no caller acts on either, show through the file services'
// suite one folder up.)
#include <cerrno>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/posix.h"

namespace {

TEST(ErrnoTable, GivesTheCodesCallersActOn) {
  struct Case {
    const char* name;
    int errnoValue;
    uint32_t code;
  };
  const Case cases[] = {
      // Not found.
      {"ENOENT", ENOENT, plat::err::kFileNotFound},
      {"ENOTDIR", ENOTDIR, plat::err::kPathNotFound},
      {"ENXIO", ENXIO, plat::err::kFileNotFound},
      {"ENODEV", ENODEV, plat::err::kFileNotFound},
      {"ENAMETOOLONG", ENAMETOOLONG, plat::err::kFilenameTooLong},
      // Denied at the open; a write refused (access denied).
      {"EACCES", EACCES, plat::err::kAccessDenied},
      {"EPERM", EPERM, plat::err::kAccessDenied},
      {"EISDIR", EISDIR, plat::err::kAccessDenied},
      {"EROFS", EROFS, plat::err::kWriteProtect},
      {"ETXTBSY", ETXTBSY, plat::err::kSharingViolation},
      {"EBUSY", EBUSY, plat::err::kSharingViolation},
      // Exists; too many open files.
      {"EEXIST", EEXIST, plat::err::kFileExists},
      {"EMFILE", EMFILE, plat::err::kTooManyOpenFiles},
      {"ENFILE", ENFILE, plat::err::kTooManyOpenFiles},
      // Other reasons; a full disk on a write, the end of the data on a read.
      {"ENOSPC", ENOSPC, plat::err::kDiskFull},
      {"EDQUOT", EDQUOT, plat::err::kDiskFull},
      {"EFBIG", EFBIG, plat::err::kDiskFull},
      {"EPIPE", EPIPE, plat::err::kBrokenPipe},
      {"EBADF", EBADF, plat::err::kInvalidHandle},
      {"ENOMEM", ENOMEM, plat::err::kNotEnoughMemory},
      // Everything else.
      {"EIO", EIO, plat::err::kIoDevice},
      {"EAGAIN", EAGAIN, plat::err::kIoDevice},
      {"ESPIPE", ESPIPE, plat::err::kIoDevice},
      {"EINTR", EINTR, plat::err::kIoDevice},
      {"None", 0, plat::err::kIoDevice},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::posix::Win32CodeForErrno(c.errnoValue), c.code) << c.name;
}

}  // namespace
