// Runs a piece of a unit test as a process of its own, the way the program
// runs: in a fresh directory, with standard input read from a file and
// standard output and error written to files.
//
// POSIX forks. Windows cannot, so there the child is the test program started
// again for the current test alone: it runs the test up to the same call of
// RunInChild and runs the piece there. The calls before it hand back what
// they gave in the parent, so the test takes the same way to it; a test must
// therefore reach its calls the same way every time (nothing random between
// them).
#pragma once

#include <functional>
#include <map>
#include <string>

namespace child_run {

struct End {
  int status = -1;                           // exit status; 128 + the signal for a POSIX signal
  std::string out;                           // standard output
  std::string err;                           // standard error
  std::map<std::string, std::string> files;  // files left in the directory (names starting with '.' excepted)
};

// Runs `piece` in a child process whose current directory is a new directory
// holding `files`, and whose standard input holds `input`. The piece ends the
// process itself; if it returns, the child exits with 0. The directory is
// removed afterwards.
End RunInChild(const std::function<void()>& piece, const std::map<std::string, std::string>& files = {},
               const std::string& input = "");

// To be called by main() first: in a child on Windows, takes the child's
// settings out of the environment and silences the test program's own
// output, which would mix with the piece's.
void PrepareProcess();

}  // namespace child_run
