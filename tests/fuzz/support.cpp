#include "support.h"

#include <cstdarg>

#include "frame/frame.h"
#include "recio/unit.h"

// The fuzz targets are linked with --wrap for plat::ExitProcess: a statement
// that meets an unexpected failure reports it and ends the process, which the
// fuzzer would otherwise take as a quiet end of the run instead of a finding.
extern "C" [[noreturn]] void __wrap__ZN4plat11ExitProcessEj(uint32_t status) {
  fuzz::Fail("the program ended the process with status %u inside the target", status);
}

namespace fuzz {

void StartUnitsOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  frame::Run() = frame::RunState{};
  recio::StartUnits();
  Check(recio::Table().internal != nullptr, "StartUnits made the internal unit");
  Check(recio::Table().consoleInput != nullptr && recio::Table().consoleOutput != nullptr,
        "StartUnits made the console units");
}

void Fail(const char* format, ...) {
  std::fflush(stdout);
  std::va_list args;
  va_start(args, format);
  std::fputs("\nFUZZ FINDING: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

void Dump(const char* label, const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::fprintf(stderr, "%s (%zu bytes): \"", label, size);
  for (size_t i = 0; i < size; ++i) {
    unsigned char c = p[i];
    if (c == '\\' || c == '"')
      std::fprintf(stderr, "\\%c", c);
    else if (c >= 0x20 && c < 0x7F)
      std::fputc(c, stderr);
    else
      std::fprintf(stderr, "\\x%02x", c);
  }
  std::fputs("\"\n", stderr);
}

}  // namespace fuzz
