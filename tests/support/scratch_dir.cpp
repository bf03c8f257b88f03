/*
 * Makes uniquely named temporary directories, deletes them with their contents, and gives each
 * test of the fixture one of its own. SetUp makes the directory that Path builds on, and TearDown
 * deletes it. On POSIX the signal clean-up is told of both steps.
 */
#include "tests/support/scratch_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>

#include "tests/support/scratch_cleanup.h"
#endif

#include <filesystem>
#include <system_error>
#include <vector>

namespace scratch {

namespace fs = std::filesystem;


std::string MakeDir(const std::string& prefix) {
#ifdef _WIN32
  static unsigned long serial = 0;
  const std::string stem = prefix + "-" + std::to_string(GetCurrentProcessId()) + "-";
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return {};
  for (;;) {
    const fs::path dir = base / (stem + std::to_string(++serial));
    // A directory already there gives false without an error, so the loop goes on: after 1 it
    // tries 2.
    if (fs::create_directory(dir, ec)) return dir.string();
    if (ec) return {};
  }
#else
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  scratch::RemoveOnSignal(pattern);
  return pattern;
#endif
}

namespace {

// A directory is made accessible to its owner first: a test may have taken
// that right away to see what the program does then.
void RemoveTree(const std::string& dir) {
  std::error_code ec;
  // Looks at a link itself, so a linked directory's contents stay untouched.
  if (fs::is_directory(fs::symlink_status(dir, ec))) {
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    // Listed in full first, so that nothing is deleted under a running iterator.
    std::vector<std::string> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      entries.push_back(it->path().string());
    for (const std::string& entry : entries) RemoveTree(entry);
  }
  fs::remove(dir, ec);
}

}  // namespace

void RemoveDir(const std::string& dir) {
  RemoveTree(dir);
#ifndef _WIN32
  // Comes last, so that a signal during the removal still clears the rest.
  scratch::Removed(dir);
#endif
}

}  // namespace scratch

void ScratchDirTest::SetUp() {
  dir_ = scratch::MakeDir("fixer-test");
  ASSERT_FALSE(dir_.empty()) << "no scratch directory";
}

void ScratchDirTest::TearDown() { scratch::RemoveDir(dir_); }

std::string ScratchDirTest::Path(const std::string& name) const {
#ifdef _WIN32
  return dir_ + "\\" + name;
#else
  return dir_ + "/" + name;
#endif
}
