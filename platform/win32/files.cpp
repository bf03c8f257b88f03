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
// The running system's own build number (RtlGetVersion), which, unlike
// GetVersionEx, does not depend on the versions that the program's manifest
// names; asked once.
DWORD SystemBuildNumber() {
  static const DWORD build = [] {
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto get = ntdll ? reinterpret_cast<GetVersion>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                           : nullptr;
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    return get && get(&info) >= 0 ? info.dwBuildNumber : DWORD{0};
  }();
  return build;
}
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

// A name's bytes in wide characters, from the code page they are in (see
// NameFrom). Bytes that are no text of that code page (a character cut in
// two) make no name: 123, the name is not valid. Names of the layer are at
// most 260 bytes, and each byte gives at most one wide character.
constexpr int kWideNameCapacity = 1024;
bool WideName(const char* name, NameFrom from, wchar_t* out) {
  if (!name) return FailWith(err::kPathNotFound);
  static char scratch[4 * kWideNameCapacity];
  const int n = static_cast<int>(std::strlen(name)) + 1;
  if (n > kWideNameCapacity) return FailWith(err::kFilenameTooLong);
  if (detail::WidenText(detail::NameCodePage(from), name, n, out, kWideNameCapacity, scratch, sizeof scratch) == 0)
    return FailWith(::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? err::kFilenameTooLong : ERROR_INVALID_NAME);
  return true;
}

// Console input is read in wide characters and given in the bytes of the
// console's input code page: what ReadConsoleA gives where it works, which
// under code page 65001 it does not on every system (a non-ASCII character
// reads as 0 on Windows 10). A character that the code page lacks is given
// as kUnmappable, never as a look-alike (best fit would make a fullwidth
// letter the ASCII one, and U+FF3C a backslash). The bytes of the characters
// read that do not fit into the count asked for are handed out first by the
// next read of that console, so that the count is one of bytes, as the
// program receives them.
constexpr DWORD kWideChunk = 1024;
struct ConsoleCarry {
  HANDLE handle = nullptr;
  char bytes[4 * kWideChunk];  // MostBytesPerCharacter for each wide character read
  uint32_t at = 0, left = 0;
};
ConsoleCarry carry;

// The bytes of a communications device that came after the line read last
// (ReadSerialLine).
struct SerialCarry {
  HANDLE handle = nullptr;
  char bytes[1024];
  uint32_t left = 0;
};
SerialCarry serialCarry;

}  // namespace

// Share read and write, an inheritable handle, normal attributes.
Handle os::Open(const char* name, Access access, Disposition disposition, NameFrom from) {
  wchar_t wide[kWideNameCapacity];
  if (!WideName(name, from, wide)) return kInvalidHandle;
  SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
  HANDLE h = ::CreateFileW(wide, DesiredAccess(access), FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                           disposition == Disposition::kCreateNew ? CREATE_NEW : OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    FailFromSystem();
    return kInvalidHandle;
  }
  detail::NoteHandle(h);
  return FromNative(h);
}

bool CloseFile(Handle h) {
  detail::ForgetHandle(Native(h));
  if (carry.handle == Native(h)) carry.left = 0;  // a later handle of the same value reads afresh
  if (serialCarry.handle == Native(h)) serialCarry.left = 0;
  return ::CloseHandle(Native(h)) ? true : FailFromSystem();
}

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

namespace {

// ReadFile answers a typed line that begins with Ctrl-Z with 0 bytes, as if
// the input had ended, where the line itself is wanted: ReadConsoleW gives
// it. Ctrl-C (or Ctrl-Break) during the read of a line ends the read with
// success, 0 characters and ERROR_OPERATION_ABORTED while the default handler
// ends the process on another thread: that is no end of the input, and the
// read is made again. Reads at most `want` characters into the carry.
bool FillCarry(HANDLE h, uint32_t want) {
  static wchar_t wide[kWideChunk], scratch[kWideChunk];
  UINT cp = ::GetConsoleCP();
  if (!cp) cp = CP_ACP;
  const DWORD most = sizeof carry.bytes / detail::MostBytesPerCharacter(cp);
  DWORD n = 0;
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    if (!::ReadConsoleW(h, wide, want < most ? want : most, &n, nullptr)) return FailFromSystem();
    if (n > 0 || ::GetLastError() != ERROR_OPERATION_ABORTED) break;
  }
  const int bytes =
      n ? detail::NarrowText(cp, wide, static_cast<int>(n), carry.bytes, sizeof carry.bytes, scratch) : 0;
  if (n && bytes == 0) return FailFromSystem();
  carry.handle = h;
  carry.at = 0;
  carry.left = static_cast<uint32_t>(bytes);
  return true;
}

// A typed line stays with the console until it is read: when the carry
// holds the start of a line only (no LF), the rest is read to fill the
// count, so that a piece ends where the line does, not where a read of
// characters happened to.
bool ReadConsoleBytes(HANDLE h, const detail::HandleKind& kind, char* buffer, uint32_t count, uint32_t* got) {
  if (carry.handle != h) carry.left = 0;
  uint32_t n = 0;
  while (n < count) {
    if (carry.left == 0) {
      const uint32_t code = plat::LastError();
      if (!FillCarry(h, count - n)) {
        if (n == 0) return false;
        plat::SetLastError(code);  // the bytes read stand; the next read meets the failure
        break;
      }
      if (carry.left == 0) break;
    }
    const uint32_t k = carry.left < count - n ? carry.left : count - n;
    std::memcpy(buffer + n, carry.bytes + carry.at, k);
    carry.at += k;
    carry.left -= k;
    const bool lineEnd = std::memchr(buffer + n, '\n', k) != nullptr;
    n += k;
    if (lineEnd || !kind.lineInput) break;
  }
  *got = n;
  return true;
}

// A communications device is read as a pipe is: one line a piece, whatever
// the sender's pace. Its time-outs return what has arrived, waiting only for
// the first byte (handles.cpp): the reads go on until the piece holds an LF
// or the count, and the bytes after the LF wait for the next read.
bool ReadSerialLine(HANDLE h, char* buffer, uint32_t count, uint32_t* got) {
  SerialCarry& c = serialCarry;
  if (c.handle != h) c.left = 0;
  c.handle = h;
  uint32_t n = 0;
  if (c.left > 0) {
    const char* lf = static_cast<const char*>(std::memchr(c.bytes, '\n', c.left));
    n = lf ? static_cast<uint32_t>(lf - c.bytes) + 1 : c.left;
    if (n > count) n = count;
    std::memcpy(buffer, c.bytes, n);
    std::memmove(c.bytes, c.bytes + n, c.left - n);
    c.left -= n;
    if (lf || n == count) {
      *got = n;
      return true;
    }
  }
  while (n < count) {  // the carry is empty here
    DWORD k = 0;
    const uint32_t room = count - n < sizeof c.bytes ? count - n : sizeof c.bytes;
    if (!detail::System().readFile(h, buffer + n, room, &k, nullptr)) {
      if (n == 0) return FailFromSystem();
      break;  // the bytes read stand; the next read meets the failure
    }
    if (k == 0) break;
    const char* lf = static_cast<const char*>(std::memchr(buffer + n, '\n', k));
    n += k;
    if (lf) {
      const uint32_t piece = static_cast<uint32_t>(lf - buffer) + 1;
      c.left = n - piece;
      std::memcpy(c.bytes, buffer + piece, c.left);
      n = piece;
      break;
    }
  }
  *got = n;
  return true;
}

// One transfer on a handle opened for overlapped I/O: with an OVERLAPPED, at
// the kept position of a disk file, waited for until it is done. A transfer
// that fails as it is issued never completes, and is not waited for: the end
// of a disk file (ERROR_HANDLE_EOF, from ReadFile itself or from the
// completion) is a read of 0 bytes, any other code the failure.
bool TransferOverlapped(HANDLE h, detail::HandleKind* kind, bool write, void* data, DWORD n, DWORD* done) {
  static HANDLE event = nullptr;
  if (!event && !(event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr))) return FailFromSystem();
  ::ResetEvent(event);
  OVERLAPPED o = {};
  o.hEvent = event;
  if (kind->positioned) {
    o.Offset = static_cast<DWORD>(kind->position);
    o.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(kind->position) >> 32);
  }
  *done = 0;
  const detail::SystemCalls& system = detail::System();
  const BOOL started = write ? system.writeFile(h, data, n, nullptr, &o) : system.readFile(h, data, n, nullptr, &o);
  if (!started) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_HANDLE_EOF && !write) return true;
    if (code != ERROR_IO_PENDING) return FailFromSystem();
  }
  if (!system.overlappedResult(h, &o, done, TRUE)) {
    if (::GetLastError() != ERROR_HANDLE_EOF || write) return FailFromSystem();
    *done = 0;
  }
  if (kind->positioned) kind->position += *done;
  return true;
}

}  // namespace

bool os::Read(Handle h, void* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  const HANDLE native = Native(h);
  detail::HandleKind* known = detail::KnownKind(native);
  const detail::HandleKind kind = known ? *known : detail::KindOf(native);
  // A console is read as one whatever its handle's mode: ReadFile would lose
  // the line that begins with Ctrl-Z.
  if (kind.console) return ReadConsoleBytes(native, kind, static_cast<char*>(buffer), count, got);
  if (known && known->overlapped) {
    DWORD n = 0;
    if (!TransferOverlapped(native, known, false, buffer, count, &n)) return false;
    *got = n;
    return true;
  }
  if (kind.serial) return ReadSerialLine(native, static_cast<char*>(buffer), count, got);
  DWORD n = 0;
  // A pipe in no-wait mode that could not be put into wait mode: an empty
  // pipe is no end of the data (that is ERROR_BROKEN_PIPE), and is waited on.
  while (!::ReadFile(native, buffer, count, &n, nullptr)) {
    if (::GetLastError() != ERROR_NO_DATA) return FailFromSystem();
    ::Sleep(5);
  }
  *got = n;
  return true;
}

// A console takes the whole buffer or fails: the count it reports is not
// looked at, since WriteFile to a console under code page 65001 reports
// characters instead of bytes before Windows 8, which would make the rest of
// a record written again.
bool os::Write(Handle h, const void* data, uint32_t n, uint32_t* written) {
  DWORD k = 0;
  *written = 0;
  const HANDLE native = Native(h);
  if (detail::HandleKind* kind = detail::KnownKind(native); kind && kind->overlapped) {
    if (!TransferOverlapped(native, kind, true, const_cast<void*>(data), n, &k)) return false;
    *written = k;
    return true;
  }
  if (!::WriteFile(native, data, n, &k, nullptr)) return FailFromSystem();
  *written = detail::KindOf(native).console ? n : k;
  return true;
}

namespace {

// The system's pointer of an overlapped disk file, which its transfers do not
// move, set to the position kept for it.
bool SyncPointer(HANDLE h, const detail::HandleKind* kind) {
  if (!kind || !kind->positioned) return true;
  LARGE_INTEGER at;
  at.QuadPart = kind->position;
  return ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) ? true : FailFromSystem();
}

}  // namespace

bool os::SetPointer(Handle h, int64_t offset, Whence whence, int64_t* position) {
  const DWORD how = whence == Whence::kBegin ? FILE_BEGIN : whence == Whence::kCurrent ? FILE_CURRENT : FILE_END;
  detail::HandleKind* kind = detail::KnownKind(Native(h));
  if (!SyncPointer(Native(h), kind)) return false;
  LARGE_INTEGER distance, at;
  distance.QuadPart = offset;
  if (!::SetFilePointerEx(Native(h), distance, &at, how)) return FailFromSystem();
  if (kind && kind->positioned) kind->position = at.QuadPart;
  if (position) *position = at.QuadPart;
  return true;
}

bool os::SetLength(Handle h) {
  if (!SyncPointer(Native(h), detail::KnownKind(Native(h)))) return false;
  return ::SetEndOfFile(Native(h)) ? true : FailFromSystem();
}

uint32_t GetFileAttributes(const char* name, NameFrom from) {
  wchar_t wide[kWideNameCapacity];
  if (!WideName(name, from, wide)) return kInvalidAttributes;
  DWORD attributes = ::GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) FailFromSystem();
  return attributes;
}

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool IsBackslash(wchar_t c) { return c == L'\\'; }
using SeparatorTest = bool (*)(wchar_t);
wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }
// Whether the n characters at p are `word` (ASCII upper case), letters in either case.
bool Is(const wchar_t* p, size_t n, const char* word) {
  size_t i = 0;
  for (; i < n && word[i]; ++i)
    if (UpperAscii(p[i]) != static_cast<wchar_t>(word[i])) return false;
  return i == n && !word[i];
}
bool IsDriveRoot(const wchar_t* p, SeparatorTest separator) {
  return ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) && p[1] == L':' &&
         (separator(p[2]) || !p[2]);
}
// The length of the path component at p.
size_t ComponentLength(const wchar_t* p, SeparatorTest separator) {
  size_t n = 0;
  while (p[n] && !separator(p[n])) ++n;
  return n;
}

// A share of a server that is a pipe or mailslot namespace (\\host\pipe\x).
bool IsPipeShare(const wchar_t* server, SeparatorTest separator) {
  const wchar_t* share = server + ComponentLength(server, separator);
  if (!*share) return false;
  ++share;
  const size_t n = ComponentLength(share, separator);
  return Is(share, n, "PIPE") || Is(share, n, "MAILSLOT");
}

// Windows 11 takes a reserved name for a device only where it is the whole
// name (NUL excepted, which stays a device in any directory and with any
// extension); earlier systems in any directory and with any extension.
constexpr DWORD kFirstBuildOfWindows11 = 22000;
bool OnlyWholeNamesAreDevices() { return detail::System().buildNumber() >= kFirstBuildOfWindows11; }

// A reserved device name as the last component of a path, as Windows finds it
// in any directory: the base before the first dot or colon, without the
// blanks before them (so COM1:, COM1:x, LPT1 .txt and nul.dat are devices).
// The ports are numbered 1 to 9, and the superscripts 1, 2 and 3 count as
// digits; COM0 and LPT0 are files. `whole` says that the component is the
// whole name.
bool IsReservedDeviceName(const wchar_t* component, bool whole) {
  size_t n = 0;
  while (component[n] && component[n] != L'.' && component[n] != L':') ++n;
  const wchar_t* after = component + n;
  while (n > 0 && component[n - 1] == L' ') --n;
  bool reserved = false;
  if (n == 3) {
    if (Is(component, 3, "NUL")) return true;
    reserved = Is(component, 3, "CON") || Is(component, 3, "PRN") || Is(component, 3, "AUX");
  } else if (n == 4 && (Is(component, 3, "COM") || Is(component, 3, "LPT"))) {
    const wchar_t d = component[3];
    reserved = (d >= L'1' && d <= L'9') || d == 0x00B9 || d == 0x00B2 || d == 0x00B3;
  } else {
    reserved = Is(component, n, "CONIN$") || Is(component, n, "CONOUT$");
  }
  if (!reserved || !OnlyWholeNamesAreDevices()) return reserved;
  return whole && component + n == after && (!*after || (after[0] == L':' && !after[1]));
}

// What follows \\?\ or \??\: a path of the system's own namespace, taken as
// it is (only \ separates, no . or .. is resolved, no reserved name is
// looked for). A drive (C:\...), a UNC path (UNC\host\share\...) and a volume
// (Volume{...}) are files; pipe\, GLOBALROOT\, a port and the rest are not.
bool SystemPathNamesADevice(const wchar_t* rest) {
  const size_t n = ComponentLength(rest, IsBackslash);
  if (IsDriveRoot(rest, IsBackslash)) return false;
  if (Is(rest, n, "UNC") && rest[n]) return IsPipeShare(rest + n + 1, IsBackslash);
  return !(n > 7 && Is(rest, 7, "VOLUME{"));
}

// What follows \\.\ (or \\?\ written with a slash): Windows makes it a path of
// its namespace first, \ and / both separating, . and .. resolved (.. never
// above the prefix: \\.\C:\..\pipe\x is \\.\pipe\x). A drive path then has
// the reserved names as below, for the last component.
bool DevicePathNamesADevice(const wchar_t* rest) {
  wchar_t path[kWideNameCapacity];
  size_t length = 0;
  for (const wchar_t* p = rest; *p;) {
    const size_t n = ComponentLength(p, IsSeparator);
    if (n == 2 && p[0] == L'.' && p[1] == L'.') {
      while (length > 0 && path[length - 1] != L'\\') --length;
      if (length > 0) --length;
    } else if (n > 0 && !(n == 1 && p[0] == L'.')) {
      if (length > 0) path[length++] = L'\\';
      for (size_t i = 0; i < n; ++i) path[length++] = p[i];
    }
    p += n;
    if (*p) ++p;
  }
  path[length] = 0;
  if (IsDriveRoot(path, IsBackslash)) {
    const wchar_t* last = path + 2;
    for (const wchar_t* p = last; *p; ++p)
      if (*p == L'\\') last = p + 1;
    return IsReservedDeviceName(last, false);
  }
  return SystemPathNamesADevice(path);
}

// Whether opening `name` reaches a device or a pipe rather than a file. Opening
// such a name is not a question: it connects to a pipe's one instance, or
// sets a port's modem lines. Windows parses a name so:
//   \\?\ and \??\, written with \ alone, pass the rest on as it is
//   (SystemPathNamesADevice); \\.\ (and \\?\ written with a /) lead into the
//   same namespace after the path is made plain (DevicePathNamesADevice);
//   \\host\pipe\... and \\host\mailslot\... are a server's pipes, any other
//   \\host\share\... a file;
//   in any other path the last component is a device when it is a reserved
//   device name (IsReservedDeviceName).
bool NamesADevice(const wchar_t* name) {
  if (name[0] == L'\\' && (name[1] == L'\\' || name[1] == L'?') && name[2] == L'?' && name[3] == L'\\')
    return SystemPathNamesADevice(name + 4);
  if (IsSeparator(name[0]) && IsSeparator(name[1])) {
    if ((name[2] == L'.' || name[2] == L'?') && IsSeparator(name[3])) return DevicePathNamesADevice(name + 4);
    return IsPipeShare(name + 2, IsSeparator);
  }
  const wchar_t* last = name;
  if (name[0] && name[1] == L':') last = name + 2;  // a drive, and a path relative to its directory
  for (const wchar_t* p = last; *p; ++p)
    if (IsSeparator(*p)) last = p + 1;
  return IsReservedDeviceName(last, last == name);
}

}  // namespace

// The name is opened for no access at all, which asks nothing of the file
// and works for directories too. A device or pipe gets no such open: it
// has no identity worth the open (ERROR_NOT_SUPPORTED).
bool os::IdentityOfName(const char* name, FileIdentity* id, NameFrom from) {
  wchar_t wide[kWideNameCapacity];
  if (!WideName(name, from, wide)) return false;
  if (NamesADevice(wide)) return FailWith(ERROR_NOT_SUPPORTED);
  HANDLE h = ::CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FailFromSystem();
  const bool ok = FillIdentity(h, id);
  ::CloseHandle(h);
  return ok;
}

bool os::IdentityOfHandle(Handle h, FileIdentity* id) { return FillIdentity(Native(h), id); }

}  // namespace plat
