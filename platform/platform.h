// The platform layer: the few process, file and console services that the
// run-time frame and the record layer need, with Win32 meaning and Win32
// error numbers. This header is the whole interface; one backend implements
// it: posix/ imitates the services over POSIX, win32/ calls them.
//
// Nothing above this layer includes a system header or looks at errno. Every
// call that fails leaves its Win32 error code for LastError(); a call that
// succeeds leaves it unchanged. An interrupted system call never reaches a
// caller.
//
// Map of the layer:
//   platform.h          this interface
//   os_calls.h          the table of the backend's calls that the fault seam can fail
//   calls.cpp           open, type, read, write, pointer, cut, identity and allocation:
//                       seam, then the backend
//   last_error.cpp      LastError
//   fault_seam.cpp      test-only fault injection (built into test binaries only)
//   posix/              the POSIX backend (map in posix/posix.h)
//   win32/              the Win32 backend (map in win32/win32.h)
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// ---- Handles ---------------------------------------------------------------

// A handle of the system, wide enough for a pointer: a file descriptor on
// POSIX, a HANDLE on Win32. Code above the layer gets handles from OpenFile
// and GetStdHandle only and never makes one up.
using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandle = -1;

// GetStdHandle: the process's standard input, output or error handle. A
// standard handle that the process was started without is an invalid handle
// for the whole run: every call on it fails with ERROR_INVALID_HANDLE, and no
// file opened later takes its place.
enum class StdHandle { kInput, kOutput, kError };
Handle GetStdHandle(StdHandle which);

// ---- Win32 error codes that the layer produces -------------------------------
namespace err {
inline constexpr uint32_t kFileNotFound = 2;
inline constexpr uint32_t kPathNotFound = 3;
inline constexpr uint32_t kTooManyOpenFiles = 4;
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kInvalidHandle = 6;
inline constexpr uint32_t kNotEnoughMemory = 8;
inline constexpr uint32_t kWriteProtect = 19;
inline constexpr uint32_t kSharingViolation = 32;
inline constexpr uint32_t kLockViolation = 33;
inline constexpr uint32_t kBadNetPath = 53;
inline constexpr uint32_t kFileExists = 80;
inline constexpr uint32_t kInvalidParameter = 87;
inline constexpr uint32_t kBrokenPipe = 109;
inline constexpr uint32_t kDiskFull = 112;
inline constexpr uint32_t kInsufficientBuffer = 122;  // an out buffer too small
inline constexpr uint32_t kEnvVarNotFound = 203;      // no such environment variable
inline constexpr uint32_t kFilenameTooLong = 206;
inline constexpr uint32_t kIoDevice = 1117;
inline constexpr uint32_t kCantResolveFilename = 1921;
}  // namespace err

// The code left by the last failing call (GetLastError).
uint32_t LastError();
void SetLastError(uint32_t code);

// ---- Files ---------------------------------------------------------------------

enum class Access { kRead, kWrite, kReadWrite };
enum class Disposition { kOpenExisting, kCreateNew };

// Where the bytes of a file name come from: what standard input gave (a
// reply), or the command line. Typed at a console, a name is in the console's
// input code page; from the command line, or from a standard input that is no
// console, in the system's ANSI code page. On Win32 the file services take the
// name from that code page (through the wide-character services), so that the
// file named is the file typed; on POSIX a name is its bytes either way.
enum class NameFrom { kStandardInput, kCommandLine };

// CreateFileA with share read|write and normal attributes. Returns the handle,
// or kInvalidHandle with LastError set. A directory fails with 5. A pipe
// reached by name is one-way. A name of one of the process's own descriptors
// holding a pipe (/dev/fd/N, /dev/stdin) gives that descriptor's side, in its
// direction: the other one is refused with 5. A FIFO asked for reading and
// writing opens the side that its first transfer uses (a read the read side,
// a write the write side, each waiting for its peer); the other direction is
// then refused with 5. What the caller holds of a pipe, through descriptors
// the process inherited, never stops a read or a write.
Handle OpenFile(const char* name, Access access, Disposition disposition,
                NameFrom from = NameFrom::kStandardInput);

// CloseHandle. The standard handles are closed too if asked; the caller decides.
bool CloseFile(Handle h);

enum class FileType { kUnknown = 0, kDisk = 1, kChar = 2, kPipe = 3 };
// GetFileType: unknown (with LastError set) when the handle is not open.
FileType GetFileType(Handle h);
// The type of a standard handle as the process was started with it: on
// Win32 the device and pipe marks of a handle table that the parent passed
// (GetStartupInfoA), else GetFileType of the handle.
FileType StdHandleType(StdHandle which);

// ReadFile: one read of up to `count` bytes. On success *got is 0 at the end of
// the data. A terminal delivers a typed line with CR LF for its LF; a byte that
// does not fit is handed out first by the next read of that terminal.
bool ReadFile(Handle h, void* buffer, uint32_t count, uint32_t* got);

// WriteFile: writes all n bytes or fails with the code of the failing call;
// *written holds the count written so far either way. A system write that
// succeeds without taking a byte ends it, successfully, with *written below n.
bool WriteFile(Handle h, const void* data, uint32_t n, uint32_t* written);

enum class Whence { kBegin, kCurrent, kEnd };
// SetFilePointer with 64-bit offsets; *position receives the new offset.
bool SetFilePointer(Handle h, int64_t offset, Whence whence, int64_t* position);
// SetEndOfFile: the file ends at the current pointer.
bool SetEndOfFile(Handle h);

// GetFileAttributesA (following links): the file's attribute bits, among them
// the directory bit; on POSIX exactly one of the two below.
inline constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeNormal = 0x80;
uint32_t GetFileAttributes(const char* name, NameFrom from = NameFrom::kStandardInput);

// The identity of a file, for telling two names, a name and an open handle,
// or two open handles apart: the device and inode on POSIX (stat, fstat); on
// Win32 the volume serial number and the 64-bit file index, and the 128-bit
// file id with its volume's 64-bit serial number where the file system gives
// one (FILE_ID_INFO; a file system without such ids reports 0 there). False,
// with LastError set, when the name or handle names nothing (6 for the
// invalid handle), and on Win32 for a device or pipe name, which is not
// opened to ask (50). A file system that gives its files no index (0) gives an
// identity that is the same as no other (SameFile).
struct FileIdentity {
  uint64_t device;  // POSIX st_dev; Win32 the volume serial number
  uint64_t inode;   // POSIX st_ino; Win32 the 64-bit file index
  bool hasLongId;   // Win32: the 128-bit id below is the file system's (never on POSIX)
  uint64_t longDevice;  // the 64-bit volume serial number that comes with it
  uint64_t longId[2];
  bool regular;  // a regular file (not a device, pipe or directory)
};
bool IdentityOfName(const char* name, FileIdentity* id, NameFrom from = NameFrom::kStandardInput);
bool IdentityOfHandle(Handle h, FileIdentity* id);
// Like with like: the 128-bit ids when both files have one, else the 64-bit
// indexes, which every file system that gives ids has (a 128-bit id is never
// taken for an index, nor a missing one for a match).
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.hasLongId && b.hasLongId)
    return a.longDevice == b.longDevice && a.longId[0] == b.longId[0] && a.longId[1] == b.longId[1];
  return a.inode != 0 && a.device == b.device && a.inode == b.inode;
}

// ---- Directories, drives, environment --------------------------------------------

// GetCurrentDirectoryA: "C:" and the working directory with '\' separators
// ("C:\" for the root). Returns the length, or 0 when it does not fit into
// `cap` bytes with its NUL (or cannot be had).
uint32_t GetCurrentDirectory(char* out, uint32_t cap);

// GetLogicalDrives: bit 0 is A:, bit 2 is C:. On POSIX only C: exists.
uint32_t GetLogicalDrives();

// The process environment; on POSIX the layer's own table of it, which adds
// "=C:" holding the current directory. Names compare without regard to ASCII
// letter case.
// GetEnvironmentVariable returns the value's length, 0 when absent (or when it
// does not fit into `cap` with its NUL). Every call that needs memory and
// cannot have it fails with 8 (null from GetEnvironmentStrings); nothing of
// the layer throws.
uint32_t GetEnvironmentVariable(const char* name, char* out, uint32_t cap);
bool SetEnvironmentVariable(const char* name, const char* value);
// GetEnvironmentStrings: "NAME=value" strings, each NUL terminated, the block
// ending in an empty string. The block stays valid until the next change or
// the next call.
const char* GetEnvironmentStrings();

// ---- Process -------------------------------------------------------------------

// Called once by main() before anything else: installs the processor-fault
// handling (see below); on POSIX it also holds the numbers of the standard
// descriptors that are closed (see GetStdHandle), keeps argv for the command
// line, and ignores SIGPIPE and SIGXFSZ.
void InitProcess(int argc, char** argv);

// GetCommandLineA: the process's command line. On POSIX the arguments joined
// into one line, each quoted so that the run-time's argument splitting gives
// them back. Null (code 8) when there is no memory for the line.
const char* GetCommandLine();
// GetModuleFileNameA: the program's file. Returns the length, or 0 when it
// does not fit into `cap` bytes with its NUL.
uint32_t GetModuleFileName(char* out, uint32_t cap);

// ExitProcess: ends the process at once with `status` (on POSIX its low 8
// bits).
[[noreturn]] void ExitProcess(uint32_t status);

// Processor faults: an integer division trap and a stack overflow call the
// handler registered here, on a stack with room for it. The handler must not
// return.
enum class Fault { kIntegerDivideByZero, kStackOverflow };
using FaultHandler = void (*)(Fault);
void SetFaultHandler(FaultHandler handler);

// ---- Heap ------------------------------------------------------------------------

void* Allocate(size_t size);  // nullptr when no memory can be had
void* Reallocate(void* block, size_t size);
void Free(void* block);
size_t BlockSize(const void* block);

// ---- Letter case -------------------------------------------------------------------

// Names of files, devices and environment variables compare without regard to
// case for the ASCII letters A-Z only; every other byte stands for itself.
inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// Whether the n bytes at a and at b are the same, letters A-Z in either case.
inline bool EqualIgnoringCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

}  // namespace plat
