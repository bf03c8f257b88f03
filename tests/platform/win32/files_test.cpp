// The Win32 backend's file services through the platform interface: the
// codes are the system's own, the layer only carries them.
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

TEST_F(FilesTest, OpensOrFailsWithTheSystemsCode) {
  struct Case {
    std::string name;
    Access access;
    Disposition disposition;
    uint32_t code;  // 0: opens
  };
  const Case cases[] = {
      {Path("existing"), Access::kRead, Disposition::kOpenExisting, 0},
      {Path("EXISTING"), Access::kReadWrite, Disposition::kOpenExisting, 0},
      {Path("new"), Access::kWrite, Disposition::kCreateNew, 0},
      {Path("missing"), Access::kRead, Disposition::kOpenExisting, plat::err::kFileNotFound},
      {Path("nodir\\x"), Access::kRead, Disposition::kOpenExisting, plat::err::kPathNotFound},
      {Path("existing"), Access::kWrite, Disposition::kCreateNew, plat::err::kFileExists},
      {Path("dir"), Access::kRead, Disposition::kOpenExisting, plat::err::kAccessDenied},
      {Path("dir"), Access::kReadWrite, Disposition::kOpenExisting, plat::err::kAccessDenied},
      {"", Access::kRead, Disposition::kOpenExisting, plat::err::kPathNotFound},
  };
  for (const Case& c : cases) {
    plat::SetLastError(0);
    plat::Handle h = plat::OpenFile(c.name.c_str(), c.access, c.disposition);
    if (c.code == 0) {
      EXPECT_NE(h, plat::kInvalidHandle) << c.name << " failed with " << plat::LastError();
      EXPECT_TRUE(plat::CloseFile(h));
    } else {
      EXPECT_EQ(h, plat::kInvalidHandle) << c.name;
      EXPECT_EQ(plat::LastError(), c.code) << c.name;
    }
  }
}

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

TEST_F(FilesTest, PointerBeforeTheStartFailsAndLeavesThePosition) {
  plat::Handle h = plat::OpenFile(Path("existing").c_str(), Access::kRead, Disposition::kOpenExisting);
  ASSERT_NE(h, plat::kInvalidHandle);
  int64_t at = 77;
  ASSERT_TRUE(plat::SetFilePointer(h, 2, plat::Whence::kBegin, &at));
  EXPECT_FALSE(plat::SetFilePointer(h, -1, plat::Whence::kBegin, &at));
  EXPECT_EQ(plat::LastError(), static_cast<uint32_t>(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(at, 2);
  ASSERT_TRUE(plat::SetFilePointer(h, 0, plat::Whence::kCurrent, &at));
  EXPECT_EQ(at, 2);
  plat::CloseFile(h);
}

TEST_F(FilesTest, FileTypeOfEveryKindOfHandle) {
  HANDLE readEnd, writeEnd;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  plat::Handle file = plat::OpenFile(Path("existing").c_str(), Access::kRead, Disposition::kOpenExisting);
  plat::Handle null = plat::OpenFile("NUL", Access::kReadWrite, Disposition::kOpenExisting);
  ASSERT_NE(null, plat::kInvalidHandle) << plat::LastError();
  struct Case {
    const char* what;
    plat::Handle h;
    plat::FileType type;
  };
  const Case cases[] = {
      {"disk file", file, plat::FileType::kDisk},
      {"pipe read end", reinterpret_cast<plat::Handle>(readEnd), plat::FileType::kPipe},
      {"pipe write end", reinterpret_cast<plat::Handle>(writeEnd), plat::FileType::kPipe},
      {"NUL", null, plat::FileType::kChar},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::GetFileType(c.h), c.type) << c.what;
  CloseHandle(readEnd);
  CloseHandle(writeEnd);
  plat::CloseFile(file);
  plat::CloseFile(null);

  // A standard handle the process was started without is a null handle.
  plat::SetLastError(0);
  EXPECT_EQ(plat::GetFileType(0), plat::FileType::kUnknown);
  EXPECT_EQ(plat::LastError(), plat::err::kInvalidHandle);
}

TEST(Pipe, WriterGoneIsTheEndOfTheData) {
  HANDLE readEnd, writeEnd;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  uint32_t n = 0;
  ASSERT_TRUE(plat::WriteFile(reinterpret_cast<plat::Handle>(writeEnd), "ab", 2, &n));
  CloseHandle(writeEnd);
  const plat::Handle h = reinterpret_cast<plat::Handle>(readEnd);
  char buffer[8];
  ASSERT_TRUE(plat::ReadFile(h, buffer, sizeof buffer, &n));
  EXPECT_EQ(std::string(buffer, n), "ab");
  n = 99;
  const bool ok = plat::ReadFile(h, buffer, sizeof buffer, &n);
  // Windows fails the read with ERROR_BROKEN_PIPE; Wine reads 0 bytes.
  EXPECT_TRUE(ok ? n == 0 : plat::LastError() == plat::err::kBrokenPipe) << ok << " " << plat::LastError();
  CloseHandle(readEnd);
}

TEST_F(FilesTest, AttributesOfFilesDirectoriesAndMissingNames) {
  plat::SetLastError(0);
  const uint32_t file = plat::GetFileAttributes(Path("existing").c_str());
  EXPECT_NE(file, plat::kInvalidAttributes);
  EXPECT_FALSE(file & plat::kAttributeDirectory);
  const uint32_t dir = plat::GetFileAttributes(Path("dir").c_str());
  EXPECT_NE(dir, plat::kInvalidAttributes);
  EXPECT_TRUE(dir & plat::kAttributeDirectory);
  EXPECT_EQ(plat::LastError(), 0u) << "success leaves the code as it was";
  EXPECT_EQ(plat::GetFileAttributes(Path("missing").c_str()), plat::kInvalidAttributes);
  EXPECT_EQ(plat::LastError(), plat::err::kFileNotFound);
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

TEST_F(FilesTest, IdentityTellsFilesApartAndMatchesNamesToHandles) {
  ASSERT_TRUE(CreateHardLinkA(Path("hard").c_str(), Path("existing").c_str(), nullptr));
  WriteWholeFile(Path("other"), "x");
  plat::FileIdentity a{}, b{}, c{}, d{}, dir{};
  ASSERT_TRUE(plat::IdentityOfName(Path("existing").c_str(), &a));
  ASSERT_TRUE(plat::IdentityOfName(Path("hard").c_str(), &b));
  ASSERT_TRUE(plat::IdentityOfName(Path("other").c_str(), &c));
  ASSERT_TRUE(plat::IdentityOfName(Path("dir").c_str(), &dir));
  plat::Handle h = plat::OpenFile(Path("existing").c_str(), Access::kRead, Disposition::kOpenExisting);
  ASSERT_TRUE(plat::IdentityOfHandle(h, &d));
  plat::CloseFile(h);

  EXPECT_TRUE(plat::SameFile(a, b));
  EXPECT_TRUE(plat::SameFile(a, d));
  EXPECT_FALSE(plat::SameFile(a, c));
  EXPECT_TRUE(a.regular);
  EXPECT_FALSE(dir.regular);
  EXPECT_FALSE(plat::IdentityOfName(Path("missing").c_str(), &a));
  EXPECT_EQ(plat::LastError(), plat::err::kFileNotFound);
}

}  // namespace
