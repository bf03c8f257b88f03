// CreateUnit and ReleaseUnit: unit records with their names and buffers; the
// handle table's entries freed; the layer's state.
#include <cstring>
#include <new>

#include "recio/units/unit.h"

namespace recio {

// The layer's state, reached through Table and Current.
Units g_units;
Statement g_statement;

Unit* CreateUnit(const char* name, size_t nameLength, int32_t kind, int32_t bufferSize) {
  void* record = plat::Allocate(sizeof(Unit));
  if (!record) RaiseRunError(6700);
  Unit* u = new (record) Unit{};
  u->name = static_cast<char*>(plat::Allocate(nameLength + 1));
  u->buffer = bufferSize > 0 ? static_cast<char*>(plat::Allocate(static_cast<size_t>(bufferSize) + 1))
                             : nullptr;
  if (!u->name || (bufferSize > 0 && !u->buffer)) {
    ReleaseUnit(u);
    RaiseRunError(6700);
  }
  std::memcpy(u->name, name, nameLength);
  u->name[nameLength] = '\0';
  u->kind = kind;
  u->bufferSize = bufferSize;
  u->next = 0;
  u->last = -1;
  u->action = kActionReadWrite;
  u->share = 2;
  return u;
}

void ReleaseUnit(Unit* u) {
  if (!u) return;
  plat::Free(u->name);
  plat::Free(u->buffer);
  plat::Free(u);
}

void CloseHandleEntry(int32_t entry) {
  if (entry < 3) return;
  plat::CloseFile(Table().handles[entry].handle);
  Table().handles[entry] = {plat::kInvalidHandle, false, false, false};
}

}  // namespace recio
