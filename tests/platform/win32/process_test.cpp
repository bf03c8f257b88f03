// The Win32 backend's own process services through the platform interface:
// what the shared suite of the process services (process_services_test.cpp,
// one folder up) has no POSIX counterpart for.
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/win32/win32.h"
#include "tests/support/child_run.h"

namespace {

// A standard handle that is no handle at all (a parent can pass any value)
// is the invalid handle from the start: the file that the system later hands
// the same value to receives nothing that is written to standard output.
TEST(StandardHandles, AValueThatIsNoHandleBecomesTheInvalidHandle) {
  child_run::End end = child_run::RunInChild([] {
    HANDLE freed = CreateFileA("probe", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    CloseHandle(freed);
    DeleteFileA("probe");
    SetStdHandle(STD_OUTPUT_HANDLE, freed);
    plat::InitProcess(0, nullptr);
    plat::Handle file = plat::OpenFile("new.txt", plat::Access::kWrite, plat::Disposition::kCreateNew);
    if (file != reinterpret_cast<plat::Handle>(freed)) ExitProcess(3);
    uint32_t written = 0;
    const bool wrote = plat::WriteFile(plat::GetStdHandle(plat::StdHandle::kOutput), "prompt", 6, &written);
    const uint32_t code = plat::LastError();
    plat::CloseFile(file);
    ExitProcess(wrote ? 1 : code == plat::err::kInvalidHandle ? 0 : 2);
  });
  if (end.status == 3) GTEST_SKIP() << "the system did not hand the freed value to the next file";
  EXPECT_EQ(end.status, 0) << "1: written through the stale value; 2: another failure";
  EXPECT_EQ(end.files["new.txt"], "");
}

// A null standard handle stays null, a real one stays as it is.
TEST(StandardHandles, NullAndRealHandlesAreKept) {
  child_run::End end = child_run::RunInChild([] {
    SetStdHandle(STD_INPUT_HANDLE, nullptr);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    plat::InitProcess(0, nullptr);
    const bool kept = plat::GetStdHandle(plat::StdHandle::kInput) == 0 &&
                      plat::GetStdHandle(plat::StdHandle::kError) == reinterpret_cast<plat::Handle>(err);
    ExitProcess(kept ? 0 : 1);
  });
  EXPECT_EQ(end.status, 0);
}

}  // namespace
