#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/posix.h"

namespace {

struct NameCase {
  const char* name;
  const char* path;  // nullptr: the mapping fails with `code`
  uint32_t code;
};

TEST(MapFileName, MapsWin32SyntaxToPosixPaths) {
  const NameCase cases[] = {
      // Separators: both kinds, '\' turned into '/'.
      {"data.txt", "data.txt", 0},
      {"sub\\dir/file.dat", "sub/dir/file.dat", 0},
      {"\\work\\x", "/work/x", 0},
      {"/work/x", "/work/x", 0},
      // Drive C (either case): absolute with a separator, relative without.
      {"C:\\work\\x", "/work/x", 0},
      {"c:/work/x", "/work/x", 0},
      {"C:\\", "/", 0},
      {"C:foo", "foo", 0},
      {"c:sub\\foo", "sub/foo", 0},
      {"C:", ".", 0},
      // Letter case of the name is kept.
      {"MiXeD.Dat", "MiXeD.Dat", 0},
      // Devices, only as the whole name, in any case.
      {"NUL", "/dev/null", 0},
      {"nul", "/dev/null", 0},
      {"PRN", "/dev/lp0", 0},
      {"LPT1", "/dev/lp0", 0},
      {"lpt2", "/dev/lp1", 0},
      {"LPT3", "/dev/lp2", 0},
      {"Lpt4", "/dev/lp3", 0},
      {"COM1", "/dev/ttyS0", 0},
      {"LPT1.DAT", "LPT1.DAT", 0},
      {"NUL.txt", "NUL.txt", 0},
      {"dir\\NUL", "dir/NUL", 0},
      {"C:NUL", "NUL", 0},
      {"LPT5", "LPT5", 0},
      {"COM2", "COM2", 0},
      // Failures.
      {"", nullptr, plat::err::kPathNotFound},
      {"D:\\x", nullptr, plat::err::kPathNotFound},
      {"z:x", nullptr, plat::err::kPathNotFound},
      {"\\\\server\\share", nullptr, plat::err::kBadNetPath},
      {"//server/share", nullptr, plat::err::kBadNetPath},
      {"\\/mixed", nullptr, plat::err::kBadNetPath},
  };
  for (const NameCase& c : cases) {
    char out[256];
    uint32_t code = 0;
    bool ok = plat::posix::MapFileName(c.name, out, sizeof out, &code);
    if (c.path) {
      EXPECT_TRUE(ok) << "'" << c.name << "' failed with " << code;
      if (ok) {
        EXPECT_STREQ(out, c.path) << "'" << c.name << "'";
      }
    } else {
      EXPECT_FALSE(ok) << "'" << c.name << "' mapped to '" << out << "'";
      EXPECT_EQ(code, c.code) << "'" << c.name << "'";
    }
  }
}

TEST(MapFileName, NullNameIsPathNotFound) {
  char out[16];
  uint32_t code = 0;
  EXPECT_FALSE(plat::posix::MapFileName(nullptr, out, sizeof out, &code));
  EXPECT_EQ(code, plat::err::kPathNotFound);
}

// The output holds the path and its NUL: a path of cap - 1 bytes fits, one of
// cap bytes does not. Device paths obey the same bound.
TEST(MapFileName, TooLongForTheOutputIsFilenameTooLong) {
  const std::string name(15, 'a');
  char out[16];
  uint32_t code = 0;
  EXPECT_TRUE(plat::posix::MapFileName(name.c_str(), out, 16, &code));
  EXPECT_EQ(std::strlen(out), 15u);
  EXPECT_FALSE(plat::posix::MapFileName(name.c_str(), out, 15, &code));
  EXPECT_EQ(code, plat::err::kFilenameTooLong);
  EXPECT_TRUE(plat::posix::MapFileName("C:\\x", out, 3, &code));  // "/x" and its NUL
  EXPECT_FALSE(plat::posix::MapFileName("NUL", out, 9, &code));  // "/dev/null" needs 10
  EXPECT_EQ(code, plat::err::kFilenameTooLong);
  EXPECT_FALSE(plat::posix::MapFileName("x", out, 0, &code));
  EXPECT_EQ(code, plat::err::kFilenameTooLong);
}

}  // namespace
