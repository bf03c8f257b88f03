/*
 * Checks how an access and a disposition together become the flags for open(2), without opening a
 * file.
 */
#include <fcntl.h>

#include <gtest/gtest.h>

#include "platform/posix/posix.h"

namespace {

using plat::Access;
using plat::Disposition;

TEST(OpenFlags, FollowAccessAndDisposition) {
  struct Case {
    Access access;
    Disposition disposition;
    int accessMode;
    bool create;
  };
  const Case cases[] = {
      {Access::kRead, Disposition::kOpenExisting, O_RDONLY, false},
      {Access::kWrite, Disposition::kOpenExisting, O_WRONLY, false},
      {Access::kReadWrite, Disposition::kOpenExisting, O_RDWR, false},
      {Access::kRead, Disposition::kCreateNew, O_RDONLY, true},
      {Access::kWrite, Disposition::kCreateNew, O_WRONLY, true},
      {Access::kReadWrite, Disposition::kCreateNew, O_RDWR, true},
  };
  for (const Case& c : cases) {
    int flags = plat::posix::OpenFlagsFor(c.access, c.disposition);
    // O_RDONLY is 0 on Linux, so the mode must be masked out and compared; it cannot be tested as
    // a bit.
    EXPECT_EQ(flags & O_ACCMODE, c.accessMode);
    // O_EXCL with O_CREAT makes open fail when the name exists.
    EXPECT_EQ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL), c.create);
    EXPECT_FALSE(!c.create && (flags & (O_CREAT | O_EXCL | O_TRUNC))) << "only create-new creates";
    // Keeps an opened terminal from becoming the controlling terminal.
    EXPECT_TRUE(flags & O_NOCTTY);
  }
}

}  // namespace
