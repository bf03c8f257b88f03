// File names of the connection and inquiry statements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "recio/recio.h"

namespace recio {

inline constexpr size_t kNameCapacity = 260;

// Whether the n characters at a are the text `word` (NUL ended), letters A-Z
// taken in either case (plat::EqualIgnoringCase).
inline bool SameNameIgnoringCase(const char* a, size_t n, const char* word) {
  return std::strlen(word) == n && plat::EqualIgnoringCase(a, word, n);
}
inline constexpr int kFullPathMax = 259;

// Takes at most 260 characters of a name variable, up to its first NUL,
// without leading and trailing blanks, into `out` (261 bytes, NUL ended).
size_t TakeName(const char* variable, size_t length, char* out);

// What a device name stands for. The console devices are the handle-table
// entries they connect to: CON (and USER) standard output, its unit an alias
// of the console; ERR standard error.
enum DeviceCode : int {
  kNoDevice = -1,
  kConsoleDevice = 1,   // CON, USER
  kErrorDevice = 2,     // ERR
  kPrinterDevice = -2,  // PRN, LPT1 to LPT4
  kNullDevice = -3,     // NUL
  kSerialDevice = -4,   // COM1, AUX, LINE: all opened as COM1
};
// The device code of a name. A device name loses its extension: *length
// becomes the length of the name without it.
DeviceCode LookupDeviceName(const char* name, size_t* length);

// The full path of a name into `out` (kFullPathMax + 1 bytes); its length, or
// -1 when no full path can be formed. The disk is not consulted.
int ResolveFullPath(const char* name, size_t length, char* out);

// The slot (0 to 63) of a unit connected to the name: by full path, letters
// A-Z folded, or by being the same file as a connected disk unit's. -1: none.
// `from`: where the name's bytes came from (a reply or the command line).
int FindConnectedName(const char* name, size_t length, plat::NameFrom from = plat::NameFrom::kStandardInput);

// The slot (1 to 63) of a connected disk unit whose open file is the regular
// file open in handle-table entry `entry`. -1: none. Unlike the test by name,
// this judges the file actually opened, whatever its name led to meanwhile.
// Raises the failure of an open with the error when an identity that the
// judgement needs cannot be had.
int FindUnitOnSameFile(int32_t entry);

// Opens by name with the fallback READWRITE, READ, WRITE: an existing file
// for kOld, a file created now for kNew (the connection has settled UNKNOWN
// into one of them). Returns the entry of the handle table and the action
// that succeeded, or raises the failure of the last attempt's error class.
int OpenByName(const char* platformName, OpenStatus status, int32_t* action,
               plat::NameFrom from = plat::NameFrom::kStandardInput);

// The printed failure number of a platform error code's class.
int FailureForOpenError(uint32_t code);

}  // namespace recio
