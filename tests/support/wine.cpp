#include "tests/support/wine.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace test_system {

bool UnderWine() {
#ifdef _WIN32
  // Wine's system library has an export of its own that Windows lacks.
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace test_system
