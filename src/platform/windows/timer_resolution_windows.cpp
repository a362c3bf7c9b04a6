/*
 * Looks up the two timer-resolution entries in ntdll and sets the wanted resolution, derived from
 * the finest one the system reports. A thread-pool timer then renews that setting every 750 ms for
 * the rest of the run. A repeated call reads the resolution again and reapplies it, without adding
 * a second timer.
 */
#include "platform/timer_resolution.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace {
using NtSetTimerResolutionFn = LONG(NTAPI*)(ULONG desired, BOOLEAN set, PULONG current);
using NtQueryTimerResolutionFn = LONG(NTAPI*)(PULONG coarsest, PULONG finest, PULONG current);

// Kept for the whole run: the resolved entry, the desired resolution and the
// re-apply timer (created at most once, never cancelled).
NtSetTimerResolutionFn setResolution = nullptr;
// Atomic because onReapply reads it on a thread-pool thread while holdHighResTimer may store a new
// value.
std::atomic<std::uint32_t> desired{0};
HANDLE reapplyTimer = nullptr;

void applyHighResTimer() {
    const std::uint32_t want = desired.load();
    // A desired value of zero leaves the system setting alone.
    if (!setResolution || want == 0)
        return;
    ULONG current = 0;
    setResolution(want, TRUE, &current);
}

VOID CALLBACK onReapply(PVOID, BOOLEAN) { applyHighResTimer(); }
} // namespace

namespace platform {

void holdHighResTimer() {
    HMODULE ntdll = LoadLibraryW(L"ntdll.dll");
    if (!ntdll)
        return;
    auto set = reinterpret_cast<NtSetTimerResolutionFn>(GetProcAddress(ntdll, "NtSetTimerResolution"));
    auto query = reinterpret_cast<NtQueryTimerResolutionFn>(GetProcAddress(ntdll, "NtQueryTimerResolution"));
    if (!set || !query)
        return;
    setResolution = set;
    ULONG coarsest = 0, finest = 0, current = 0;
    query(&coarsest, &finest, &current);
    desired.store(desiredResolution(static_cast<std::uint32_t>(finest)));
    applyHighResTimer();
    if (!reapplyTimer)
        CreateTimerQueueTimer(&reapplyTimer, nullptr, onReapply, nullptr, 750, 750, WT_EXECUTEDEFAULT);
}

} // namespace platform
