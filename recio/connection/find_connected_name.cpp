// FindConnectedName and FindUnitOnSameFile: the unit already connected to a name or a file.
#include <cstring>

#include "recio/connection/names.h"
#include "recio/units/unit.h"

namespace recio {

namespace {

bool OpenedByName(const Unit* u) { return u->kind == kDisk && u->handleEntry >= 3; }

// A file named as the old file that is the very pipe of standard input is
// read as CON (a console alias of the disk kind): its file is standard
// input's.
bool ReadsStandardInput(const Unit* u) { return u->kind == kDisk && (u->flags & flag::kConsoleAlias); }

// Whether a connected unit is a disk unit opened by name on the file `id`, or
// one that reads standard input's pipe when that pipe is `id`. A pipe's
// placeholder has the identity of its FIFO before any side is opened.
bool OnFile(const Unit* u, const plat::FileIdentity& id) {
  plat::FileIdentity open{};
  const plat::Handle h = OpenedByName(u) ? PlatformHandle(u)
                         : ReadsStandardInput(u) && StdInput().isPipe ? StdInput().handle
                                                                      : plat::kInvalidHandle;
  return h != plat::kInvalidHandle && plat::IdentityOfHandle(h, &open) && plat::SameFile(open, id);
}

// The identity of an open handle's file, or the failure of an open with the
// error when it cannot be had.
plat::FileIdentity IdentityOrRaise(plat::Handle h) {
  plat::FileIdentity id{};
  if (!plat::IdentityOfHandle(h, &id)) RaiseRunError(FailureForOpenError(plat::LastError()));
  return id;
}

}  // namespace

// A name is connected when its full path equals a connected unit's, or when
// it names the very file of a connected disk unit under another spelling (a
// link, another mount, a descriptor's name): writing such a file would
// destroy what is read, and a FIFO or device is the same under every name
// too. The identity is asked of the name alone, so no side of a FIFO opens.
int FindConnectedName(const char* name, size_t length, plat::NameFrom from) {
  char full[kFullPathMax + 1];
  int fullLength = ResolveFullPath(name, length, full);

  char platformName[kNameCapacity + 1];
  std::memcpy(platformName, name, length);
  platformName[length] = '\0';
  // A device name of the unit layer is no file: it is not opened to ask (a
  // port's modem lines, a pipe's one instance), whatever the platform makes
  // of the name.
  plat::FileIdentity identity{};
  size_t deviceLength = length;
  bool haveIdentity =
      LookupDeviceName(name, &deviceLength) == -1 && plat::IdentityOfName(platformName, &identity, from);

  Units& t = Table();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const Unit* u = t.slots[slot].unit;
    if (!u) continue;
    if (fullLength >= 0) {
      char other[kFullPathMax + 1];
      int otherLength = ResolveFullPath(u->name, std::strlen(u->name), other);
      if (otherLength == fullLength && plat::EqualIgnoringCase(full, other, static_cast<size_t>(fullLength))) return slot;
    }
    if (haveIdentity && OnFile(u, identity)) return slot;
  }
  return -1;
}

// Without the identities the file cannot be told from a connected unit's, and
// writing it could destroy what is read: the connection fails as an open
// with that error would.
int FindUnitOnSameFile(int32_t entry) {
  Units& t = Table();
  if (t.handles[entry].isChar || t.handles[entry].isPipe) return -1;  // a device or pipe is no disk unit's file
  plat::FileIdentity opened{};
  bool known = false;
  for (int slot = 1; slot < kSlotCount; ++slot) {
    const Unit* u = t.slots[slot].unit;
    if (!u || !OpenedByName(u)) continue;
    // A unit on a pipe or device is no candidate: its file is no regular file,
    // and a named pipe has no identity to give.
    const HandleEntry& e = t.handles[u->handleEntry];
    if (e.isChar || e.isPipe) continue;
    if (!known) {
      opened = IdentityOrRaise(t.handles[entry].handle);
      if (!opened.regular) return -1;
      known = true;
    }
    if (plat::SameFile(IdentityOrRaise(PlatformHandle(u)), opened)) return slot;
  }
  return -1;
}

}  // namespace recio
