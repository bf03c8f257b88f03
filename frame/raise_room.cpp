// The room for a raise: heap set aside at start-up so that a failure can be
// raised and reported when the heap is out.
#include "frame/frame.h"

namespace frame {

namespace {

// A raise takes a block of the language's run-time from the heap (a few
// hundred bytes, twice when a failure at exit follows a report), and the
// run-time's own stock for it may be missing when memory was short already
// at start-up. The room is a block larger than the run-time keeps for quick
// reuse, so that once given back the heap hands it out again.
constexpr size_t kRaiseRoom = 4096;

void*& Room() {
  static void* room = nullptr;
  return room;
}

}  // namespace

bool SetAsideRaiseRoom() {
  Room() = plat::Allocate(kRaiseRoom);
  return Room() != nullptr;
}

void MakeRoomForRaise() {
  void*& room = Room();
  if (!room) return;
  // The heap can give a raise what it takes when it can give the room again.
  if (void* probe = plat::Allocate(kRaiseRoom)) {
    plat::Free(probe);
    return;
  }
  plat::Free(room);
  room = nullptr;
}

}  // namespace frame
