// Shared pieces of the fault and bad-input tests: runs of the seam build with
// rules armed, the handles the program gave its files, and a small model of
// the copy that the new file is checked against.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace faults {

using e2e::Console;
using e2e::End;
using e2e::Options;
using e2e::Prompt;
using e2e::Result;
using Files = std::map<std::string, std::string>;

// One record of the old file as the record layer splits it: its bytes up to
// and including its LF (or up to the end of the data for a last line without
// one), and the offset just past them.
struct OldRecord {
  std::string data;  // the bytes before the first CR or LF
  uint64_t end = 0;  // offset after the record's last byte
};

inline std::vector<OldRecord> SplitRecords(const std::string& bytes) {
  std::vector<OldRecord> records;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    size_t stop = lf == std::string::npos ? bytes.size() : lf + 1;
    std::string line = bytes.substr(start, stop - start);
    records.push_back({line.substr(0, line.find_first_of("\r\n")), stop});
    start = stop;
  }
  return records;
}

// The new file's bytes for one record under record length n.
inline std::string FixedRecord(const std::string& data, size_t n) {
  std::string r = data.substr(0, n);
  r.resize(n, ' ');
  size_t last = r.find_last_not_of(' ');
  return (last == std::string::npos ? std::string(" ") : r.substr(0, last + 1)) + "\r\n";
}

// The whole new file for an old file and record length n: every record up to
// the first that begins with Ctrl-Z.
inline std::string CopyOf(const std::string& old_bytes, size_t n) {
  std::string out;
  for (const OldRecord& r : SplitRecords(old_bytes)) {
    if (!r.data.empty() && r.data[0] == '\x1a') break;
    out += FixedRecord(r.data, n);
  }
  return out;
}

// A dialogue run of the seam build with FIXER_FAULTS set (empty: no rule)
// and the trace on.
inline Options SeamDialogue(Console console, const std::vector<std::string>& replies, const Files& files,
                            const std::string& faults) {
  Options o = e2e::Dialogue(console, replies, files);
  o.trace = true;
  if (!faults.empty()) o.env = {{"FIXER_FAULTS", faults}};
  return o;
}

inline std::string Rule(const std::string& kind, int handle, uint64_t k, uint32_t code, uint32_t repeat = 1) {
  std::string r = kind;
  if (handle >= 0) r += "@" + std::to_string(handle);
  return r + ":" + std::to_string(k) + ":" + std::to_string(code) + ":" + std::to_string(repeat);
}

// The trace of a run: the calls of one kind on one handle.
inline size_t CountOn(const Result& r, const std::string& op, int handle) {
  return e2e::CallsOn(r.trace, op, handle).size();
}

}  // namespace faults
