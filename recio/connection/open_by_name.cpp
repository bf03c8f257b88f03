// OpenByName: opening a file by its platform name, with the failure of each open error.
#include <initializer_list>

#include "recio/connection/names.h"
#include "recio/units/unit.h"

namespace recio {

namespace {

bool In(uint32_t code, std::initializer_list<uint32_t> codes) {
  for (uint32_t c : codes)
    if (c == code) return true;
  return false;
}

int LowestFreeEntry() {
  Units& t = Table();
  for (int i = 3; i < kSlotCount; ++i)
    if (!t.handles[i].inUse) return i;
  return -1;
}

// Win32 error codes that a failed open may leave and that only this sorting
// names; those the platform layer produces itself are plat::err's.
namespace code {
inline constexpr uint32_t kArenaTrashed = 7;
inline constexpr uint32_t kInvalidBlock = 9;
inline constexpr uint32_t kBadEnvironment = 10;
inline constexpr uint32_t kBadFormat = 11;
inline constexpr uint32_t kInvalidDrive = 15;
inline constexpr uint32_t kCurrentDirectory = 16;
inline constexpr uint32_t kNotSameDevice = 17;
inline constexpr uint32_t kNoMoreFiles = 18;
inline constexpr uint32_t kSharingBufferExceeded = 36;  // the last of the disk and sharing errors from 19
inline constexpr uint32_t kNetworkAccessDenied = 65;
inline constexpr uint32_t kBadNetName = 67;
inline constexpr uint32_t kCannotMake = 82;
inline constexpr uint32_t kFailI24 = 83;
inline constexpr uint32_t kNoProcessSlots = 89;
inline constexpr uint32_t kDriveLocked = 108;
inline constexpr uint32_t kInvalidTargetHandle = 114;
inline constexpr uint32_t kWaitNoChildren = 128;
inline constexpr uint32_t kChildNotComplete = 129;
inline constexpr uint32_t kDirectAccessHandle = 130;
inline constexpr uint32_t kSeekOnDevice = 132;
inline constexpr uint32_t kDirectoryNotEmpty = 145;
inline constexpr uint32_t kNotLocked = 158;
inline constexpr uint32_t kBadPathname = 161;
inline constexpr uint32_t kMaxThreadsReached = 164;
inline constexpr uint32_t kLockFailed = 167;
inline constexpr uint32_t kAlreadyExists = 183;
inline constexpr uint32_t kInvalidStartingCodeSegment = 188;  // the first of the bad program image errors
inline constexpr uint32_t kInfiniteLoopInRelocationChain = 202;  // and the last
inline constexpr uint32_t kNestingNotAllowed = 215;
}  // namespace code

}  // namespace

int FailureForOpenError(uint32_t c) {
  using namespace plat::err;
  using namespace code;
  // Not found.
  if (In(c, {kFileNotFound, kPathNotFound, kInvalidDrive, kNoMoreFiles, kBadNetPath, kBadNetName, kBadPathname,
             kFilenameTooLong}))
    return 6416;
  // Access denied, among them every disk and sharing error from write
  // protection on (sharing and lock violations included).
  if (In(c, {kAccessDenied, kCurrentDirectory, kNetworkAccessDenied, kCannotMake, kFailI24, kDriveLocked,
             kSeekOnDevice, kNotLocked, kLockFailed}) ||
      (c >= kWriteProtect && c <= kSharingBufferExceeded))
    return 6414;
  // Exists.
  if (In(c, {kFileExists, kAlreadyExists})) return 6415;
  if (c == kTooManyOpenFiles) return 6417;
  // Other reasons.
  if (In(c, {kInvalidHandle, kArenaTrashed, kNotEnoughMemory, kInvalidBlock, kBadEnvironment, kBadFormat,
             kNotSameDevice, kNoProcessSlots, kBrokenPipe, kDiskFull, kInvalidTargetHandle, kWaitNoChildren,
             kChildNotComplete, kDirectAccessHandle, kDirectoryNotEmpty, kMaxThreadsReached,
             kNestingNotAllowed}) ||
      (c >= kInvalidStartingCodeSegment && c <= kInfiniteLoopInRelocationChain))
    return 6419;
  // Invalid: every other code.
  return 6412;
}

int OpenByName(const char* platformName, OpenStatus status, int32_t* action, plat::NameFrom from) {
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
    int entry = LowestFreeEntry();
    if (entry < 0) {
      failure = 6417;
      continue;
    }
    plat::Handle h = plat::OpenFile(platformName, attempt.access, disposition, from);
    if (h == plat::kInvalidHandle) {
      failure = FailureForOpenError(plat::LastError());
      continue;
    }
    plat::FileType type = plat::GetFileType(h);
    if (type == plat::FileType::kUnknown) {
      uint32_t code = plat::LastError();
      plat::CloseFile(h);
      failure = FailureForOpenError(code);
      continue;
    }
    Table().handles[entry] = {h, true, type == plat::FileType::kChar, type == plat::FileType::kPipe};
    *action = attempt.action;
    return entry;
  }
  RaiseRunError(failure);
}

}  // namespace recio
