// What each handle is, decided once: at start-up for the standard handles, at
// the open for a handle opened by name. A read then needs no kernel call to
// learn whether its handle is a console (GetConsoleMode), which would be one
// more call for each 1024-byte load of a disk file.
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

}  // namespace

HandleKind DecideHandle(HANDLE h) {
  HandleKind kind;
  DWORD mode = 0;
  kind.console = System().consoleMode(h, &mode) != 0;
  return kind;
}

void NoteHandle(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) return;
  if (Known* k = Find(h)) {
    k->kind = DecideHandle(h);
    return;
  }
  if (knownCount < kKnownCapacity) known[knownCount++] = {h, DecideHandle(h)};
}

void ForgetHandle(HANDLE h) {
  if (Known* k = Find(h)) *k = known[--knownCount];
}

// A handle that the layer did not open (a caller's, in a test) is asked each time.
HandleKind KindOf(HANDLE h) {
  if (const Known* k = Find(h)) return k->kind;
  return DecideHandle(h);
}

}  // namespace plat::detail
