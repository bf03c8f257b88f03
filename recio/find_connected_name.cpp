#include <cstring>

#include "recio/names.h"
#include "recio/unit.h"

namespace recio {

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
    if (haveIdentity && u->kind == kDisk && u->handle >= 3) {
      plat::FileIdentity open{};
      if (plat::IdentityOfHandle(PlatformHandle(u), &open) && open.device == identity.device &&
          open.inode == identity.inode)
        return slot;
    }
  }
  return -1;
}

}  // namespace recio
