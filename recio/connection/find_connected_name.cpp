// FindConnectedName and FindUnitOnSameFile: the unit already connected to a name or a file.
#include <cstring>

#include "recio/connection/names.h"
#include "recio/units/unit.h"

namespace recio {

namespace {

// Whether a connected unit is a disk unit opened by name on the file `id`.
bool OnFile(const Unit* u, const plat::FileIdentity& id) {
  if (u->kind != kDisk || u->handleEntry < 3) return false;
  plat::FileIdentity open{};
  return plat::IdentityOfHandle(PlatformHandle(u), &open) && open.device == id.device && open.inode == id.inode;
}

}  // namespace

// A name is connected when its full path equals a connected unit's, or when
// it names the very file of a connected disk unit under another spelling (a
// link, another mount): writing such a file would destroy what is read.
int FindConnectedName(const char* name, size_t length) {
  char full[kFullPathMax + 1];
  int fullLength = ResolveFullPath(name, length, full);

  char platformName[kNameCapacity + 1];
  std::memcpy(platformName, name, length);
  platformName[length] = '\0';
  plat::FileIdentity identity{};
  bool haveIdentity = plat::IdentityOfName(platformName, &identity) && identity.regular;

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

int FindUnitOnSameFile(int32_t entry) {
  plat::FileIdentity identity{};
  if (!plat::IdentityOfHandle(Table().handles[entry].handle, &identity) || !identity.regular) return -1;
  Units& t = Table();
  for (int slot = 1; slot < kSlotCount; ++slot)
    if (const Unit* u = t.slots[slot].unit; u && OnFile(u, identity)) return slot;
  return -1;
}

}  // namespace recio
