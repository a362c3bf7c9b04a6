#pragma once

#include <cstdint>

// Keeps the system timer at a fine resolution for the whole run, so that
// audio position ticks and frame timers fire on time. Resolutions count
// 100-ns units.
namespace platform {

// The resolution to ask for, given the finest one the system offers (0 when
// it did not say): never finer than 1 ms, and the system's finest step when
// that is coarser.
std::uint32_t desiredResolution(std::uint32_t finest);

// Applies the desired resolution and re-applies it every 750 ms. Never throws;
// any failure leaves the system default in place. A no-op where the system
// timer needs no help.
void holdHighResTimer();

} // namespace platform
