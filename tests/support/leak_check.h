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

#include <dirent.h>
#include <unistd.h>
#endif

namespace TestLeaks {

#if defined(__SANITIZE_ADDRESS__)
// The threads of this process, counted from /proc/self/task (-1 when it
// cannot be read).
inline int threadCount() {
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    int n = 0;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.')
            ++n;
    closedir(dir);
    return n;
}
#endif

inline void checkNow() {
#if defined(__SANITIZE_ADDRESS__)
    // The check stops every thread to read its stack; a thread that is just
    // exiting (a player's worker let go by the last test) can crash that
    // stop. Wait until the thread count has held still for 150 ms, at most
    // 3 s.
    int last = threadCount(), still = 0;
    for (int i = 0; i < 60 && still < 3; ++i) {
        usleep(50 * 1000);
        const int now = threadCount();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    __lsan_do_leak_check();
#endif
}

} // namespace TestLeaks
