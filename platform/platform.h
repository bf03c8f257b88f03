// The platform layer: the few process, file and console services that the
// run-time frame and the record layer need, with Win32 meaning and Win32
// error numbers, implemented over POSIX.
//
// Nothing above this layer includes a POSIX header or looks at errno. Every
// call that fails leaves its Win32 error code for LastError(); a call that
// succeeds leaves it unchanged. EINTR never reaches a caller.
//
// Map of the layer:
//   platform.h        this interface
//   errors.cpp        errno -> Win32 code table, LastError
//   names.cpp         Win32 file-name syntax -> POSIX path
//   files.cpp         open, close, read, write, pointer, length, type, attributes
//   terminal.cpp      CR LF line delivery of a terminal
//   process.cpp       command line, environment table, current directory, exit, signals
//   heap.cpp          allocation
//   fault_seam.cpp    test-only fault injection (built into test binaries only)
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// ---- Handles ---------------------------------------------------------------

// A handle is a file descriptor. 0, 1 and 2 are the standard handles.
using Handle = int;
inline constexpr Handle kInvalidHandle = -1;
inline constexpr Handle kStdInput = 0;
inline constexpr Handle kStdOutput = 1;
inline constexpr Handle kStdError = 2;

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

// The Win32 code for an errno value (the one table of the layer).
uint32_t Win32CodeForErrno(int errnoValue);

// ---- File names --------------------------------------------------------------

// Turns a Win32-style name into a POSIX path in `out` (capacity `cap`, NUL
// terminated). Returns false with the Win32 code in *code when the name cannot
// name anything here: empty (3), another drive (3), a network name (53), too
// long for `out` (206). Pure: touches no file.
bool MapFileName(const char* name, char* out, size_t cap, uint32_t* code);

// ---- Files ---------------------------------------------------------------------

enum class Access { kRead, kWrite, kReadWrite };
enum class Disposition { kOpenExisting, kCreateNew };

// CreateFileA with share read|write and normal attributes. Returns the handle,
// or kInvalidHandle with LastError set. A directory fails with 5.
Handle OpenFile(const char* name, Access access, Disposition disposition);

// The open(2) flags for an access and disposition (pure, for tests).
int OpenFlagsFor(Access access, Disposition disposition);

// CloseHandle. Handles 0, 1 and 2 are closed too if asked; the caller decides.
bool CloseFile(Handle h);

enum class FileType { kUnknown = 0, kDisk = 1, kChar = 2, kPipe = 3 };
// GetFileType: unknown (with LastError set) when the handle is not open.
FileType GetFileType(Handle h);

// ReadFile: one read of up to `count` bytes. On success *got is 0 at the end of
// the data. A terminal delivers a typed line with CR LF for its LF; a byte that
// does not fit is handed out first by the next read of that terminal.
bool ReadFile(Handle h, void* buffer, uint32_t count, uint32_t* got);

// WriteFile: writes all n bytes or fails with the code of the failing call;
// *written holds the count written so far either way.
bool WriteFile(Handle h, const void* data, uint32_t n, uint32_t* written);

enum class Whence { kBegin, kCurrent, kEnd };
// SetFilePointer with 64-bit offsets; *position receives the new offset.
bool SetFilePointer(Handle h, int64_t offset, Whence whence, int64_t* position);
// SetEndOfFile: the file ends at the current pointer.
bool SetEndOfFile(Handle h);

// GetFileAttributesA (following links).
inline constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeNormal = 0x80;
uint32_t GetFileAttributes(const char* name);

// The identity of a file (device and inode), for telling two names or a name
// and an open handle apart. False when the name or handle names nothing.
struct FileIdentity {
  uint64_t device;
  uint64_t inode;
  bool regular;  // a regular file (not a device, pipe or directory)
};
bool IdentityOfName(const char* name, FileIdentity* id);
bool IdentityOfHandle(Handle h, FileIdentity* id);

// ---- Directories, drives, environment --------------------------------------------

// GetCurrentDirectoryA: "C:" and the working directory with '\' separators
// ("C:\" for the root). Returns the length, or 0 when it does not fit into
// `cap` bytes with its NUL (or cannot be had).
uint32_t GetCurrentDirectory(char* out, uint32_t cap);

// GetLogicalDrives: bit 0 is A:, bit 2 is C:. Only C: exists here.
uint32_t GetLogicalDrives();

// The environment table: the process environment plus "=C:" holding the
// current directory. Names compare without regard to ASCII letter case.
// GetEnvironmentVariable returns the value's length, 0 when absent (or when it
// does not fit into `cap` with its NUL).
uint32_t GetEnvironmentVariable(const char* name, char* out, uint32_t cap);
bool SetEnvironmentVariable(const char* name, const char* value);
// GetEnvironmentStrings: "NAME=value" strings, each NUL terminated, the block
// ending in an empty string. The block stays valid until the next change.
const char* GetEnvironmentStrings();

// ---- Process -------------------------------------------------------------------

// Called once by main() before anything else: keeps argv for the command line,
// ignores SIGPIPE, and installs the processor-fault handlers (see below).
void InitProcess(int argc, char** argv);

// GetCommandLineA: the arguments joined into one line, each quoted so that the
// run-time's argument splitting gives them back.
const char* GetCommandLine();
// GetModuleFileNameA: the program's file (from /proc/self/exe).
uint32_t GetModuleFileName(char* out, uint32_t cap);

// ExitProcess: ends the process at once with the low 8 bits of `status`.
[[noreturn]] void ExitProcess(uint32_t status);

// Processor faults: an integer division trap and a stack overflow call the
// handler registered here (on an alternate signal stack). The handler must
// not return.
enum class Fault { kIntegerDivideByZero, kStackOverflow };
using FaultHandler = void (*)(Fault);
void SetFaultHandler(FaultHandler handler);

// ---- Heap ------------------------------------------------------------------------

void* Allocate(size_t size);  // nullptr when no memory can be had
void* Reallocate(void* block, size_t size);
void Free(void* block);
size_t BlockSize(const void* block);

}  // namespace plat
