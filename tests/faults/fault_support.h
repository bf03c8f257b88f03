// Shared pieces of the fault and bad-input tests: runs of the seam build with
// rules armed and the handles the program gave its files; the new file is
// checked against the copy model (tests/copy_model.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/copy_model.h"
#include "tests/e2e/harness.h"

namespace faults {

using e2e::Console;
using e2e::End;
using e2e::Options;
using e2e::Prompt;
using e2e::Result;
using Files = std::map<std::string, std::string>;
using model::CopyOf;
using model::FixedRecord;
using model::OldRecord;
using model::SplitRecords;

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
