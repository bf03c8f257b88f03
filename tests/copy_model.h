// The copy as the program's user sees it, written independently of the
// program, for the tests and the copy fuzz target to check new files against.
//
// Records end at LF; a last piece without LF is a record too. A record's data
// ends at its first CR or LF. The copy stops before a record whose first byte
// is Ctrl-Z. Each record is cut or padded with blanks to the record length,
// loses its trailing blanks (a record left empty is one blank), and is
// written with CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace model {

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

}  // namespace model
