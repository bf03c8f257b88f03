// Scratch directories removed when a signal ends the test program (Ctrl-C
// during make test, SIGTERM, a hang-up), for every program that makes them
// on POSIX: the test programs and the fuzz targets. Needs nothing beyond the
// system, so that the fuzz targets can take it without GoogleTest.
#pragma once

#include <string>

namespace scratch {

// Notes `dir` (a directory or a file, a path of fewer than 128 characters) as
// one to remove, with everything in it, if SIGINT, SIGTERM, SIGHUP or SIGQUIT ends this process
// before Removed(dir); the first call catches those signals that still have
// their default action.
void RemoveOnSignal(const std::string& dir);

// `dir` has been removed (or is left to its owner): no signal removes it.
void Removed(const std::string& dir);

}  // namespace scratch
