/*
 * Opens a file by its platform name, trying read/write, then read, then write access, and records
 * the handle in the shared handle table. The first attempt that succeeds returns its entry index
 * and sets the granted action. When all three fail, the last attempt's failure is raised.
 */
#include <initializer_list>

#include "recio/names.h"
#include "recio/unit.h"

namespace recio {

namespace {

bool In(uint32_t code, std::initializer_list<uint32_t> codes) {
  for (uint32_t c : codes)
    if (c == code) return true;
  return false;
}

// Entries 0 to 2 are never handed out; -1 means the table is full.
int LowestFreeEntry() {
  Units& t = Table();
  for (int i = 3; i < kSlotCount; ++i)
    if (!t.handles[i].inUse) return i;
  return -1;
}

}  // namespace

// Ranges count as well as lists: 32 lies within 19 to 36 and gives 6414.
int FailureForOpenError(uint32_t code) {
  if (In(code, {2, 3, 15, 18, 53, 67, 161, 206})) return 6416;
  if (In(code, {5, 16, 65, 82, 83, 108, 132, 158, 167}) || (code >= 19 && code <= 36)) return 6414;
  if (In(code, {80, 183})) return 6415;
  if (code == 4) return 6417;
  if (In(code, {6, 7, 8, 9, 10, 11, 17, 89, 109, 112, 114, 128, 129, 130, 145, 164, 215}) ||
      (code >= 188 && code <= 202))
    return 6419;
  return 6412;
}

int OpenByName(const char* platformName, OpenStatus status, int32_t* action) {
  struct Attempt {
    int32_t action;
    plat::Access access;
  };
  static constexpr Attempt kAttempts[] = {{kActionReadWrite, plat::Access::kReadWrite},
                                          {kActionRead, plat::Access::kRead},
                                          {kActionWrite, plat::Access::kWrite}};
  plat::Disposition disposition =
      status == OpenStatus::kOld ? plat::Disposition::kOpenExisting : plat::Disposition::kCreateNew;
  int failure = 6417;
  for (const Attempt& attempt : kAttempts) {
    // Found before opening, so no handle is opened without an entry to hold it.
    int entry = LowestFreeEntry();
    if (entry < 0) {
      failure = 6417;
      continue;
    }
    plat::Handle h = plat::OpenFile(platformName, attempt.access, disposition);
    if (h == plat::kInvalidHandle) {
      failure = FailureForOpenError(plat::LastError());
      continue;
    }
    plat::FileType type = plat::GetFileType(h);
    if (type == plat::FileType::kUnknown) {
      // Read before CloseFile, which may replace the last error.
      uint32_t code = plat::LastError();
      plat::CloseFile(h);
      failure = FailureForOpenError(code);
      continue;
    }
    // Marked in use only on success, so failed attempts use up no entry.
    Table().handles[entry] = {h, true, type == plat::FileType::kChar, type == plat::FileType::kPipe};
    *action = attempt.action;
    return entry;
  }
  RaiseRunError(failure);
}

}  // namespace recio
