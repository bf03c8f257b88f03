/*
 * Checks the table that turns errno values into Win32 error codes, one pair at a time, including
 * the fallback for values it does not list.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "platform/posix/posix.h"

namespace {

struct ErrnoCase {
  int errnoValue;
  uint32_t code;
};

TEST(ErrnoTable, MapsEveryListedErrnoAndDefaultsToDeviceError) {
  // Several errno values may share a code. Zero is in the fallback group too: it gives 1117, not
  // success.
  const ErrnoCase cases[] = {
      {ENOENT, 2},   {ENOTDIR, 3},      {ENXIO, 2},   {ENODEV, 2},    {EACCES, 5},       {EPERM, 5},
      {EISDIR, 5},   {EROFS, 19},       {ETXTBSY, 32}, {EBUSY, 32},   {EEXIST, 80},      {EMFILE, 4},
      {ENFILE, 4},   {ENOSPC, 112},     {EDQUOT, 112}, {EFBIG, 112},  {ENAMETOOLONG, 206}, {EINVAL, 87},
      {EBADF, 6},    {EPIPE, 109},      {ELOOP, 1921}, {ENOMEM, 8},
      // Everything else is a device error.
      {EIO, 1117},   {EAGAIN, 1117},    {ESPIPE, 1117}, {EINTR, 1117}, {0, 1117},
  };
  for (const ErrnoCase& c : cases)
    EXPECT_EQ(plat::posix::Win32CodeForErrno(c.errnoValue), c.code) << "errno " << c.errnoValue;
}

}  // namespace
