// The Win32 backend's own file behaviour through the platform interface:
// what the shared suite of the file services (file_io_test.cpp, one folder
// up) has no POSIX counterpart for.
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/win32.h"
#include "tests/support/scratch_dir.h"

namespace {

using plat::Access;
using plat::Disposition;

// Calls Win32 directly, so the test files do not depend on the layer under test. CREATE_ALWAYS
// replaces an existing file, and the share mode of 0 means that the handle must be closed before
// anyone else can open it.
void WriteWholeFile(const std::string& path, const std::string& text) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  CloseHandle(h);
}

// Each test starts with the three-byte file "existing" and the directory "dir". The base class is
// set up first, since both are created under names from Path.
class FilesTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    WriteWholeFile(Path("existing"), "abc");
    ASSERT_TRUE(CreateDirectoryA(Path("dir").c_str(), nullptr));
  }
};

// The files stay open to other readers and writers while the program has them.
TEST_F(FilesTest, OpenFilesAreSharedForReadingAndWriting) {
  plat::Handle h = plat::OpenFile(Path("existing").c_str(), Access::kReadWrite, Disposition::kOpenExisting);
  ASSERT_NE(h, plat::kInvalidHandle);
  // Windows checks sharing both ways: this open must share the access that h already has, and h
  // must have been opened with sharing for the access asked for here. The second half is what the
  // test is about.
  HANDLE other = CreateFileA(Path("existing").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  plat::CloseFile(h);
}

// The superscript digits in the ANSI code page, where it has them (else "").
std::string Ansi(const wchar_t* text) {
  char bytes[16];
  BOOL lost = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, bytes, sizeof bytes, nullptr, &lost);
  return n > 0 && !lost ? std::string(bytes) : std::string();
}

// Whether the layer would open the name to learn its identity (it does not
// for a device or a pipe: 50); the open may fail for any other reason.
bool OpensForIdentity(const std::string& name) {
  plat::FileIdentity identity{};
  plat::SetLastError(0);
  return plat::IdentityOfName(name.c_str(), &identity) || plat::LastError() != ERROR_NOT_SUPPORTED;
}

// A device or pipe name is not opened to learn an identity, in any spelling
// that Windows takes for one: a listening pipe keeps its one instance for the
// open that follows, and a port keeps its modem lines. Names that only look
// like one are files, and get the open.
TEST_F(FilesTest, DeviceAndPipeNamesGetNoOpen) {
  const std::string id = "plat-identity-" + std::to_string(GetCurrentProcessId());
  const std::string pipe = "\\\\.\\pipe\\" + id;
  HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 16, 16, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const std::string devices[] = {
      pipe, "//./pipe/" + id, "\\\\?\\pipe\\" + id, "\\??\\pipe\\" + id, "\\??\\PIPE\\" + id,
      "\\\\?\\GLOBALROOT\\Device\\NamedPipe\\" + id, "\\??\\GLOBALROOT\\Device\\NamedPipe\\" + id,
      "\\\\.\\C:\\..\\pipe\\" + id, "\\\\.\\C:\\x\\..\\..\\.\\pipe\\" + id, "//?/pipe/" + id,
      "\\\\localhost\\pipe\\" + id, "\\\\?\\UNC\\localhost\\pipe\\" + id, "\\??\\UNC\\localhost\\pipe\\" + id,
      "\\\\host\\MailSlot\\x", "\\\\.\\COM1", "\\\\?\\COM1", "\\??\\COM1", "\\??\\nul", "\\\\.\\" + Path("nul"),
      Path("COM1"), Path("com9.log"), Path("COM1:"), Path("COM1:x"), Path("LPT1 .txt"), Path("LPT1"),
      Path("nul"), Path("Con"), Path("aux.txt"), Path("PRN"), Path("CONIN$"), Path("conout$"), "C:COM2", "nul.",
      Path(Ansi(L"COM\u00b9")), Path(Ansi(L"lpt\u00b3.txt")),
  };
  for (const std::string& device : devices) {
    if (device == Path("")) continue;  // the ANSI code page has no superscript digits
    EXPECT_FALSE(OpensForIdentity(device)) << device;
  }
  plat::Handle client = plat::OpenFile(pipe.c_str(), Access::kRead, Disposition::kOpenExisting);
  EXPECT_NE(client, plat::kInvalidHandle) << "the pipe's instance was taken: " << plat::LastError();
  if (client != plat::kInvalidHandle) plat::CloseFile(client);
  CloseHandle(server);

  for (const char* file : {"COM10", "console", "nulx.txt", "xaux", "COM1x", "LPT", "COM0", "lpt0.txt", "COM0.log"}) {
    WriteWholeFile(Path(file), "x");
    plat::FileIdentity identity{};
    EXPECT_TRUE(plat::IdentityOfName(Path(file).c_str(), &identity)) << file << " " << plat::LastError();
  }
  // The system's own namespace: a drive and a UNC path are files, and a
  // reserved name in it is no device; . and .. are names there.
  for (const std::string& file : std::vector<std::string>{"\\\\?\\" + Path("existing"), "\\\\.\\" + Path("existing"),
                                  "\\??\\" + Path("existing"), "\\??\\" + Path("COM1"), "\\\\?\\" + Path("nul"),
                                  "\\??\\UNC\\host\\share\\x", "\\??\\C:\\..\\pipe\\x", "\\\\host\\share\\x"})
    EXPECT_TRUE(OpensForIdentity(file)) << file;
}

// Windows 11 takes a reserved name for a device only where it is the whole
// name; NUL stays a device everywhere. Wine answers as an earlier system, so
// the system's build number is the test's.
TEST_F(FilesTest, OnWindows11OnlyAWholeNameIsADevice) {
  struct Case {
    std::string name;
    bool device;
  };
  const Case cases[] = {
      {"COM1", true},        {"lpt2:", true},        {"CON", true},           {"nul", true},
      {Path("nul"), true},   {"nul.txt", true},      {Path("NUL.dat"), true}, {"COM1.txt", false},
      {Path("COM1"), false}, {"C:COM1", false},      {"LPT1 .txt", false},    {Path("aux.txt"), false},
      {"COM1 ", false},      {"\\\\.\\COM1", true},
  };
  static DWORD build = 0;
  plat::detail::System().buildNumber = [] { return build; };
  for (DWORD b : {DWORD{19045}, DWORD{22000}}) {
    build = b;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " on build " + std::to_string(b));
      EXPECT_EQ(!OpensForIdentity(c.name), c.device || b < 22000);
    }
  }
  plat::detail::System() = plat::detail::kSystemCalls;
}

// Whether a handle is a console is asked once, at its open: the reads of a
// disk file make no console call.
TEST_F(FilesTest, ConsoleOrNotIsDecidedAtTheOpen) {
  plat::GetStdHandle(plat::StdHandle::kInput);  // the standard handles decided first
  static int asked = 0;
  asked = 0;
  plat::detail::System().consoleMode = [](HANDLE h, DWORD* mode) {
    ++asked;
    return plat::detail::SystemConsoleMode(h, mode);
  };
  plat::Handle h = plat::OpenFile(Path("existing").c_str(), Access::kRead, Disposition::kOpenExisting);
  ASSERT_NE(h, plat::kInvalidHandle);
  char byte;
  uint32_t got = 0;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(plat::ReadFile(h, &byte, 1, &got));
  plat::CloseFile(h);
  plat::detail::System() = plat::detail::kSystemCalls;
  EXPECT_EQ(asked, 1);
}

}  // namespace

namespace {

// ---- Transfers of a handle opened for overlapped I/O -------------------------------

// A disk file opened for overlapped I/O, made known to the layer as a
// standard handle of that kind is.
HANDLE OpenOverlapped(const std::string& path, DWORD access) {
  HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  if (h != INVALID_HANDLE_VALUE) plat::detail::NoteHandle(h);
  return h;
}

TEST_F(FilesTest, OverlappedReadsEndAtTheEndOfTheFile) {
  HANDLE h = OpenOverlapped(Path("existing"), GENERIC_READ);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(plat::detail::KindOf(h).overlapped) << "the system reports the handle synchronous";
  char buffer[8];
  uint32_t got = 0;
  ASSERT_TRUE(plat::ReadFile(plat::detail::FromNative(h), buffer, 2, &got));
  EXPECT_EQ(std::string(buffer, got), "ab");
  ASSERT_TRUE(plat::ReadFile(plat::detail::FromNative(h), buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "c");
  ASSERT_TRUE(plat::ReadFile(plat::detail::FromNative(h), buffer, sizeof buffer, &got));
  EXPECT_EQ(got, 0u);
  plat::CloseFile(plat::detail::FromNative(h));
}

// A request that fails as it is issued never completes: its end is what
// ReadFile or WriteFile returns (the end of a file a read of 0 bytes, any
// other code the failure), and nothing waits for a completion. Wine completes
// such a read through its event all the same, so the system's answer is the
// test's, and so is each wait.
TEST_F(FilesTest, AnOverlappedTransferThatFailsAtOnceIsNotWaitedFor) {
  HANDLE h = OpenOverlapped(Path("existing"), GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(plat::detail::KindOf(h).overlapped);
  static DWORD code = 0;
  static int waits = 0;
  plat::detail::SystemCalls& system = plat::detail::System();
  system.readFile = [](HANDLE, void*, DWORD, DWORD*, OVERLAPPED*) -> BOOL {
    SetLastError(code);
    return FALSE;
  };
  system.writeFile = [](HANDLE, const void*, DWORD, DWORD*, OVERLAPPED*) -> BOOL {
    SetLastError(code);
    return FALSE;
  };
  system.overlappedResult = [](HANDLE, OVERLAPPED*, DWORD*, BOOL) -> BOOL {
    ++waits;
    SetLastError(ERROR_IO_INCOMPLETE);
    return FALSE;
  };
  struct Case {
    bool write;
    DWORD code;
    bool ok;
  };
  const Case cases[] = {{false, ERROR_HANDLE_EOF, true},
                        {false, ERROR_ACCESS_DENIED, false},
                        {false, ERROR_BROKEN_PIPE, false},
                        {true, ERROR_DISK_FULL, false},
                        {true, ERROR_HANDLE_EOF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.write ? "write " : "read ") + std::to_string(c.code));
    code = c.code;
    waits = 0;
    char buffer[4] = "xyz";
    uint32_t n = 99;
    const bool ok = c.write ? plat::WriteFile(plat::detail::FromNative(h), buffer, 3, &n)
                            : plat::ReadFile(plat::detail::FromNative(h), buffer, 3, &n);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(n, 0u);
    if (!ok) {
      EXPECT_EQ(plat::LastError(), c.code);
    }
    EXPECT_EQ(waits, 0);
  }
  system = plat::detail::kSystemCalls;
  plat::CloseFile(plat::detail::FromNative(h));
}

// A console is read as one (in wide characters) whatever its handle's mode:
// one that its parent opened for overlapped I/O too. Wine reports a console
// handle synchronous whatever its flags, so an overlapped disk file stands for
// it here, taken for a console: the read goes to the console service (which
// refuses a file) and never to an overlapped ReadFile.
TEST_F(FilesTest, AConsoleHandleOpenedForOverlappedIOIsReadAsAConsole) {
  static HANDLE console = nullptr;
  plat::detail::System().consoleMode = [](HANDLE h, DWORD* mode) -> BOOL {
    *mode = ENABLE_LINE_INPUT;
    return h == console ? TRUE : plat::detail::SystemConsoleMode(h, mode);
  };
  static int transfers = 0;
  transfers = 0;
  plat::detail::System().readFile = [](HANDLE h, void* data, DWORD n, DWORD* done, OVERLAPPED* o) -> BOOL {
    ++transfers;
    return ReadFile(h, data, n, done, o);
  };
  HANDLE h = CreateFileA(Path("existing").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  console = h;
  plat::detail::NoteHandle(h);
  EXPECT_TRUE(plat::detail::KindOf(h).overlapped);
  char buffer[8];
  uint32_t got = 0;
  EXPECT_FALSE(plat::ReadFile(plat::detail::FromNative(h), buffer, sizeof buffer, &got) && got == 3)
      << "read as a file";
  EXPECT_EQ(transfers, 0);
  plat::CloseFile(plat::detail::FromNative(h));
  plat::detail::System() = plat::detail::kSystemCalls;
}

// ---- A communications device -----------------------------------------------------

// A serial port is read as a pipe is, one line a piece however its sender
// paces the bytes, the bytes after a line's LF kept for the next read. Its
// read time-outs, when all zero (a read would wait for the whole count), are
// set so that a read returns what has arrived; the port's own are put back
// when the layer lets the handle go. Wine has no port here: the NUL device
// stands for one, with the port's answers given by the test.
TEST_F(FilesTest, ASerialPortIsReadALineAPieceAndGetsItsTimeOutsBack) {
  struct Port {
    std::vector<std::string> arrivals;  // what each system read returns
    size_t next = 0;
    COMMTIMEOUTS timeouts{};
    std::vector<COMMTIMEOUTS> set;
  };
  plat::GetStdHandle(plat::StdHandle::kInput);  // the standard handles decided first, without the test's port
  static Port port;
  port = Port{};
  port.arrivals = {"ab", "c\nde", "f", "\ngh\ni", "j\n", std::string(200, 'k'), "\n", ""};
  port.timeouts.WriteTotalTimeoutConstant = 77;  // the port's own, kept as they are
  plat::detail::SystemCalls& system = plat::detail::System();
  system.getCommTimeouts = [](HANDLE, COMMTIMEOUTS* t) -> BOOL {
    *t = port.timeouts;
    return TRUE;
  };
  system.setCommTimeouts = [](HANDLE, COMMTIMEOUTS* t) -> BOOL {
    port.timeouts = *t;
    port.set.push_back(*t);
    return TRUE;
  };
  system.readFile = [](HANDLE, void* data, DWORD n, DWORD* done, OVERLAPPED*) -> BOOL {
    *done = 0;
    if (port.next == port.arrivals.size()) return TRUE;
    std::string& next = port.arrivals[port.next];
    *done = static_cast<DWORD>(next.size() < n ? next.size() : n);
    std::memcpy(data, next.data(), *done);
    next.erase(0, *done);
    if (next.empty()) ++port.next;
    return TRUE;
  };
  plat::Handle h = plat::OpenFile("NUL", Access::kRead, Disposition::kOpenExisting);
  ASSERT_NE(h, plat::kInvalidHandle);
  ASSERT_EQ(port.set.size(), 1u);
  EXPECT_EQ(port.set[0].ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(port.set[0].ReadTotalTimeoutMultiplier, MAXDWORD);
  EXPECT_EQ(port.set[0].ReadTotalTimeoutConstant, MAXDWORD - 1);
  EXPECT_EQ(port.set[0].WriteTotalTimeoutConstant, 77u);

  std::vector<std::string> pieces;
  for (int i = 0; i < 8; ++i) {
    char buffer[132];
    uint32_t got = 0;
    ASSERT_TRUE(plat::ReadFile(h, buffer, sizeof buffer, &got));
    pieces.emplace_back(buffer, got);
    if (got == 0) break;
  }
  EXPECT_EQ(pieces, (std::vector<std::string>{"abc\n", "def\n", "gh\n", "ij\n", std::string(132, 'k'),
                                               std::string(68, 'k') + "\n", ""}));
  plat::CloseFile(h);
  ASSERT_EQ(port.set.size(), 2u);
  EXPECT_EQ(port.set[1].ReadIntervalTimeout, 0u);
  EXPECT_EQ(port.set[1].ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(port.set[1].WriteTotalTimeoutConstant, 77u);
  system = plat::detail::kSystemCalls;
}

}  // namespace
