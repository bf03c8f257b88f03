// Scratch directories for tests, the one way every test program makes them,
// on either system.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace scratch {

// A new, empty directory whose name starts with `prefix` and a hyphen: in
// /tmp on POSIX, a short fixed place (end-to-end tests type paths inside it
// into replies of at most 60 characters), and in the system's directory for
// temporary files on Windows. Empty when none could be made. On POSIX a
// signal that ends the test program (Ctrl-C, SIGTERM, a hang-up) removes the
// directories it has not removed yet before the program ends.
std::string MakeDir(const std::string& prefix);

// Removes `dir` and everything in it, also what a test made unreadable; a
// link inside is removed, not followed.
void RemoveDir(const std::string& dir);

}  // namespace scratch

// A test with a scratch directory of its own, removed with everything in it
// afterwards.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // `name` inside the directory, joined with the system's separator.
  std::string Path(const std::string& name) const;

  std::string dir_;
};
