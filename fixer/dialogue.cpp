// The dialogue: the file to fix, the new file, leave to overwrite it, the
// record length; then the copy.
#include <string_view>

#include "fixer/fixer.h"
#include "recio/recio.h"

namespace fixer {

namespace {

constexpr int32_t kConsoleIn = 5;
constexpr int32_t kConsoleOut = 6;
// The record loop in copy_records.cpp reads unit 10 and writes unit 20 through constants of its
// own, so a change here must be made there too.
constexpr int32_t kOldUnit = 10;
constexpr int32_t kNewUnit = 20;

// The record length question states the largest length accepted.
constexpr char kAskLengthText[] = "(/' Record length (1-10000) ')";

// Whether `text` holds "(1-N)", N the decimal digits of `max`.
constexpr bool StatesRange(std::string_view text, int32_t max) {
  // Sixteen bytes are enough: three leading characters, at most ten digits of an int32_t, and the
  // closing parenthesis.
  char range[16] = {'(', '1', '-'};
  int length = 3;
  int32_t scale = 1;
  while (max / scale >= 10) scale *= 10;
  // Digits come out highest first: for 10000 the scale starts at 10000 and gives 1, then four
  // zeros, so the text sought is "(1-10000)".
  for (; scale > 0; scale /= 10) range[length++] = static_cast<char>('0' + max / scale % 10);
  range[length++] = ')';
  return text.find(std::string_view(range, length)) != std::string_view::npos;
}
// Raising or lowering kMaxRecordLength without rewording the question stops the build here.
static_assert(StatesRange(kAskLengthText, kMaxRecordLength),
              "the record length question names kMaxRecordLength: \"Record length (1-N)\"");

struct Layouts {
  recio::Layout askOldName = recio::PrepareLayout("(/' Name of file to fix, or [RETURN] to stop')");
  recio::Layout askNewName = recio::PrepareLayout("(/' Name of new file (different from old name)')");
  recio::Layout askOverwrite = recio::PrepareLayout("(/' Overwrite file (y/n)? ')");
  recio::Layout askLength = recio::PrepareLayout(kAskLengthText);
  recio::Layout name = recio::PrepareLayout("(A60)");
  recio::Layout answer = recio::PrepareLayout("(A1)");
  recio::Layout length = recio::PrepareLayout("(I6)");
};

// The layouts are prepared on the first call and live until the program ends, so the reference
// stays valid throughout the dialogue.
const Layouts& Constant() {
  static const Layouts layouts;
  return layouts;
}

void Ask(const recio::Layout& prompt) {
  recio::WriteStatement(kConsoleOut, prompt, nullptr, 0);
}

void Reply(const recio::Layout& layout, recio::TransferItem item) {
  recio::ReadStatement(kConsoleIn, layout, &item, 1, false);
}

bool IsBlank(const char* field, int32_t length) {
  for (int32_t i = 0; i < length; ++i)
    if (field[i] != ' ') return false;
  return true;
}

enum class State { kAskOldName, kConnectOld, kAskNewName, kCheckNewName, kAskOverwrite, kAskLength, kConnectNew };

}  // namespace

FixerData g_data;

// Each pass runs one state, which picks the next. The loop has no exit of its own: the run ends in
// StopRun or in CopyAllRecordsAndStop.
void FixerMain() {
  FixerData& d = Data();
  const Layouts& layouts = Constant();
  State state = State::kAskOldName;
  for (;;) {
    switch (state) {
      case State::kAskOldName:
        Ask(layouts.askOldName);
        Reply(layouts.name, recio::Chars(d.oldFileName, kNameLength));
        if (IsBlank(d.oldFileName, kNameLength)) recio::StopRun();
        state = State::kConnectOld;
        break;
      case State::kConnectOld:
        // The old file is connected before the new name is asked for, so that the inquiry in
        // kCheckNewName can find it connected if the same name is given again.
        recio::ConnectUnit(kOldUnit, d.oldFileName, kNameLength, recio::OpenStatus::kOld);
        state = State::kAskNewName;
        break;
      case State::kAskNewName:
        Ask(layouts.askNewName);
        Reply(layouts.name, recio::Chars(d.newFileName, kNameLength));
        if (IsBlank(d.newFileName, kNameLength)) recio::StopRun();
        state = State::kCheckNewName;
        break;
      case State::kCheckNewName: {
        recio::Inquiry inquiry = recio::InquireByName(d.newFileName, kNameLength);
        d.newFileExists = inquiry.exists;
        d.newFileOpened = inquiry.connected;
        // Connected is tested before existing: a file already in use is turned down without
        // offering to overwrite it.
        if (d.newFileOpened)
          state = State::kAskNewName;
        else
          state = d.newFileExists ? State::kAskOverwrite : State::kAskLength;
        break;
      }
      case State::kAskOverwrite:
        Ask(layouts.askOverwrite);
        Reply(layouts.answer, recio::Chars(d.overwriteAnswer, 1));
        // Any answer but Y or y, a blank one included, leads back to the new name and leaves the
        // file alone.
        state = d.overwriteAnswer[0] == 'Y' || d.overwriteAnswer[0] == 'y' ? State::kAskLength
                                                                              : State::kAskNewName;
        break;
      case State::kAskLength:
        Ask(layouts.askLength);
        Reply(layouts.length, recio::IntegerIn(&d.recordLength));
        if (d.recordLength <= 0) recio::StopRun();
        // A length above the maximum, such as 10001, leaves the state as it is, so the question is
        // repeated; zero or less has already ended the run.
        if (d.recordLength <= kMaxRecordLength) state = State::kConnectNew;
        break;
      case State::kConnectNew:
        recio::ConnectUnit(kNewUnit, d.newFileName, kNameLength, recio::OpenStatus::kUnknown);
        CopyAllRecordsAndStop();
    }
  }
}

}  // namespace fixer
