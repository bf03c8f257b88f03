// What each handle is, decided once: at start-up for the standard handles, at
// the open for a handle opened by name. A read then needs no kernel call to
// learn whether its handle is a console (GetConsoleMode), which would be one
// more call for each 1024-byte load of a disk file.
//
// A caller can pass standard handles of kinds that a plain ReadFile or
// WriteFile does not serve; each is made usable here, once:
//   a serial port whose read time-outs are all zero waits until the whole
//   count has arrived (COMMTIMEOUTS): its time-outs are set so that a read
//   returns what has arrived, waiting only for the first byte, and it is read
//   a line a piece (files.cpp); the port's own time-outs are put back when
//   the layer lets the handle go (at its close, or at the exit);
//   a pipe in no-wait mode fails a read at once with ERROR_NO_DATA when it is
//   empty, and a write takes nothing when it is full: it is put into wait mode
//   (SetNamedPipeHandleState), and a read that still meets ERROR_NO_DATA
//   waits and asks again (files.cpp);
//   a handle opened for overlapped I/O needs an OVERLAPPED for each transfer,
//   without which a write fails or is reported done too early: its transfers
//   carry one and wait for it (files.cpp), at the file position kept here.
#include "platform/win32/win32.h"

namespace plat::detail {

namespace {

struct Known {
  HANDLE handle;
  HandleKind kind;
};
constexpr int kKnownCapacity = 64;  // the three standard handles and every file a run opens
Known known[kKnownCapacity];
int knownCount = 0;

Known* Find(HANDLE h) {
  for (int i = 0; i < knownCount; ++i)
    if (known[i].handle == h) return &known[i];
  return nullptr;
}

// Whether the handle was opened for overlapped (asynchronous) I/O: its file
// object has neither of the synchronous modes (NtQueryInformationFile,
// FileModeInformation). A handle that cannot be asked (a console's, before
// Windows 8) is synchronous.
bool IsAsynchronous(HANDLE h) {
  struct IoStatus {
    union {
      LONG status;
      void* pointer;
    };
    ULONG_PTR information;
  };
  using Query = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
  constexpr int kFileModeInformation = 16;
  constexpr ULONG kSynchronousModes = 0x10 | 0x20;  // FILE_SYNCHRONOUS_IO_ALERT, _NONALERT
  static const Query query = [] {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<Query>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryInformationFile")))
                 : nullptr;
  }();
  if (!query) return false;
  IoStatus status{};
  ULONG mode = 0;
  return query(h, &status, &mode, sizeof mode, kFileModeInformation) >= 0 && !(mode & kSynchronousModes);
}

HandleKind DecideHandle(HANDLE h) {
  HandleKind kind;
  DWORD mode = 0;
  kind.console = System().consoleMode(h, &mode) != 0;
  kind.lineInput = kind.console && (mode & ENABLE_LINE_INPUT);
  return kind;
}

// The fixes of the unusual kinds (see above), made once when the layer takes
// the handle.
void Prepare(HANDLE h, HandleKind* kind) {
  const DWORD type = ::GetFileType(h) & ~FILE_TYPE_REMOTE;
  if (type == FILE_TYPE_CHAR && !kind->console) {
    COMMTIMEOUTS t;
    if (System().getCommTimeouts(h, &t)) {
      kind->serial = true;
      if (t.ReadIntervalTimeout == 0 && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
        kind->timeouts = t;
        // MAXDWORD, MAXDWORD and a constant below MAXDWORD: a read returns at
        // once with the bytes that have arrived, else with the first to arrive.
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = MAXDWORD - 1;
        kind->timeoutsChanged = System().setCommTimeouts(h, &t) != 0;
      }
    }
  }
  if (type == FILE_TYPE_PIPE) {
    DWORD state = 0;
    if (::GetNamedPipeHandleStateW(h, &state, nullptr, nullptr, nullptr, nullptr, 0) && (state & PIPE_NOWAIT)) {
      DWORD mode = PIPE_WAIT | (state & PIPE_READMODE_MESSAGE);
      ::SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
    }
  }
  kind->overlapped = IsAsynchronous(h);
  if (kind->overlapped && type == FILE_TYPE_DISK) {
    kind->positioned = true;
    LARGE_INTEGER zero{}, at{};
    if (::SetFilePointerEx(h, zero, &at, FILE_CURRENT)) kind->position = at.QuadPart;
  }
}

}  // namespace

void NoteHandle(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) return;
  Known* k = Find(h);
  if (k && k->kind.timeoutsChanged) return;  // noted before: the port's own time-outs are kept
  if (!k) {
    if (knownCount == kKnownCapacity) return;
    k = &known[knownCount++];
  }
  *k = {h, DecideHandle(h)};
  Prepare(h, &k->kind);
}

namespace {

void Release(Known* k) {
  if (k->kind.timeoutsChanged) System().setCommTimeouts(k->handle, &k->kind.timeouts);
  k->kind.timeoutsChanged = false;
}

}  // namespace

void ForgetHandle(HANDLE h) {
  if (Known* k = Find(h)) {
    Release(k);
    *k = known[--knownCount];
  }
}

void ReleaseHandles() {
  for (int i = 0; i < knownCount; ++i) Release(&known[i]);
}

// A handle that the layer did not open (a caller's, in a test) is asked each time.
HandleKind KindOf(HANDLE h) {
  if (const Known* k = Find(h)) return k->kind;
  return DecideHandle(h);
}

HandleKind* KnownKind(HANDLE h) {
  Known* k = Find(h);
  return k ? &k->kind : nullptr;
}

}  // namespace plat::detail
