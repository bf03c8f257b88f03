// Files over Win32 handles: open, close, type, read, write, pointer, length,
// attributes and identity.
//
// Every check is the system's own: a directory opened as a file, a write on a
// handle opened for reading, the wrong end of a pipe all fail in the service
// with the code that Win32 gives them.
#include <cstring>

#include "platform/win32/win32.h"

namespace plat {

namespace detail {
BOOL SystemFileIdInfo(HANDLE h, FILE_ID_INFO* info) {
  return ::GetFileInformationByHandleEx(h, FileIdInfo, info, sizeof *info);
}
BOOL SystemConsoleMode(HANDLE h, DWORD* mode) { return ::GetConsoleMode(h, mode); }
#ifdef FIXER_FAULT_SEAM
SystemCalls& System() {
  static SystemCalls calls = kSystemCalls;
  return calls;
}
#endif
}  // namespace detail

using detail::FailFromSystem;
using detail::FailWith;
using detail::FromNative;
using detail::Native;

namespace {

DWORD DesiredAccess(Access access) {
  switch (access) {
    case Access::kRead: return GENERIC_READ;
    case Access::kWrite: return GENERIC_WRITE;
    case Access::kReadWrite: return GENERIC_READ | GENERIC_WRITE;
  }
  return 0;
}

// The 64-bit file index is not unique on every file system (ReFS), which
// gives a 128-bit id instead (FILE_ID_INFO, where the system has it). A file
// system without 128-bit ids reports 0 there, to be ignored: the index then
// tells the file, as it does where the call fails. A file system that gives
// no index at all reports 0, which SameFile never takes for another file's.
bool FillIdentity(HANDLE h, FileIdentity* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return FailFromSystem();
  id->device = info.dwVolumeSerialNumber;
  id->inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  id->hasLongId = false;
  FILE_ID_INFO full;
  if (detail::System().fileIdInfo(h, &full)) {
    std::memcpy(id->longId, full.FileId.Identifier, sizeof id->longId);
    id->hasLongId = id->longId[0] != 0 || id->longId[1] != 0;
    id->longDevice = full.VolumeSerialNumber;
  }
  id->regular = (::GetFileType(h) & ~FILE_TYPE_REMOTE) == FILE_TYPE_DISK &&
                !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  return true;
}

}  // namespace

// Share read and write, an inheritable handle, normal attributes.
Handle os::Open(const char* name, Access access, Disposition disposition) {
  if (!name) {
    FailWith(err::kPathNotFound);
    return kInvalidHandle;
  }
  SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
  HANDLE h = ::CreateFileA(name, DesiredAccess(access), FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                           disposition == Disposition::kCreateNew ? CREATE_NEW : OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    FailFromSystem();
    return kInvalidHandle;
  }
  return FromNative(h);
}

bool CloseFile(Handle h) { return ::CloseHandle(Native(h)) ? true : FailFromSystem(); }

// A handle the system cannot type leaves the system's code, which is 0 when
// the handle is open but of no known type.
FileType os::TypeOf(Handle h) {
  switch (::GetFileType(Native(h)) & ~FILE_TYPE_REMOTE) {
    case FILE_TYPE_DISK: return FileType::kDisk;
    case FILE_TYPE_CHAR: return FileType::kChar;
    case FILE_TYPE_PIPE: return FileType::kPipe;
    default:
      FailFromSystem();
      return FileType::kUnknown;
  }
}

// A console in processed-input mode is read with ReadConsoleA: ReadFile
// answers a typed line that begins with Ctrl-Z with 0 bytes, as if the input
// had ended, where the line itself is wanted. Ctrl-C (or Ctrl-Break) during
// the read of a line ends the read with success, 0 characters and
// ERROR_OPERATION_ABORTED while the default handler ends the process on
// another thread: that is no end of the input, and the read is made again.
bool os::Read(Handle h, void* buffer, uint32_t count, uint32_t* got) {
  DWORD n = 0;
  *got = 0;
  DWORD mode = 0;
  if (!::GetConsoleMode(Native(h), &mode)) {
    if (!::ReadFile(Native(h), buffer, count, &n, nullptr)) return FailFromSystem();
    *got = n;
    return true;
  }
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    if (!::ReadConsoleA(Native(h), buffer, count, &n, nullptr)) return FailFromSystem();
    if (n > 0 || ::GetLastError() != ERROR_OPERATION_ABORTED) break;
  }
  *got = n;
  return true;
}

bool os::Write(Handle h, const void* data, uint32_t n, uint32_t* written) {
  DWORD k = 0;
  *written = 0;
  if (!::WriteFile(Native(h), data, n, &k, nullptr)) return FailFromSystem();
  *written = k;
  return true;
}

bool os::SetPointer(Handle h, int64_t offset, Whence whence, int64_t* position) {
  const DWORD how = whence == Whence::kBegin ? FILE_BEGIN : whence == Whence::kCurrent ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance, at;
  distance.QuadPart = offset;
  if (!::SetFilePointerEx(Native(h), distance, &at, how)) return FailFromSystem();
  if (position) *position = at.QuadPart;
  return true;
}

bool os::SetLength(Handle h) { return ::SetEndOfFile(Native(h)) ? true : FailFromSystem(); }

uint32_t GetFileAttributes(const char* name) {
  DWORD attributes = ::GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) FailFromSystem();
  return attributes;
}

namespace {

// Whether opening `name` reaches a device or a pipe rather than a file: a
// name in the device namespace (\\.\pipe\..., \\.\COM1) or a reserved device
// name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9), which names the
// device in any directory and with any extension. Opening such a name is not
// a question: it connects to a pipe instance, or sets a port's modem lines.
bool NamesADevice(const char* name) {
  if ((name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/') && name[2] == '.' &&
      (name[3] == '\\' || name[3] == '/'))
    return true;
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  size_t n = 0;
  while (base[n] && base[n] != '.') ++n;
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* device : kDevices)
    if (n == 3 && EqualIgnoringCase(base, device, 3)) return true;
  return n == 4 && (EqualIgnoringCase(base, "COM", 3) || EqualIgnoringCase(base, "LPT", 3)) && base[3] >= '1' &&
         base[3] <= '9';
}

}  // namespace

// The name is opened for no access at all, which asks nothing of the file
// and works for directories too. A device or pipe gets no such open: it
// has no identity worth the open (ERROR_NOT_SUPPORTED).
bool os::IdentityOfName(const char* name, FileIdentity* id) {
  if (NamesADevice(name)) return FailWith(ERROR_NOT_SUPPORTED);
  HANDLE h = ::CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FailFromSystem();
  const bool ok = FillIdentity(h, id);
  ::CloseHandle(h);
  return ok;
}

bool os::IdentityOfHandle(Handle h, FileIdentity* id) { return FillIdentity(Native(h), id); }

}  // namespace plat
