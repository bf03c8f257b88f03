// The copy loop on arbitrary old-file bytes and record lengths, compared with
// the copy model of the tests (tests/copy_model.h).
//
// Input: the first two bytes, v = b0 * 256 + b1, give the record length
// N = 1 + v mod 10000 and, for v of 10000 or more, a new file that exists
// before the copy (which the first write cuts); the rest is the old file. The
// real loop runs in-process over real files in a scratch directory on
// /dev/shm (tmpfs).
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fixer/fixer.h"
#include "recio/recio.h"
#include "recio/unit.h"
#include "support.h"
#include "tests/copy_model.h"

namespace {

struct Scratch {
  std::string dir, oldName, newName;
  Scratch() {
    char pattern[] = "/dev/shm/fixer-fuzz-copy-XXXXXX";
    if (!mkdtemp(pattern)) fuzz::Fail("no scratch directory on /dev/shm");
    dir = pattern;
    oldName = dir + "/old";
    newName = dir + "/new";
  }
  ~Scratch() {
    unlink(oldName.c_str());
    unlink(newName.c_str());
    rmdir(dir.c_str());
  }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

void WriteFile(const std::string& name, const std::string& bytes) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fuzz::Fail("cannot write %s", name.c_str());
  for (size_t done = 0; done < bytes.size();) {
    ssize_t k = write(fd, bytes.data() + done, bytes.size() - done);
    if (k <= 0) fuzz::Fail("cannot write %s", name.c_str());
    done += static_cast<size_t>(k);
  }
  close(fd);
}

std::string ReadFile(const std::string& name) {
  int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0) fuzz::Fail("the copy left no new file");
  std::string bytes;
  char buffer[65536];
  for (ssize_t k; (k = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(k));
  close(fd);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzz::StartUnitsOnce();
  Scratch& scratch = TheScratch();
  const int32_t v = data[0] * 256 + data[1];
  const int32_t n = 1 + v % fixer::kMaxRecordLength;
  const bool existing = v >= fixer::kMaxRecordLength;
  // Longer than most copies, so that a new file that is not cut shows.
  static const std::string kFormer = [] {
    std::string former;
    while (former.size() < 3000) former += "former contents of the new file\r\n";
    return former;
  }();
  const std::string old(reinterpret_cast<const char*>(data + 2), size - 2);

  WriteFile(scratch.oldName, old);
  if (existing)
    WriteFile(scratch.newName, kFormer);
  else
    unlink(scratch.newName.c_str());
  recio::ConnectUnit(10, scratch.oldName.data(), static_cast<int32_t>(scratch.oldName.size()), recio::OpenStatus::kOld);
  recio::ConnectUnit(20, scratch.newName.data(), static_cast<int32_t>(scratch.newName.size()), recio::OpenStatus::kUnknown);
  fixer::Data().recordLength = n;
  fixer::CopyAllRecords();
  recio::CloseUnit(10);
  recio::CloseUnit(20);

  const std::string got = ReadFile(scratch.newName);
  std::string want = model::CopyOf(old, static_cast<size_t>(n));
  // No record written: an existing new file keeps its former contents.
  if (want.empty() && existing) want = kFormer;
  if (got != want) {
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    fuzz::Dump("old file", old.data(), old.size());
    fuzz::Dump("new file", got.data(), got.size());
    fuzz::Dump("expected", want.data(), want.size());
    fuzz::Fail("record length %d%s: the new file differs from byte %zu on (%zu bytes, expected %zu)", n,
               existing ? ", new file existing" : "", at,
               got.size(), want.size());
  }
  return 0;
}
