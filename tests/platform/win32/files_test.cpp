// The Win32 backend's own file behaviour through the platform interface:
// what the shared suite of the file services (file_io_test.cpp, one folder
// up) has no POSIX counterpart for.
#include <string>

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

// A device or pipe name is not opened to learn an identity: a listening
// pipe keeps its one instance for the open that follows, and a port keeps its
// modem lines. Names that only look like one are files.
TEST_F(FilesTest, DeviceAndPipeNamesHaveNoIdentity) {
  const std::string pipe = "\\\\.\\pipe\\plat-identity-" + std::to_string(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 16, 16, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  plat::FileIdentity id{};
  EXPECT_FALSE(plat::IdentityOfName(pipe.c_str(), &id));
  plat::Handle client = plat::OpenFile(pipe.c_str(), Access::kRead, Disposition::kOpenExisting);
  EXPECT_NE(client, plat::kInvalidHandle) << "the pipe's instance was taken: " << plat::LastError();
  if (client != plat::kInvalidHandle) plat::CloseFile(client);
  CloseHandle(server);

  for (const char* device : {"COM1", "com9.log", "LPT1", "nul", "Con", "aux.txt", "PRN"}) {
    EXPECT_FALSE(plat::IdentityOfName(Path(device).c_str(), &id)) << device;
    EXPECT_EQ(plat::LastError(), static_cast<uint32_t>(ERROR_NOT_SUPPORTED)) << device;
  }
  for (const char* file : {"COM10", "console", "nulx.txt", "xaux"}) {
    WriteWholeFile(Path(file), "x");
    EXPECT_TRUE(plat::IdentityOfName(Path(file).c_str(), &id)) << file;
  }
}

}  // namespace
