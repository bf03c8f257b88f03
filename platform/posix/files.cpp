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
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
// A terminal that has hung up answers every request of a terminal with EIO
// (a file that is no terminal says ENOTTY): it is still the terminal, whose
// reads then fail rather than end.
bool IsTty(int fd) { return isatty(fd) == 1 || errno == EIO; }

bool IsTerminal(Handle h) {
  HandleState* s = detail::StateOf(h);
  if (!s || s->mode == OpenMode::kUnknown) return IsTty(Descriptor(h));
  if (s->terminal == detail::Terminal::kUnknown)
    s->terminal = IsTty(Descriptor(h)) ? detail::Terminal::kYes : detail::Terminal::kNo;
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
  id->hasLongId = false;
  id->regular = S_ISREG(st.st_mode);
}

// ---- Pipes reached by name ------------------------------------------------------
//
// A FIFO or pipe is one-way: the layer never holds both of its sides, or the
// process would be its own reader and writer, never seeing its reader leave
// nor the end of the data it reads. A socket is a pipe here too. A name of one
// of the process's own descriptors (/dev/fd/N, /dev/stdin, /proc/self/fd/N)
// that holds a pipe or a socket gives that very descriptor, in the direction
// it has: reopening it would wait for a writer that may be gone (and Linux
// opens no socket by name), and a read end named for writing is refused as
// the descriptor refuses it. Any other FIFO asked for reading and writing is
// held first by a placeholder (an O_PATH descriptor, which opens neither side
// and waits for nobody); its first read opens the read side and its first
// write the write side, each waiting for its peer as a FIFO does, and the
// other direction is then refused. Descriptors that the process inherited are
// its caller's: whatever the caller holds of a pipe, the pipe is read or
// written as any program would. (That the old file's FIFO is not the new file
// under another name is the record layer's same-file test.)
//
// The side is opened through the placeholder itself (/proc/self/fd/N), never
// through the FIFO's name, which another program may have removed or pointed
// elsewhere meanwhile. That open needs a descriptor beside the placeholder,
// so a spare one is taken with the placeholder and given up for it: under a
// tight descriptor limit the FIFO is refused at its open (too many open
// files), never written or read through another file.

// `a` alone, or "a/b", into `out`; false when it does not fit.
bool PathOf(char (&out)[PATH_MAX], const char* a, const char* b = nullptr) {
  const int n = b ? std::snprintf(out, sizeof out, "%s/%s", a, b) : std::snprintf(out, sizeof out, "%s", a);
  return n >= 0 && n < static_cast<int>(sizeof out);
}

// The number of the descriptor of this process that `path` names, following
// links (/dev/fd is one to /proc/self/fd, /dev/stdin one to /proc/self/fd/0);
// -1 when it names none.
int DescriptorNamedBy(const char* path) {
  char own[32];
  std::snprintf(own, sizeof own, "/proc/%d/fd", static_cast<int>(getpid()));
  char name[PATH_MAX];
  if (!PathOf(name, path)) return -1;
  for (int link = 0; link < 8; ++link) {
    // `name` is the directory (as the system resolves it) and the last part.
    char directory[PATH_MAX];
    std::memcpy(directory, name, sizeof name);
    char* slash = std::strrchr(directory, '/');
    const char* base = slash ? name + (slash - directory) + 1 : name;
    if (!slash) std::strcpy(directory, ".");
    else slash[slash == directory ? 1 : 0] = '\0';
    char real[PATH_MAX];
    if (!realpath(directory, real)) return -1;
    const size_t digits = std::strspn(base, "0123456789");
    if (std::strcmp(real, own) == 0 && digits > 0 && digits < 10 && base[digits] == '\0') return std::atoi(base);
    // Not a descriptor's name: follow it if it is a link.
    char full[PATH_MAX], target[PATH_MAX];
    if (!PathOf(full, real, base)) return -1;
    const ssize_t n = readlink(full, target, sizeof target - 1);
    if (n <= 0) return -1;
    target[n] = '\0';
    if (!(target[0] == '/' ? PathOf(name, target) : PathOf(name, real, target))) return -1;
  }
  return -1;
}

// The placeholders whose side is still to be opened, each with its spare
// descriptor (-1 when it has none left). A free entry has placeholder -1.
struct PendingSide {
  int placeholder;
  int spare;
};
constexpr int kPendingSides = 16;
PendingSide pendingSides[kPendingSides] = {
    {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1},
    {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};

int pendingCount = 0;  // entries in use, so that a read or write without any asks nothing

PendingSide* PendingSideOf(int fd) {
  if (fd != -1 && pendingCount == 0) return nullptr;
  for (PendingSide& p : pendingSides)
    if (p.placeholder == fd) return &p;
  return nullptr;
}

// A descriptor above the standard ones for the same open file as `fd`; -1
// with errno set when none is free.
int SpareFor(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1); }

// Ends the wait of a placeholder for its side: its spare is closed.
void EndPendingSide(PendingSide* p) {
  if (p->spare != -1) close(p->spare);
  *p = {-1, -1};
  --pendingCount;
}

// The placeholder of the FIFO `path` with its spare; -1 with errno set when
// either cannot be had.
int OpenPlaceholder(const char* path) {
  PendingSide* p = PendingSideOf(-1);
  if (!p) {
    errno = EMFILE;
    return -1;
  }
  const int fd = RetryInterrupted([&] { return open(path, O_PATH | O_CLOEXEC); });
  if (fd == -1) return -1;
  const int spare = SpareFor(fd);
  if (spare == -1) {
    const int failure = errno;
    close(fd);
    errno = failure;
    return -1;
  }
  *p = {fd, spare};
  ++pendingCount;
  return fd;
}

// Opens the side `side` of the FIFO that placeholder `p` holds, through the
// placeholder and in its place (keeping its number), waiting for the peer if
// there is none yet; the spare makes room for the open. True when the
// placeholder has become that side; false with errno set otherwise, the
// placeholder then still waiting, with a spare again if one can be had.
bool OpenSideInPlace(PendingSide* p, OpenMode side) {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", p->placeholder);
  const int how = (side == OpenMode::kRead ? O_RDONLY : O_WRONLY) | O_NOCTTY | O_CLOEXEC;
  if (p->spare != -1) close(p->spare);
  p->spare = -1;
  const int fd = RetryInterrupted([&] { return open(self, how); });
  const bool placed = fd != -1 && dup3(fd, p->placeholder, O_CLOEXEC) != -1;
  const int failure = errno;
  if (fd != -1) close(fd);
  if (!placed) {
    p->spare = SpareFor(p->placeholder);
    errno = failure;
    return false;
  }
  EndPendingSide(p);
  return true;
}

// Opens a FIFO, pipe or socket reached by name (see above); `named` is what
// the name leads to. *mode: the side opened, kReadWrite for a placeholder.
int OpenPipe(const char* path, const struct stat& named, Access access, int flags, OpenMode* mode) {
  const int own = DescriptorNamedBy(path);
  struct stat st;
  if (own >= 0 && fstat(own, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    const int fd = fcntl(own, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int ownFlags = fd == -1 ? 0 : fcntl(fd, F_GETFL);
    *mode = (ownFlags & O_ACCMODE) == O_WRONLY ? OpenMode::kWrite
            : (ownFlags & O_ACCMODE) == O_RDONLY ? OpenMode::kRead
                                                 : OpenMode::kReadWrite;
    return fd;
  }
  // A socket of another process: Linux refuses to open it (ENXIO).
  if (S_ISSOCK(named.st_mode)) return RetryInterrupted([&] { return open(path, flags); });
  // Only a FIFO that may be both read and written is held undecided; any
  // other fails here (errno set), as its open for both would, and the
  // caller's next access opens the side that it may.
  if (access == Access::kReadWrite && faccessat(AT_FDCWD, path, R_OK | W_OK, AT_EACCESS) != 0) return -1;
  // A FIFO asked for one side takes it at once, through a placeholder too:
  // it needs the same descriptors whichever way it is asked for.
  const int fd = OpenPlaceholder(path);
  if (fd == -1 || access == Access::kReadWrite) return fd;
  PendingSide* p = PendingSideOf(fd);
  if (!OpenSideInPlace(p, *mode)) {
    const int failure = errno;
    EndPendingSide(p);
    close(fd);
    errno = failure;
    return -1;
  }
  return fd;
}

// Before the first transfer on a placeholder: its side `side` (see
// OpenSideInPlace). True when the handle has its side; false with the code
// otherwise.
bool TakeSide(Handle h, OpenMode side) {
  PendingSide* p = PendingSideOf(Descriptor(h));
  if (!p) return true;
  if (!OpenSideInPlace(p, side)) return FailFromErrno();
  if (HandleState* s = detail::StateOf(h)) s->mode = side;
  return true;
}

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

Handle os::Open(const char* name, Access access, Disposition disposition, NameFrom) {
  uint32_t code = 0;
  char path[PATH_MAX];
  if (!posix::MapFileName(name, path, sizeof path, &code)) {
    FailWith(code);
    return kInvalidHandle;
  }
  const int flags = posix::OpenFlagsFor(access, disposition);
  OpenMode mode = ModeFor(access);
  struct stat named;
  const bool pipe = disposition == Disposition::kOpenExisting && stat(path, &named) == 0 &&
                    (S_ISFIFO(named.st_mode) || S_ISSOCK(named.st_mode));
  const int fd = pipe ? OpenPipe(path, named, access, flags, &mode)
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
  if (HandleState* s = detail::StateOf(fd)) *s = {mode, false, detail::Terminal::kUnknown};
  return fd;
}

bool CloseFile(Handle h) {
  if (HandleState* s = detail::StateOf(h)) *s = {OpenMode::kUnknown, false, detail::Terminal::kUnknown};
  if (PendingSide* p = PendingSideOf(Descriptor(h))) EndPendingSide(p);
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
  if (!TakeSide(h, OpenMode::kRead)) return false;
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
  if (!TakeSide(h, OpenMode::kWrite)) return false;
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

uint32_t GetFileAttributes(const char* name, NameFrom) {
  struct stat st;
  if (!StatName(name, &st)) return kInvalidAttributes;
  return S_ISDIR(st.st_mode) ? kAttributeDirectory : kAttributeNormal;
}

bool os::IdentityOfName(const char* name, FileIdentity* id, NameFrom) {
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
