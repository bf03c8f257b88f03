/*
 * Builds the text of a failure report and writes it to standard error in one call. ReportRunError
 * puts the number, the statement text, the failure name and the message one after another into a
 * fixed buffer on the stack, so composing a report needs no heap even when memory is out. A report
 * made while the exit handlers run also leaves a mark in the shared run state.
 */
#include <cstring>

#include "frame/run_state.h"

namespace frame {

namespace {

struct Message {
  int number;
  const char* text;
};

// One text for each printed number the record layer raises.
constexpr Message kMessages[] = {
    {6100, "integer value out of range"},
    {6101, "character not allowed in integer field"},
    {6205, "character item needs an A field"},
    {6207, "integer item needs an I field"},
    {6302, "more than one base mark (#) in integer field"},
    {6303, "integer base not in range 2 to 36"},
    {6405, "read or write after end of file"},
    {6407, "console reply longer than 130 characters"},
    {6412, "file name or connection not valid"},
    {6413, "file already connected to another unit"},
    {6414, "access denied"},
    {6415, "file already exists"},
    {6416, "file not found"},
    {6417, "too many open files"},
    {6418, "too many units connected"},
    {6419, "file cannot be opened"},
    {6421, "write refused: file is read-only or locked"},
    {6422, "disk full"},
    {6423, "write failed"},
    {6500, "read failed"},
    {6501, "end of file"},
    {6509, "quoted text in a read layout"},
    {6600, "internal record full"},
    {6700, "not enough memory"},
    {6980, "I field without width in layout text"},
    {6981, "layout text does not begin with ("},
    {6982, "repeat count of zero in layout text"},
    {6983, "repeat count not allowed here in layout text"},
    {6988, "layout text ends before its closing )"},
    {6989, "unexpected character in layout text"},
};

// Each statement text ends with an open parenthesis that ReportRunError closes after the failure
// name; the text for kNone already holds the line break and dash before the message.
const char* StatementText(StatementKind kind) {
  switch (kind) {
    case StatementKind::kNone: return "\r\n- ";
    case StatementKind::kClose: return ": CLOSE(";
    case StatementKind::kWrite: return ": WRITE(";
    case StatementKind::kInquire: return ": INQUIRE(";
    case StatementKind::kOpen: return ": OPEN(";
    case StatementKind::kRead: return ": READ(";
  }
  return "";
}

struct Text {
  char bytes[512];
  size_t length = 0;
  void Add(const char* s, size_t n) {
    // Text that does not fit is cut: with 500 bytes held, an Add of 20 stores 12. The bytes get no
    // terminating zero, so length alone marks the end.
    if (n > sizeof bytes - length) n = sizeof bytes - length;
    std::memcpy(bytes + length, s, n);
    length += n;
  }
  void Add(const char* s) { Add(s, std::strlen(s)); }
};

}  // namespace

const char* MessageText(int number) {
  for (const Message& m : kMessages)
    if (m.number == number) return m.text;
  return "run-time failure";
}

void ReportRunError(int number, StatementKind kind, const char* failureName, size_t failureNameLength) {
  const RunState& run = Run();
  if (failureNameLength > kFailureNameCapacity) failureNameLength = kFailureNameCapacity;
  Text report;
  report.Add("\r\nrun-time error F");
  char digits[4];
  // Fills from the right, so 6405 gives 5, 0, 4, 6 and reads in order; a number below 1000 would
  // get leading zeros.
  for (int i = 3, n = number; i >= 0; --i, n /= 10) digits[i] = static_cast<char>('0' + n % 10);
  report.Add(digits, 4);
  report.Add(StatementText(kind));
  const char* message = MessageText(number);
  // For kNone the failure name is never touched.
  if (kind != StatementKind::kNone) {
    report.Add(failureName, failureNameLength);
    report.Add(*message ? ")\r\n- " : ")\r\n");
  }
  report.Add(message);
  report.Add("\r\n");
  uint32_t written;
  plat::WriteFile(StdError(), report.bytes, static_cast<uint32_t>(report.length), &written);
  if (run.exitInProgress) Run().reportedDuringExit = true;
}

}  // namespace frame
