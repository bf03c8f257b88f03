// Files over descriptors: open, close, type, read, write, pointer, length,
// attributes and identity.
//
// The access a handle was opened with is checked here, before the system call,
// so that a write or a length change on a read-only handle and a read on a
// write-only handle fail with ERROR_ACCESS_DENIED as on Win32 (POSIX would give
// EBADF or EINVAL). OpenFile remembers the access of its handles; for a handle
// it did not open (the standard handles) the kernel's open mode is asked.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/posix/posix.h"

namespace plat {

using detail::Descriptor;
using detail::FailFromErrno;
using detail::FailWith;
using detail::HandleState;
using detail::OpenMode;
using detail::RetryInterrupted;

namespace detail {

namespace {
HandleState handles[kTrackedHandles];
}  // namespace

HandleState* StateOf(Handle h) { return h >= 0 && h < kTrackedHandles ? &handles[h] : nullptr; }

bool WaitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  return RetryInterrupted([&] { return poll(&p, 1, -1); }) != -1;
}

}  // namespace detail

namespace {

OpenMode ModeFor(Access access) {
  switch (access) {
    case Access::kRead: return OpenMode::kRead;
    case Access::kWrite: return OpenMode::kWrite;
    case Access::kReadWrite: return OpenMode::kReadWrite;
  }
  return OpenMode::kUnknown;
}

// The access of h: remembered from OpenFile, else the kernel's open mode.
// kUnknown when h is not open; the system call then fails with EBADF itself.
OpenMode ModeOf(Handle h) {
  if (HandleState* s = detail::StateOf(h); s && s->mode != OpenMode::kUnknown) return s->mode;
  int flags = fcntl(Descriptor(h), F_GETFL);
  if (flags == -1) return OpenMode::kUnknown;
  switch (flags & O_ACCMODE) {
    case O_RDONLY: return OpenMode::kRead;
    case O_WRONLY: return OpenMode::kWrite;
    default: return OpenMode::kReadWrite;
  }
}

bool MayRead(Handle h) { return ModeOf(h) != OpenMode::kWrite; }

// Whether h is a terminal. Asked once for a handle that OpenFile opened (its
// state is cleared when it is closed); every time for an inherited one, whose
// descriptor may have been replaced behind the layer's back.
bool IsTerminal(Handle h) {
  HandleState* s = detail::StateOf(h);
  if (!s || s->mode == OpenMode::kUnknown) return isatty(Descriptor(h));
  if (s->terminal == detail::Terminal::kUnknown)
    s->terminal = isatty(Descriptor(h)) ? detail::Terminal::kYes : detail::Terminal::kNo;
  return s->terminal == detail::Terminal::kYes;
}
bool MayWrite(Handle h) { return ModeOf(h) != OpenMode::kRead; }

bool StatName(const char* name, struct stat* st) {
  char path[PATH_MAX];
  uint32_t code = 0;
  if (!posix::MapFileName(name, path, sizeof path, &code)) return FailWith(code);
  if (RetryInterrupted([&] { return stat(path, st); }) == -1) return FailFromErrno();
  return true;
}

void FillIdentity(const struct stat& st, FileIdentity* id) {
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  id->regular = S_ISREG(st.st_mode);
}

// Whether this process itself reads the FIFO `fifo` through one of its
// standard handles or a handle the layer opened (the old file, a FIFO reached
// again under another name, or /dev/stdin when standard input is a pipe).
bool ReadByThisProcess(const struct stat& fifo) {
  auto same = [&](int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == fifo.st_dev && st.st_ino == fifo.st_ino;
  };
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1 && (flags & O_ACCMODE) != O_WRONLY && same(fd)) return true;
  }
  for (int fd = STDERR_FILENO + 1; fd < detail::kTrackedHandles; ++fd) {
    const OpenMode mode = detail::StateOf(fd)->mode;
    if (mode != OpenMode::kUnknown && mode != OpenMode::kWrite && same(fd)) return true;
  }
  return false;
}

// A FIFO asked for reading and writing is opened one way only: the write side
// when a reader is there (a non-blocking write-only open succeeds only then),
// otherwise the read side, which waits for its writer as any reader of a FIFO
// does. Holding both sides, the process would be its own reader and writer:
// it would never see its reader leave, nor the end of the data it reads. For
// the same reason a reader that is this process itself does not count: what
// it wrote would come back to it or fill the pipe while nobody else reads.
// Such a FIFO is opened for reading at once, without waiting for a writer
// (the process reads it already; a writer may never come again).
int OpenFifoOneWay(const char* path, const struct stat& fifo, int flags, Access* access) {
  const int base = flags & ~O_ACCMODE;
  auto blocking = [](int fd) {
    if (fd != -1) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  };
  *access = Access::kRead;
  if (ReadByThisProcess(fifo))
    return blocking(RetryInterrupted([&] { return open(path, base | O_RDONLY | O_NONBLOCK); }));
  int fd = RetryInterrupted([&] { return open(path, base | O_WRONLY | O_NONBLOCK); });
  if (fd != -1) {
    *access = Access::kWrite;
    return blocking(fd);
  }
  if (errno != ENXIO) return -1;
  return RetryInterrupted([&] { return open(path, base | O_RDONLY); });
}

bool IsFifo(const char* path, struct stat* st) { return stat(path, st) == 0 && S_ISFIFO(st->st_mode); }

}  // namespace

int posix::OpenFlagsFor(Access access, Disposition disposition) {
  int flags = O_NOCTTY | O_CLOEXEC;
  switch (access) {
    case Access::kRead: flags |= O_RDONLY; break;
    case Access::kWrite: flags |= O_WRONLY; break;
    case Access::kReadWrite: flags |= O_RDWR; break;
  }
  if (disposition == Disposition::kCreateNew) flags |= O_CREAT | O_EXCL;
  return flags;
}

Handle os::Open(const char* name, Access access, Disposition disposition) {
  uint32_t code = 0;
  char path[PATH_MAX];
  if (!posix::MapFileName(name, path, sizeof path, &code)) {
    FailWith(code);
    return kInvalidHandle;
  }
  const int flags = posix::OpenFlagsFor(access, disposition);
  struct stat fifo;
  const int fd = access == Access::kReadWrite && disposition == Disposition::kOpenExisting && IsFifo(path, &fifo)
                     ? OpenFifoOneWay(path, fifo, flags, &access)
                     : RetryInterrupted([&] { return open(path, flags, 0666); });
  if (fd == -1) {
    FailFromErrno();
    return kInvalidHandle;
  }

  // open(2) gives a read-only descriptor for a directory; Win32 refuses it.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    FailWith(err::kAccessDenied);
    return kInvalidHandle;
  }
  if (HandleState* s = detail::StateOf(fd)) *s = {ModeFor(access), false, detail::Terminal::kUnknown};
  return fd;
}

bool CloseFile(Handle h) {
  if (HandleState* s = detail::StateOf(h)) *s = {OpenMode::kUnknown, false, detail::Terminal::kUnknown};
  // Not retried: after EINTR the descriptor is already released on Linux, and
  // a retry could close a descriptor opened meanwhile.
  if (close(Descriptor(h)) == -1 && errno != EINTR) return FailFromErrno();
  return true;
}

FileType os::TypeOf(Handle h) {
  struct stat st;
  if (fstat(Descriptor(h), &st) == -1) {
    FailFromErrno();
    return FileType::kUnknown;
  }
  if (S_ISCHR(st.st_mode)) return FileType::kChar;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FileType::kPipe;
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) || S_ISDIR(st.st_mode)) return FileType::kDisk;
  return FileType::kUnknown;
}

bool os::Read(Handle h, void* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  if (!MayRead(h)) return FailWith(err::kAccessDenied);
  char* bytes = static_cast<char*>(buffer);
  if (IsTerminal(h)) return detail::ReadTerminal(h, bytes, count, got);
  ssize_t n = detail::RetryUntilDone(Descriptor(h), POLLIN, [&] { return read(Descriptor(h), bytes, count); });
  if (n == -1) return FailFromErrno();
  *got = static_cast<uint32_t>(n);
  return true;
}

bool os::Write(Handle h, const void* data, uint32_t n, uint32_t* written) {
  *written = 0;
  if (!MayWrite(h)) return FailWith(err::kAccessDenied);
  ssize_t k = detail::RetryUntilDone(Descriptor(h), POLLOUT, [&] { return write(Descriptor(h), data, n); });
  if (k == -1) return FailFromErrno();
  *written = static_cast<uint32_t>(k);
  return true;
}

bool os::SetPointer(Handle h, int64_t offset, Whence whence, int64_t* position) {
  static_assert(sizeof(off_t) == 8, "64-bit file offsets are needed");
  int how = whence == Whence::kBegin ? SEEK_SET : whence == Whence::kCurrent ? SEEK_CUR : SEEK_END;
  off_t at = lseek(Descriptor(h), static_cast<off_t>(offset), how);
  if (at == -1) return FailFromErrno();
  if (position) *position = static_cast<int64_t>(at);
  return true;
}

bool os::SetLength(Handle h) {
  if (!MayWrite(h)) return FailWith(err::kAccessDenied);
  off_t at = lseek(Descriptor(h), 0, SEEK_CUR);
  if (at == -1) return FailFromErrno();
  if (RetryInterrupted([&] { return ftruncate(Descriptor(h), at); }) == -1) return FailFromErrno();
  return true;
}

uint32_t GetFileAttributes(const char* name) {
  struct stat st;
  if (!StatName(name, &st)) return kInvalidAttributes;
  return S_ISDIR(st.st_mode) ? kAttributeDirectory : kAttributeNormal;
}

bool os::IdentityOfName(const char* name, FileIdentity* id) {
  struct stat st;
  if (!StatName(name, &st)) return false;
  FillIdentity(st, id);
  return true;
}

bool os::IdentityOfHandle(Handle h, FileIdentity* id) {
  struct stat st;
  if (fstat(Descriptor(h), &st) == -1) return FailFromErrno();
  FillIdentity(st, id);
  return true;
}

}  // namespace plat
