// The fault seam's trace file, in test builds only.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/posix/posix.h"

namespace plat::detail {

namespace {

// The trace file gets a high descriptor, so that the descriptors the program
// under test opens are numbered as they would be without a trace.
int MoveHigh(int fd) {
  int target = 900;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur <= static_cast<rlim_t>(target))
    target = static_cast<int>(limit.rlim_cur) - 1;
  int high = target > fd ? fcntl(fd, F_DUPFD_CLOEXEC, target) : -1;
  if (high == -1) return fd;
  close(fd);
  return high;
}

}  // namespace

Handle OpenTraceFile(const char* path) {
  int fd = RetryInterrupted([&] { return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666); });
  if (fd == -1) return kInvalidHandle;
  return MoveHigh(fd);
}

}  // namespace plat::detail
