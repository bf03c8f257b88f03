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
#include "recio/statements/statement.h"
#include "support.h"
#include "tests/copy_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzz::StartUnitsOnce();
  const fuzz::ScratchFiles& scratch = fuzz::Scratch("copy");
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

  fuzz::WriteWholeFile(scratch.first, old);
  if (existing)
    fuzz::WriteWholeFile(scratch.second, kFormer);
  else
    unlink(scratch.second.c_str());
  recio::ConnectUnit(10, scratch.first.data(), static_cast<int32_t>(scratch.first.size()), recio::OpenStatus::kOld);
  recio::ConnectUnit(20, scratch.second.data(), static_cast<int32_t>(scratch.second.size()), recio::OpenStatus::kUnknown);
  fixer::Data().recordLength = n;
  fixer::CopyAllRecords();
  recio::CloseUnit(10);
  recio::CloseUnit(20);

  const std::string got = fuzz::ReadWholeFile(scratch.second, "the copy left no new file");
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
