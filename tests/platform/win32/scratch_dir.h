// A scratch directory for a test under the system's temporary directory,
// removed with everything in it afterwards.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/win32/win32.h"

// Gives each test a newly created directory of its own and deletes the whole tree after the test
// body. SetUp leaves the directory's name in dir_; Path builds names under it, and TearDown hands
// it to the recursive Remove.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
    // A name already taken only moves n to the next number; a different error ends the set-up.
    for (unsigned n = GetTickCount() ^ GetCurrentProcessId();; ++n) {
      dir_ = std::string(temp) + "plat-test-" + std::to_string(n);
      if (CreateDirectoryA(dir_.c_str(), nullptr)) break;
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    }
  }
  void TearDown() override { Remove(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "\\" + name; }

  static void WriteWholeFile(const std::string& path, const std::string& text) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    CloseHandle(h);
  }

  std::string dir_;

 private:
  static void Remove(const std::string& dir) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = entry.cFileName;
        // Here continue goes to the FindNextFileA condition, so the search still advances.
        // Following "." would recurse into the same directory again.
        if (name == "." || name == "..") continue;
        const std::string path = dir + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          Remove(path);
        else
          DeleteFileA(path.c_str());
      } while (FindNextFileA(find, &entry));
      FindClose(find);
    }
    // RemoveDirectoryA takes only an empty directory, so the contents go first.
    RemoveDirectoryA(dir.c_str());
  }
};
