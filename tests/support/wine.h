// Whether a test runs under Wine, whose answers differ from the Windows
// documentation in a few places that the tests name.
#pragma once

namespace test_system {

// True for a Windows program running under Wine; false on Windows itself and
// on POSIX.
bool UnderWine();

}  // namespace test_system
