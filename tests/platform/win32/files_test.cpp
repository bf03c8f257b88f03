// The Win32 backend's own file behaviour through the platform interface:
// what the shared suite of the file services (file_io_test.cpp, one folder
// up) has no POSIX counterpart for.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/win32.h"
#include "tests/support/scratch_dir.h"

namespace {

using plat::Access;
using plat::Disposition;

void WriteWholeFile(const std::string& path, const std::string& text) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  CloseHandle(h);
}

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
  HANDLE other = CreateFileA(Path("existing").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  plat::CloseFile(h);
}

// A device or pipe name is not opened to learn an identity, in any spelling
// that Windows takes for one: a listening pipe keeps its one instance for the
// open that follows, and a port keeps its modem lines. Names that only look
// like one are files.
TEST_F(FilesTest, DeviceAndPipeNamesGetNoOpen) {
  const std::string id = "plat-identity-" + std::to_string(GetCurrentProcessId());
  const std::string pipe = "\\\\.\\pipe\\" + id;
  HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 16, 16, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  // The superscript digits in the ANSI code page, where it has them.
  auto ansi = [](const wchar_t* text) {
    char bytes[16];
    BOOL lost = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, bytes, sizeof bytes, nullptr, &lost);
    return n > 0 && !lost ? std::string(bytes) : std::string();
  };
  const std::vector<std::string> devices = {
      pipe, "//./pipe/" + id, "\\\\?\\pipe\\" + id, "\\\\?\\GLOBALROOT\\Device\\NamedPipe\\" + id,
      "\\\\localhost\\pipe\\" + id, "\\\\host\\MailSlot\\x", "\\\\.\\COM1", "\\\\?\\COM1", "\\\\.\\" + Path("nul"),
      Path("COM1"), Path("com9.log"), Path("COM1:"), Path("COM1:x"), Path("LPT1 .txt"), Path("lpt0"), Path("LPT1"),
      Path("nul"), Path("Con"), Path("aux.txt"), Path("PRN"), Path("CONIN$"), Path("conout$"), "C:COM2", "nul.",
      Path(ansi(L"COM\u00b9")), Path(ansi(L"lpt\u00b3.txt")),
  };
  plat::FileIdentity identity{};
  for (const std::string& device : devices) {
    if (device == Path("")) continue;  // the ANSI code page has no superscript digits
    plat::SetLastError(0);
    EXPECT_FALSE(plat::IdentityOfName(device.c_str(), &identity)) << device;
    EXPECT_EQ(plat::LastError(), static_cast<uint32_t>(ERROR_NOT_SUPPORTED)) << device;
  }
  plat::Handle client = plat::OpenFile(pipe.c_str(), Access::kRead, Disposition::kOpenExisting);
  EXPECT_NE(client, plat::kInvalidHandle) << "the pipe's instance was taken: " << plat::LastError();
  if (client != plat::kInvalidHandle) plat::CloseFile(client);
  CloseHandle(server);

  for (const char* file : {"COM10", "console", "nulx.txt", "xaux", "COM1x", "LPT"}) {
    WriteWholeFile(Path(file), "x");
    EXPECT_TRUE(plat::IdentityOfName(Path(file).c_str(), &identity)) << file;
  }
  for (const char* prefix : {"\\\\?\\", "\\\\.\\"})
    EXPECT_TRUE(plat::IdentityOfName((std::string(prefix) + Path("existing")).c_str(), &identity)) << prefix << " " << plat::LastError();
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
