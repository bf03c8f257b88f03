// The Win32 backend's own process services through the platform interface:
// what the shared suite of the process services (process_services_test.cpp,
// one folder up) has no POSIX counterpart for.
#include <cstring>
#include <string>
#include <vector>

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
    // Opening and closing a file yields a value that was a handle a moment ago and that the system
    // is likely to give out again.
    HANDLE freed = CreateFileA("probe", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    CloseHandle(freed);
    DeleteFileA("probe");
    SetStdHandle(STD_OUTPUT_HANDLE, freed);
    plat::InitProcess(0, nullptr);
    plat::Handle file = plat::OpenFile("new.txt", plat::Access::kWrite, plat::Disposition::kCreateNew);
    // Unless the new file got that same value, a write to standard output could not reach it and
    // the test would prove nothing; 3 makes the parent skip.
    if (file != reinterpret_cast<plat::Handle>(freed)) ExitProcess(3);
    uint32_t written = 0;
    const bool wrote = plat::WriteFile(plat::GetStdHandle(plat::StdHandle::kOutput), "prompt", 6, &written);
    // Taken before CloseFile, which may change the last error.
    const uint32_t code = plat::LastError();
    plat::CloseFile(file);
    ExitProcess(wrote ? 1 : code == plat::err::kInvalidHandle ? 0 : 2);
  });
  if (end.status == 3) GTEST_SKIP() << "the system did not hand the freed value to the next file";
  EXPECT_EQ(end.status, 0) << "1: written through the stale value; 2: another failure";
  // Checks the file itself too: the text must not have reached it, whatever the write reported.
  EXPECT_EQ(end.files["new.txt"], "");
}

// A null standard handle stays null, a real one stays as it is.
TEST(StandardHandles, NullAndRealHandlesAreKept) {
  child_run::End end = child_run::RunInChild([] {
    SetStdHandle(STD_INPUT_HANDLE, nullptr);
    // Read before InitProcess, to be compared with what the layer reports afterwards.
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    plat::InitProcess(0, nullptr);
    const bool kept = plat::GetStdHandle(plat::StdHandle::kInput) == 0 &&
                      plat::GetStdHandle(plat::StdHandle::kError) == reinterpret_cast<plat::Handle>(err);
    ExitProcess(kept ? 0 : 1);
  });
  EXPECT_EQ(end.status, 0);
}

// A parent's table of handles is read by its exact size for handles of
// either width: a 64-bit parent's reaches the 32-bit program as 4 + 9n bytes,
// a 32-bit parent's the 64-bit program as 4 + 5n. A table cut short or too
// long is no table. A value of 8 bytes that is no 32-bit handle is no handle
// for the 32-bit program; -1 stays -1 in both directions.
TEST(StandardHandles, ATableOfEitherWidthIsReadByItsSize) {
  struct Case {
    const char* what;
    size_t width;  // of the table's handles
    std::vector<uint64_t> handles;
    int cut;  // bytes taken off (below 0: added)
    std::vector<uint64_t> read;  // empty: no table
  };
  const uint64_t kMinus1 = ~uint64_t{0};
  const bool program64 = sizeof(HANDLE) == 8;
  const Case cases[] = {
      {"4-byte handles", 4, {0x10, 0x24, kMinus1}, 0, {0x10, 0x24, kMinus1}},
      {"8-byte handles", 8, {0x10, 0x24, kMinus1}, 0, {0x10, 0x24, kMinus1}},
      {"8-byte, one entry", 8, {0x44}, 0, {0x44}},
      {"4-byte, five entries", 4, {0x4, 0x8, 0xc, 0x10, 0x14}, 0, {0x4, 0x8, 0xc}},
      {"4-byte, cut", 4, {0x10, 0x24, 0x28}, 1, {}},
      {"8-byte, cut", 8, {0x10, 0x24, 0x28}, 3, {}},
      {"8-byte, too long", 8, {0x10, 0x24, 0x28}, -8, {}},
      {"8-byte, beyond 32 bits", 8, {0x10, 0x123456789, 0x28},
       0, {0x10, program64 ? uint64_t{0x123456789} : 0, 0x28}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t count = static_cast<uint32_t>(c.handles.size());
    std::vector<BYTE> table(4 + count * (1 + c.width));
    std::memcpy(table.data(), &count, 4);
    for (uint32_t i = 0; i < count; ++i) {
      table[4 + i] = 0x01;
      std::memcpy(table.data() + 4 + count + i * c.width, &c.handles[i], c.width);
    }
    table.resize(table.size() - c.cut, 0);
    plat::detail::HandleTableEntry entries[3];
    const int n = plat::detail::ReadHandleTable(table.data(), table.size(), entries);
    ASSERT_EQ(n, static_cast<int>(c.read.size()));
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      const uint64_t expected = c.read[i];
      if (expected == 0) {
        EXPECT_EQ(entries[i].mark, 0) << "no handle of this program";
        continue;
      }
      EXPECT_EQ(entries[i].mark, 0x01);
      EXPECT_EQ(static_cast<uint64_t>(reinterpret_cast<intptr_t>(entries[i].handle)), expected);
    }
  }
}

}  // namespace
