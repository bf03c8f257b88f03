// CopyLongChars: the library's copy, out of line.
#include <cstring>

#include "recio/byte_runs.h"

namespace recio {

// A call of its own: a long copy is rare, and the short ones stay small.
[[gnu::noinline]] void CopyLongChars(char* to, const char* from, size_t n) { std::memcpy(to, from, n); }

}  // namespace recio
