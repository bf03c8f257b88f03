// The Windows program's file: the system version its header asks for is the
// oldest that has every function it imports, so that an older system refuses
// to start it with a message instead of a loader dialog that waits for a
// person.
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// The functions of kernel32 that the program may import and that came after
// Windows XP, with the version (major * 100 + minor) of the first system
// that has them.
const std::map<std::string, int> kNewerFunctions = {
    {"GetFileInformationByHandleEx", 600}, {"SetThreadStackGuarantee", 600}, {"GetTickCount64", 600},
    {"InitializeSRWLock", 600},           {"InitOnceExecuteOnce", 600},     {"CreateSymbolicLinkW", 600},
    {"GetFinalPathNameByHandleW", 600},   {"SetFileInformationByHandle", 600},
};

struct PeFile {
  std::string bytes;
  bool ok = true;

  uint32_t U16(size_t at) {
    if (at + 2 > bytes.size()) return ok = false, 0;
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
  }
  uint32_t U32(size_t at) { return U16(at) | U16(at + 2) << 16; }
  // The file offset of a relative virtual address, through the section table.
  size_t Offset(uint32_t rva) {
    const size_t coff = U32(0x3c) + 4;
    const size_t sections = coff + 20 + U16(coff + 16);
    for (uint32_t i = 0; i < U16(coff + 2) && ok; ++i) {
      const size_t s = sections + i * 40;
      const uint32_t va = U32(s + 12), size = U32(s + 16), raw = U32(s + 20);
      if (rva >= va && rva < va + size) return raw + (rva - va);
    }
    ok = false;
    return 0;
  }
};

TEST(ProgramFile, HeaderVersionIsTheOldestSystemWithEveryImport) {
  if (!TheTarget().windows) GTEST_SKIP() << "Windows program only (make test-windows): its program file";
  PeFile pe;
  pe.bytes = ReadFileBytes(TheTarget().program, &pe.ok);
  ASSERT_TRUE(pe.ok);
  const size_t coff = pe.U32(0x3c) + 4;
  ASSERT_EQ(pe.bytes.compare(coff - 4, 4, std::string("PE\0\0", 4)), 0);
  const size_t optional = coff + 20;
  const bool wide = pe.U16(optional) == 0x20b;
  const int os = static_cast<int>(pe.U16(optional + 40) * 100 + pe.U16(optional + 42));
  const int subsystem = static_cast<int>(pe.U16(optional + 48) * 100 + pe.U16(optional + 50));

  std::set<std::string> imported;
  const uint32_t imports = pe.U32(optional + (wide ? 120 : 104));
  for (size_t d = pe.Offset(imports); pe.ok && pe.U32(d + 12) != 0; d += 20) {
    uint32_t names = pe.U32(d) ? pe.U32(d) : pe.U32(d + 16);
    for (size_t t = pe.Offset(names);; t += wide ? 8 : 4) {
      const uint32_t entry = pe.U32(t), high = wide ? pe.U32(t + 4) : 0;
      if (!pe.ok || (entry == 0 && high == 0)) break;
      if ((wide ? high : entry) & 0x80000000u) continue;  // by ordinal
      imported.insert(pe.bytes.c_str() + pe.Offset(entry) + 2);
    }
  }
  ASSERT_TRUE(pe.ok) << "a malformed program file";
  ASSERT_TRUE(imported.count("WriteFile")) << "the import table was not read";

  int needed = 0;
  std::string by;
  for (const auto& [function, version] : kNewerFunctions)
    if (imported.count(function) && version > needed) needed = version, by = function;
  ASSERT_GT(needed, 0) << "no function newer than Windows XP is imported: the table above needs a look";
  EXPECT_EQ(subsystem, needed) << "the subsystem version; " << by << " needs " << needed;
  EXPECT_EQ(os, needed) << "the system version; " << by << " needs " << needed;
}

}  // namespace
}  // namespace e2e
