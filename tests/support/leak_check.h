#pragma once

// Leak checking for test programs that open a display. Built with
// AddressSanitizer, checkNow() runs LeakSanitizer's check at once (failing
// the program when something leaked) and in place of the one at exit. Call
// it once the tests have run and before the application object goes: at
// exit the X connection closes and Mesa unloads its GL driver, whose
// remaining allocations LeakSanitizer can then only attribute to an
// unknown module, out of reach of any suppression. Elsewhere it does
// nothing.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace TestLeaks {

inline void checkNow() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
}

} // namespace TestLeaks
