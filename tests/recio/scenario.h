// Runs a piece of the record layer as the whole program would: in a child
// process (a gtest death test) started by the real start-up, in a fresh
// directory, with standard input from a file and standard output into one.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace scenario {

struct Outcome {
  int status = -1;
  std::string out;                            // standard output of the run
  std::string err;                            // standard error of the run
  std::map<std::string, std::string> files;   // files left in the directory
};

// `body` runs as the program's entry inside the started record layer; it ends
// the run itself (recio::StopRun, frame::ExitRun) or returns, which exits 0.
// `files` are made in the directory first; `input` is standard input.
Outcome Run(const std::function<void()>& body, const std::map<std::string, std::string>& files = {},
            const std::string& input = "");

std::string Bytes(const std::string& path);

inline bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace scenario
