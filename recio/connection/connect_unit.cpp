// ConnectUnit: the connection of a unit number to a file or device named by a variable.
#include <algorithm>
#include <cstring>

#include "recio/connection/names.h"
#include "recio/input/input.h"
#include "recio/output/output.h"
#include "recio/recio.h"

namespace recio {

namespace {

void WriteText(const char* text, size_t n) {
  RawWriteStdOutput(text, static_cast<uint32_t>(n));
}

// The argument counter of the empty-name rule lasts for the whole run.
int& NextArgument() {
  static int next = 1;
  return next;
}

// An empty name: the next command-line argument nobody has taken yet, else a
// prompt on the console, repeated while the reply is empty. *from: where the
// name's bytes came from.
size_t NameForEmpty(int32_t unit, char* name, plat::NameFrom* from) {
  size_t n = 0;
  *from = plat::NameFrom::kCommandLine;
  if (NextArgument() < frame::ArgumentCount()) {
    const char* argument = frame::Argument(NextArgument()++);
    n = TakeName(argument, std::min<size_t>(std::strlen(argument), kFullPathMax), name);
  } else if (Table().consoleOutput->flags & flag::kLineEndPending) {
    WriteText("\r\n", 2);
  }
  if (n == 0) *from = plat::NameFrom::kStandardInput;
  while (n == 0) {
    static const char kAsk[] = "File name missing or blank - please enter file name\r\nUNIT ";
    WriteText(kAsk, sizeof kAsk - 1);
    char number[11];
    FormatIntegerField(unit, sizeof number, number);
    size_t lead = 0;
    while (number[lead] == ' ') ++lead;
    WriteText(number + lead, sizeof number - lead);
    WriteText("? ", 2);
    char reply[kNameReplyCapacity];
    size_t got = ReadNameReply(reply, sizeof reply);
    n = TakeName(reply, got, name);
  }
  SetFailureName(name, n);
  return n;
}

int LowestFreeSlot() {
  Units& t = Table();
  for (int i = 1; i < kSlotCount; ++i)
    if (!t.slots[i].unit) return i;
  return -1;
}

// Whether handle-table entry `entry` holds the very pipe that standard input
// reads (/dev/stdin, or the FIFO that standard input is, by any name).
bool IsStandardInputPipe(int32_t entry) {
  const HandleEntry& opened = Table().handles[entry];
  if (!opened.isPipe || !StdInput().isPipe) return false;
  plat::FileIdentity file{}, input{};
  return plat::IdentityOfHandle(opened.handle, &file) && plat::IdentityOfHandle(StdInput().handle, &input) &&
         plat::SameFile(file, input);
}

// Releases a unit built for a connection that failed on the way.
struct PendingUnit {
  Unit* unit = nullptr;
  ~PendingUnit() {
    if (!unit) return;
    CloseHandleEntry(unit->handleEntry);
    ReleaseUnit(unit);
  }
};

}  // namespace

void ConnectUnit(int32_t unitNumber, const char* variable, int32_t variableLength, OpenStatus status) {
  RunStatement([&] {
    BeginStatement(frame::StatementKind::kOpen, false);

    char name[kNameCapacity + 1];
    size_t n = TakeName(variable, static_cast<size_t>(variableLength), name);
    SetFailureName(name, n);
    plat::NameFrom from = plat::NameFrom::kStandardInput;
    if (n == 0) n = NameForEmpty(unitNumber, name, &from);

    bool old = status == OpenStatus::kOld;
    int32_t kind = kDisk;
    int32_t bufferSize = kDiskBufferSize;
    if (SameNameIgnoringCase(name, n, "USER")) {
      std::memcpy(name, "CON", 4);
      n = 3;
    }
    const DeviceCode device = LookupDeviceName(name, &n);
    name[n] = '\0';
    SetFailureName(name, n);
    if (device != kNoDevice) {
      kind = kConsole;
      bufferSize = kConsoleBufferSize;
      old = true;
    }
    const char* platformName = device == kSerialDevice ? "COM1" : name;

    // A file connected in a slot from 1 on under another unit number may not
    // be connected again (NUL excepted). `slot`: where it was found, -1 for
    // nowhere; slot 0, the console unit, is never a reason to refuse.
    auto refuseIfConnectedElsewhere = [&](int slot) {
      if (slot >= 1 && Table().slots[slot].number != unitNumber && device != kNullDevice) RaiseRunError(6413);
    };
    refuseIfConnectedElsewhere(FindConnectedName(name, n, from));

    PendingUnit pending;
    pending.unit = CreateUnit(name, n, kind, bufferSize);
    Unit* u = pending.unit;
    if (device == kConsoleDevice || device == kErrorDevice) {
      u->handleEntry = device;
      if (device == kConsoleDevice) u->flags |= flag::kConsoleAlias;
    } else {
      if (!old) old = plat::GetFileAttributes(platformName, from) != plat::kInvalidAttributes;
      u->handleEntry = OpenByName(platformName, old ? OpenStatus::kOld : OpenStatus::kNew, &u->action, from);
      // The name was judged before the open; the file it opened is judged
      // now, before anything can be cut or written: a link swapped in between
      // must not lead to a connected unit's file. A file created just now is
      // no other unit's.
      if (old) refuseIfConnectedElsewhere(FindUnitOnSameFile(u->handleEntry));
      if (!old) u->flags |= flag::kWriting;  // a file just created: nothing to cut
      u->share = 2;
      // An old file on the pipe of the replies is read as CON is, through the
      // console input unit: its buffer holds the bytes after the last reply,
      // which a handle of its own would never see, and its reads would take
      // bytes the console had not yet read.
      if (status == OpenStatus::kOld && IsStandardInputPipe(u->handleEntry)) {
        CloseHandleEntry(u->handleEntry);
        u->handleEntry = kStdOutputEntry;
        u->flags |= flag::kConsoleAlias;
      }
    }
    int slot = LowestFreeSlot();
    if (slot < 0) RaiseRunError(6418);
    Table().slots[slot] = {unitNumber, u};
    ++Table().slotChanges;
    if (slot > Table().highestSlot) Table().highestSlot = slot;
    pending.unit = nullptr;
  });
}

}  // namespace recio
