// Runs a piece of the record layer as the whole program would: in a child
// process (a gtest death test) started by the real start-up, in a fresh
// directory, with standard input from a file and standard output into one.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/child_run.h"

namespace scenario {

// The status, standard output and error of the run, and the files left in
// its directory.
using Outcome = child_run::End;

// `body` runs as the program's entry inside the started record layer; it ends
// the run itself (recio::StopRun, frame::ExitRun) or returns, which exits 0.
// `files` are made in the directory first; `input` is standard input.
Outcome Run(const std::function<void()>& body, const std::map<std::string, std::string>& files = {},
            const std::string& input = "");

// Inside a run: the handles that the next `n` files opened will get, in
// order. Learnt by opening the run's standard input file n times and closing
// those handles in reverse order: the system hands freed handles out again
// (on POSIX the lowest first, on Windows the last freed first).
std::vector<plat::Handle> NextFileHandles(size_t n);

inline bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace scenario
