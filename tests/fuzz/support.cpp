/*
 * Gives the fuzz targets their common ground: a failure path that ends in abort, one scratch
 * directory per process, whole-file reads and writes, a one-time start of the units, and transfers
 * of single items driven by hand. Failed checks, files that cannot be opened and a wrapped process
 * exit end in Fail, so each leaves a message and a crash. The transfer helpers take one descriptor
 * from the layout walk and then move the item under it through the record functions, so their
 * calls have to follow the order of the layout.
 */
#include "support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "frame/frame.h"
#include "recio/statements/statement.h"
#include "tests/support/scratch_cleanup.h"

// The fuzz targets are linked with --wrap for plat::ExitProcess: a statement
// that meets an unexpected failure reports it and ends the process, which the
// fuzzer would otherwise take as a quiet end of the run instead of a finding.
extern "C" [[noreturn]] void __wrap__ZN4plat11ExitProcessEj(uint32_t status) {
  fuzz::Fail("the program ended the process with status %u inside the target", status);
}

namespace fuzz {

namespace {

struct ScratchDirectory {
  ScratchFiles files;
  explicit ScratchDirectory(const char* tag) {
    std::string pattern = std::string("/dev/shm/fixer-fuzz-") + tag + "-XXXXXX";
    if (!mkdtemp(pattern.data())) Fail("no scratch directory on /dev/shm");
    // Has to come after mkdtemp, which replaces the X's in place: only then does pattern hold the
    // real directory name.
    scratch::RemoveOnSignal(pattern);
    files = {pattern, pattern + "/first", pattern + "/second"};
  }
  ~ScratchDirectory() {
    // rmdir takes only an empty directory, so both files go first. A file that was never written
    // just makes its unlink fail, and that result is ignored.
    unlink(files.first.c_str());
    unlink(files.second.c_str());
    rmdir(files.dir.c_str());
    scratch::Removed(files.dir);
  }
};

}  // namespace

const ScratchFiles& Scratch(const char* tag) {
  // Built on the first call and kept until the process exits, so a later call with another tag
  // still gets the first directory.
  static ScratchDirectory scratch(tag);
  return scratch.files;
}

void WriteWholeFile(const std::string& name, const std::string& bytes) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail("cannot write %s", name.c_str());
  // write may take fewer bytes than asked, so the loop goes on from done until the rest is out.
  // Empty contents skip it and leave a file of length zero.
  for (size_t done = 0; done < bytes.size();) {
    ssize_t k = write(fd, bytes.data() + done, bytes.size() - done);
    if (k <= 0) Fail("cannot write %s", name.c_str());
    done += static_cast<size_t>(k);
  }
  close(fd);
}

std::string ReadWholeFile(const std::string& name, const char* missing) {
  int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0) Fail("%s", missing);
  std::string bytes;
  char buffer[65536];
  for (ssize_t k; (k = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(k));
  close(fd);
  return bytes;
}

void StartUnitsOnce() {
  static bool started = false;
  if (started) return;
  started = true;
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
  // Unsigned bytes keep values from 0x80 up free of sign extension, so 0xFF prints as \xff and not
  // as a longer number.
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

void WalkPutChars(recio::LayoutWalk& walk, recio::TransferKind transfer, recio::Unit* u, const char* chars,
                  int32_t length) {
  const recio::LayoutElement* d = recio::AdvanceLayout(walk, transfer, true);
  if (!d || d->descriptor != 'A') recio::RaiseRunError(6205);
  int32_t width = d->width;
  if (width == 0 || width >= length) {
    // Width 5 with length 3 adds two pending blanks before the three characters are put. Width 0
    // stands for the item's own length and adds none.
    recio::Current().pendingBlanks += width > length ? width - length : 0;
    recio::PutOutputChars(u, length, chars);
  } else {
    // A field narrower than the item keeps the leftmost characters: width 2 puts AB out of ABC.
    recio::PutOutputChars(u, width, chars);
  }
}

void WalkPutInteger(recio::LayoutWalk& walk, recio::TransferKind transfer, recio::Unit* u, int32_t value) {
  const recio::LayoutElement* d = recio::AdvanceLayout(walk, transfer, true);
  if (!d || d->descriptor != 'I') recio::RaiseRunError(6207);
  int32_t width = d->width;
  char field[16];
  if (width <= static_cast<int32_t>(sizeof field)) {
    recio::FormatIntegerField(value, width, field);
    recio::PutOutputChars(u, width, field);
    return;
  }
  // A field wider than the buffer is formatted at 16 characters and the rest is made up with
  // pending blanks. For value 42 at width 20 the buffer starts with 14 blanks, so 20 - 2 = 18
  // blanks are added and two characters are put.
  recio::FormatIntegerField(value, sizeof field, field);
  int32_t lead = 0;
  while (field[lead] == ' ') ++lead;
  recio::Current().pendingBlanks += width - (static_cast<int32_t>(sizeof field) - lead);
  recio::PutOutputChars(u, static_cast<int32_t>(sizeof field) - lead, field + lead);
}

int32_t WalkGetChars(recio::LayoutWalk& walk, recio::Unit* u, char* chars, int32_t length) {
  const recio::LayoutElement* d = recio::AdvanceLayout(walk, recio::TransferKind::kRead, true);
  if (!d || d->descriptor != 'A') recio::RaiseRunError(6205);
  // One byte at a time, apart from the searches and copies of the field reader.
  const int32_t width = d->width == 0 ? length : d->width;
  int32_t stored = 0;
  for (int32_t i = 0; i < width; ++i) {
    const char c = recio::NextInputChar(u);
    if (c == '\r' || c == '\n') {
      recio::UnreadInputChar(u);
      break;
    }
    // A field wider than the item keeps its last characters: width 5 and length 3 store CDE out of
    // ABCDE. The cut counts from the full width, so a record that ends after ABC stores only C,
    // and blanks fill the other two places.
    if (i >= width - length) chars[stored++] = c;
  }
  std::memset(chars + stored, ' ', static_cast<size_t>(length - stored));
  return stored;
}

int32_t WalkGetInteger(recio::LayoutWalk& walk, recio::Unit* u) {
  const recio::LayoutElement* d = recio::AdvanceLayout(walk, recio::TransferKind::kRead, true);
  if (!d || d->descriptor != 'I') recio::RaiseRunError(6207);
  return recio::ScanNumericField(u, d->width);
}

}  // namespace fuzz
